#pragma once

// What every command of the command-line front shares: its error lines, Ctrl+C, and
// integer options.

#include <QString>

#include <optional>

class QCommandLineParser;

namespace cli {

/// Writes "folionix COMMAND: MESSAGE" to stderr.
void complain(const QString& command, const QString& message);

/// What a second Ctrl+C does once the first has asked the command to stop.
enum class SecondInterrupt { AlsoStops, EndsAtOnce };

/// From now on Ctrl+C only asks the command to stop: `interrupted()` turns true and the
/// command ends at its next safe point without leaving half a file.
void catchInterrupt(SecondInterrupt second = SecondInterrupt::AlsoStops);
bool interrupted();

/// The option `name` as a whole number within low..high, or `fallback` when it is not
/// given. A bad value is reported for `command` and gives nothing.
std::optional<int> intOption(const QCommandLineParser& parser, const QString& command,
                             const QString& name, int low, int high, int fallback);

} // namespace cli
