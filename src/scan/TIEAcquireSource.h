#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace scan {

/// Which acquisition interface serves a source.
enum TIEAcquireApi : std::uint8_t { ieaTwain = 0, ieaWIA = 1, ieaDCIM = 2, ieaNone = 3 };

/// Kind of device behind a source.
enum TIEAcquireDeviceType : std::uint8_t {
    ieadUnknown = 0,
    ieadScanner = 1,
    ieadCamera = 2,
    ieadDrive = 3,
    ieadDevice = 4,
};

/// One acquisition source. The empty record has Api ieaNone, Location -1, no name
/// and an unknown device type.
struct TIEAcquireSource {
    TIEAcquireApi Api = ieaNone;
    std::int32_t Location = -1; ///< index in that interface's own source list
    QByteArray Name;            ///< the name shown to the user (8-bit text)
    TIEAcquireDeviceType DeviceType = ieadUnknown;

    bool operator==(const TIEAcquireSource&) const = default;
};

/// A source string that cannot be decoded. The message is "Invalid Raw Device String"
/// (or "Invalid format" from the inner step).
class SourceStringError : public common::Error {
public:
    explicit SourceStringError(const std::string& message) : common::Error(message) {}
};

/// The text form of a source: Name||Location||API||TYPE, e.g. "Flatbed 1||0||TWN||SCN".
/// API codes TWN, WIA, DCM, --- (none); type codes SCN, CAM, DRV, DEV, --- (unknown).
QString AcquireSourceToStr(const TIEAcquireSource& source);

/// Decodes a source string from its end: the last three characters are the type code,
/// the three before the separator in front of them the API code, and the first
/// length - 10 characters hold Name||Location, split at the first "||". Codes ignore
/// letter case; an unknown type code decodes as ieadUnknown, an unknown API code
/// gives the empty record. Throws SourceStringError("Invalid Raw Device String") when
/// the text cannot be decoded (a name part without "||", a location that is not a
/// number, a text too short).
TIEAcquireSource StrToAcquireSource(const QString& text);

/// Whether a text has the shape of a source string: at least 12 characters, with
/// "||" as the fifth- and fourth-last and as the tenth- and ninth-last characters.
bool IsAcquireSourceStr(const QString& text);

/// Device type of a TWAIN source from its name: "SCAN" → scanner, else "CAM" →
/// camera, else unknown (upper-cased name).
TIEAcquireDeviceType twainDeviceType(const QByteArray& name);

} // namespace scan
