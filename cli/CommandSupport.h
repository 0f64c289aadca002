#pragma once

// What every command of the command-line front shares: its error lines, Ctrl+C, and
// integer options.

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

/// Reads the inputs one after another as the page list would and hands every page to
/// `addPage` as soon as it is read, so only the pages being written are in memory, even
/// for a long multi-page file. An unreadable input and Ctrl+C are reported for `command`;
/// returns the exit code. `addPage` may throw `common::Error`.
int forEachInputPage(const QStringList& inputs, const QString& command,
                     const std::function<void(const pages::PageRef&)>& addPage);

} // namespace cli
