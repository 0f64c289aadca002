#pragma once

#include "pages/ToneCurves.h"

#include <QByteArray>

namespace pages {

/// Curve preset files (".acv", the curves file of the well-known photo editor): every
/// number is an unsigned 16-bit big-endian word.
///
///   version 4, curve count 5,
///   four curves (composite, red, green, blue), each a point count n and n pairs
///   (output, input) in increasing input,
///   a fifth curve: count 2, (0, 0), (255, 255).
///
/// A written file is 22 + 4 x (points of the four curves) bytes, at most 254.

/// Why a file was refused.
enum class AcvStatus {
    Ok,
    UnsupportedVersion, ///< the first word is not 4
    Truncated,          ///< the file ends inside the first four curves
    TooFewPoints,       ///< a curve with fewer than 2 points
    TooManyPoints,      ///< more than ToneCurves::kMaxPoints points together
    ValueOutOfRange,    ///< a level above 255
    InputsNotIncreasing ///< a curve's inputs not strictly increasing
};

struct AcvReadResult {
    AcvStatus status = AcvStatus::Ok;
    /// The curves read; the identity unless `status` is Ok.
    ToneCurves curves;
};

/// The bytes of a preset file holding `curves`.
QByteArray writeAcv(const ToneCurves& curves);

/// Reads a preset file. The whole file is checked before any curve is taken; the curve
/// count word is not checked and whatever follows the fourth curve is ignored.
AcvReadResult readAcv(const QByteArray& bytes);

} // namespace pages
