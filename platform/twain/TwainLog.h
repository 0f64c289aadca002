#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

namespace twain {

/// Detail of the TWAIN session and the DSM loading ("folionix.scan.twain").
Q_DECLARE_LOGGING_CATEGORY(lcTwain)

/// Environment variable naming the TWAIN log file; it wins over the setting
/// `common::settings::TwainLogFile`.
inline constexpr char kLogVariable[] = "FOLIONIX_TWAIN_LOG";

/// The log file the user asked for (the variable, else the setting); empty: no log.
QString configuredLogFile();

/// One line of the log: "yyyy-MM-dd hh:mm:ss : text", the same in every locale.
QString logLine(const QDateTime& when, const QString& text);

/// Appends the line for `text` to the file `path` (nothing when `path` is empty) and
/// writes `text` to the logging category. A file that cannot be written is skipped.
/// Thread-safe.
void writeLog(const QString& path, const QString& text);

} // namespace twain
