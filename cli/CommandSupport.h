#pragma once

// What every command of the command-line front shares: its error lines, Ctrl+C, and
// integer options.

#include "common/Error.h"
#include "pages/Page.h"

#include <QString>

#include <functional>
#include <optional>

class QCommandLineParser;

namespace cli {

/// The parser's help text for `command`, whose first line names the command as users
/// type it ("usage: folionix pdf [options] ...") instead of the program's path.
QString commandHelp(const QCommandLineParser& parser, const QString& command);

/// Writes "folionix COMMAND: MESSAGE" to stderr.
void complain(const QString& command, const QString& message);

/// Refuses an output that cannot be written (a device, a pipe, a folder, a write-protected
/// file, a missing folder), before any work is done for it: complains for `command` with
/// the reason and returns false.
bool acceptOutput(const QString& command, const QString& path);

/// The reason of a failed save in the user's words, followed by the technical detail in
/// parentheses where it adds something.
QString failureText(const common::Error& error);

/// The first argument that is not a valid UTF-8 file name (see
/// output::isValidFileNameBytes), or none. Such an argument would name another file than
/// the one meant, so it is refused before anything is read or written.
std::optional<QByteArray> invalidNameArgument(int argc, const char* const* argv);

/// What a second Ctrl+C does once the first has asked the command to stop.
enum class SecondInterrupt {
    AlsoStops, ///< nothing more
    Hurries,   ///< it is counted: the command stops at once, without waiting for others
};

/// From now on Ctrl+C only asks the command to stop: `interrupted()` turns true and the
/// command ends at its next safe point without leaving half a file.
void catchInterrupt(SecondInterrupt second = SecondInterrupt::AlsoStops);
bool interrupted();
/// How many times Ctrl+C was pressed since catchInterrupt(SecondInterrupt::Hurries).
int interruptCount();

/// The option `name` as a whole number within low..high, or `fallback` when it is not
/// given. A bad value is reported for `command` and gives nothing.
std::optional<int> intOption(const QCommandLineParser& parser, const QString& command,
                             const QString& name, int low, int high, int fallback);

/// The note for a file that was read although it is damaged or cut short
/// (`LoadResult::warning`), naming the file.
QString damagedFileNote(const QString& path, const QString& warning);

/// Reads the inputs one after another as the page list would and hands every page to
/// `addPage` as soon as it is read, so only the pages being written are in memory, even
/// for a long multi-page file. An unreadable input and Ctrl+C are reported for `command`;
/// returns the exit code. `addPage` may throw `common::Error`.
int forEachInputPage(const QStringList& inputs, const QString& command,
                     const std::function<void(const pages::PageRef&)>& addPage);

} // namespace cli
