/*
 * Converts acquisition source records to and from the text Name||Location||API||TYPE and infers a
 * TWAIN source's device type from its name. Decoding reads the fixed-width codes from the end of
 * the text, then splits the remaining head at its first separator. Codes map to enum values by
 * their position in the two code tables.
 */
#include "scan/TIEAcquireSource.h"

#include <array>

namespace scan {

namespace {

constexpr std::array<const char*, 4> kApiCodes{"TWN", "WIA", "DCM", "---"};
constexpr std::array<const char*, 5> kTypeCodes{"---", "SCN", "CAM", "DRV", "DEV"};
const QString kSeparator = QStringLiteral("||");

/// The minimum length of a source string: a one-character name, "||", a one-digit
/// location and "||API||TYP".
constexpr int kMinLength = 12;

// For example, "Flatbed 1||0||TWN||SCN" has 22 characters: the type is "SCN", mid(14,3) gives
// "TWN", and left(12) gives "Flatbed 1||0", split at 9 into the name and location 0.
TIEAcquireSource decodeParts(const QString& text) {
    TIEAcquireSource source;
    const QString type = text.right(3);
    const QString api = text.mid(text.size() - 8, 3);
    const QString head = text.left(text.size() - 10);
    const qsizetype split = head.indexOf(kSeparator);
    if (split < 0) {
        throw SourceStringError("Invalid format");
    }
    bool ok = false;
    const std::int32_t location = head.mid(split + 2).toInt(&ok);
    if (!ok) {
        throw SourceStringError("Invalid format");
    }
    int apiIndex = -1;
    for (size_t i = 0; i < kApiCodes.size(); ++i) {
        if (api.compare(QLatin1String(kApiCodes[i]), Qt::CaseInsensitive) == 0) {
            apiIndex = static_cast<int>(i);
        }
    }
    if (apiIndex < 0) {
        return source; // an unknown interface leaves the record empty
    }
    source.Api = static_cast<TIEAcquireApi>(apiIndex);
    source.Location = location;
    source.Name = head.left(split).toUtf8();
    for (size_t i = 0; i < kTypeCodes.size(); ++i) {
        if (type.compare(QLatin1String(kTypeCodes[i]), Qt::CaseInsensitive) == 0) {
            source.DeviceType = static_cast<TIEAcquireDeviceType>(i);
        }
    }
    return source;
}

} // namespace

QString AcquireSourceToStr(const TIEAcquireSource& source) {
    // An out-of-range API is written as the last code, and an out-of-range device type as the
    // first.
    const size_t api = std::min<size_t>(source.Api, kApiCodes.size() - 1);
    const size_t type = source.DeviceType < kTypeCodes.size() ? source.DeviceType : 0;
    return QString::fromUtf8(source.Name) + kSeparator + QString::number(source.Location) +
           kSeparator + QLatin1String(kApiCodes[api]) + kSeparator +
           QLatin1String(kTypeCodes[type]);
}

TIEAcquireSource StrToAcquireSource(const QString& text) {
    try {
        // Rejects texts too short for the tail offsets below. Every failure, including the inner
        // "Invalid format", leaves as one SourceStringError with the outer message.
        if (text.size() < 10) {
            throw SourceStringError("Invalid format");
        }
        return decodeParts(text);
    } catch (const std::exception&) {
        throw SourceStringError("Invalid Raw Device String");
    }
}

bool IsAcquireSourceStr(const QString& text) {
    const qsizetype n = text.size();
    // Checks only the separator positions and length; the codes themselves are checked when the
    // text is decoded.
    return n >= kMinLength && text.mid(n - 5, 2) == kSeparator && text.mid(n - 10, 2) == kSeparator;
}

TIEAcquireDeviceType twainDeviceType(const QByteArray& name) {
    const QByteArray upper = name.toUpper();
    // "SCAN" is tested first, so a name containing both words counts as a scanner.
    if (upper.contains("SCAN")) {
        return ieadScanner;
    }
    if (upper.contains("CAM")) {
        return ieadCamera;
    }
    return ieadUnknown;
}

} // namespace scan
