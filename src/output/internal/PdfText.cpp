/*
 * Formats the pieces of PDF syntax the writer emits as the bytes to place in the file: integers
 * and two-decimal reals with no locale involved, escaped string bytes, names, text strings in a
 * one-byte or UTF-16 form, and dates with their UTC offset.
 */
#include "output/internal/PdfText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace output::pdftext {

// 24 bytes hold the longest 64-bit value, "-9223372036854775808", which is 20 characters.
std::string integer(std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string fixed2(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    // A fixed form longer than the 64-byte buffer makes to_chars fail, and the text falls back to
    // "0.00".
    if (result.ec != std::errc()) {
        return "0.00";
    }
    return std::string(buffer, result.ptr);
}

std::string real(double value) {
    // Below 9.0e15 every integral double converts to int64 exactly, so 595.0 gives "595" while
    // 595.28 and 1e16 go through fixed2; -0.0 gives "0".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15) {
        return integer(static_cast<std::int64_t>(value));
    }
    return fixed2(value);
}

QByteArray escapeString(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '(':
        case ')':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray name(const QByteArray& value) {
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out("/");
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Spaces, control bytes and bytes from 127 up are hex-escaped, so a space becomes "#20".
        if (byte <= 32 || byte >= 127) {
            out += '#';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray textString(const QString& text) {
    bool singleBytes = true;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // U+0080..U+009F is left out because the two encodings differ there: "Müller" stays six
        // bytes, while one "€" turns the whole text into UTF-16.
        if (!(u < 0x80 || (u >= 0xA0 && u <= 0xFF))) {
            singleBytes = false;
            break;
        }
    }
    if (singleBytes) {
        return text.toLatin1();
    }
    QByteArray out("\xFE\xFF", 2);
    out.reserve(2 + 2 * text.size());
    // Each UTF-16 unit goes out high byte first, so a character outside the BMP is written as its
    // surrogate pair.
    for (const QChar ch : text) {
        out += char(ch.unicode() >> 8);
        out += char(ch.unicode() & 0xFF);
    }
    return out;
}

QByteArray date(const QDateTime& when) {
    const int offset = when.offsetFromUtc();
    const int magnitude = std::abs(offset);
    const QDate d = when.date();
    const QTime t = when.time();
    char buffer[64];
    // offsetFromUtc is in seconds: 3600 gives +01'00', -19800 gives -05'30', and UTC gives
    // +00'00'.
    std::snprintf(buffer, sizeof buffer, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d'", d.year(),
                  d.month(), d.day(), t.hour(), t.minute(), t.second(), offset < 0 ? '-' : '+',
                  magnitude / 3600, (magnitude % 3600) / 60);
    return QByteArray(buffer);
}

} // namespace output::pdftext
