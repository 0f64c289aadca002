#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace shell {

/// What LFolionix's command line asks for. The desktop's menu entry starts it as
/// "LFolionix %F": every file named becomes pages of the list, as "Datei öffnen" adds
/// them.
struct StartArguments {
    enum class Action { Start, Help, Version, UsageError };
    Action action = Action::Start;
    /// The files to open, absolute (relative ones against the current folder), in
    /// command-line order.
    QStringList files;
    /// For a usage error: what was wrong (English, as the rest of the usage text).
    QString error;
};

/// Reads the arguments (without the program name; Qt's own options already taken out
/// by the application object). "-h"/"--help" and "-v"/"--version" win over files; "--"
/// ends the options, so a file may begin with '-'; any other argument beginning with
/// '-' is a usage error.
StartArguments parseStartArguments(const QStringList& arguments);

/// The text of "LFolionix --help" (standard output).
QString startHelpText();
/// The text of "LFolionix --version".
QString startVersionText();

/// Answers "--help" and "--version" before any application object exists, so they
/// work without a display: prints the text and returns the exit code; otherwise
/// returns nothing and the program starts.
std::optional<int> answerInfoOptions(int argc, char* argv[]);

} // namespace shell
