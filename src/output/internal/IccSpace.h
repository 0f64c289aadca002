#pragma once

#include <QByteArray>

namespace output {

/// The colour space an ICC profile describes, as its header's four-letter signature
/// ("RGB ", "GRAY", "CMYK"); empty for data too short to be a profile. A profile belongs
/// only with pixels of that space: readers apply an RGB profile to grey samples wrongly
/// or reject the file.
inline QByteArray iccColourSpace(const QByteArray& profile) {
    constexpr qsizetype kSpaceOffset = 16;
    return profile.size() < 128 ? QByteArray() : profile.mid(kSpaceOffset, 4);
}

} // namespace output
