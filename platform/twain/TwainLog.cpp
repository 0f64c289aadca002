/*
 * Picks the TWAIN log file (the environment variable first, else the setting) and appends
 * timestamped lines to it, echoing each message to the logging category.
 */
#include "platform/twain/TwainLog.h"

#include "common/Settings.h"

#include <QFile>

#include <mutex>

namespace twain {

// Only warnings and above are enabled by default, so the qCDebug echo in writeLog shows only when
// logging rules turn this category on.
Q_LOGGING_CATEGORY(lcTwain, "folionix.scan.twain", QtWarningMsg)

QString configuredLogFile() {
    const QString variable = qEnvironmentVariable(kLogVariable);
    return variable.isEmpty() ? common::settings::TwainLogFile.read() : variable;
}

QString logLine(const QDateTime& when, const QString& text) {
    // QDateTime::toString with a format is locale-independent.
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral(" : ") + text;
}

void writeLog(const QString& path, const QString& text) {
    qCDebug(lcTwain).noquote() << text;
    if (path.isEmpty()) {
        return;
    }
    // One function-local mutex serializes every append, so lines from different threads never
    // interleave.
    static std::mutex guard;
    const std::lock_guard lock(guard);
    QFile file(path);
    // Opening the file anew on each call means an unwritable path just drops that line.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        file.write(logLine(QDateTime::currentDateTime(), text).toUtf8() + '\n');
    }
}

} // namespace twain
