#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>

namespace output::pdftext {

/// Decimal digits, "-" in front when negative.
std::string integer(std::int64_t value);
/// Exactly two decimals with "." whatever the locale: 297.5 → "297.50", -0.5 → "-0.50".
std::string fixed2(double value);
/// A real as PDF objects carry it: an integral value as an integer ("1"), any
/// other value as `fixed2`.
std::string real(double value);

/// The bytes of a string object between its brackets: backspace, tab, line feed,
/// form feed, carriage return, "(", ")" and "\" become two-character escapes,
/// every other byte stays.
QByteArray escapeString(const QByteArray& bytes);
/// "/" and the name's bytes; bytes of 32 or less or 127 or more become "#XX".
QByteArray name(const QByteArray& value);

/// Text for a string object. Text made only of ASCII and U+00A0..U+00FF (where
/// PDFDocEncoding and Latin-1 agree) becomes one byte per character, so an umlaut
/// stays its single byte; any other text becomes UTF-16BE with a byte-order mark,
/// so nothing the user typed is lost.
QByteArray textString(const QString& text);

/// "D:YYYYMMDDHHmmSS" and the offset from UTC as "+hh'mm'" or "-hh'mm'" for the
/// offset in force at that moment in the date-time's own time zone.
QByteArray date(const QDateTime& when);

} // namespace output::pdftext
