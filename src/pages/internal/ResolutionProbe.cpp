// Resolution fields of image headers that Qt's readers do not tell apart from their
// default of 96 dpi. Every read is bounds-checked: the bytes come from outside files.

#include "pages/internal/ResolutionProbe.h"

#include <cmath>
#include <cstdint>

namespace pages::internal {

namespace {

constexpr double kMetresPerInch = 0.0254;

/// Reads unsigned integers from a byte array in one byte order, giving 0 past the end.
class Bytes {
public:
    Bytes(const QByteArray& data, bool bigEndian) : m_data(data), m_big(bigEndian) {}

    bool has(qint64 offset, qint64 count) const {
        return offset >= 0 && count >= 0 && offset + count <= m_data.size();
    }
    std::uint32_t u8(qint64 offset) const {
        return has(offset, 1) ? static_cast<std::uint8_t>(m_data[offset]) : 0;
    }
    std::uint32_t u16(qint64 offset) const {
        return m_big ? (u8(offset) << 8) | u8(offset + 1) : u8(offset) | (u8(offset + 1) << 8);
    }
    std::uint32_t u32(qint64 offset) const {
        return m_big ? (u16(offset) << 16) | u16(offset + 2)
                     : u16(offset) | (u16(offset + 2) << 16);
    }

private:
    const QByteArray& m_data;
    bool m_big;
};

int roundDpi(double dpi) {
    return std::isfinite(dpi) && dpi >= 0.5 && dpi < 1e6 ? static_cast<int>(std::lround(dpi)) : 0;
}

Dpi pngResolution(const QByteArray& head) {
    const Bytes bytes(head, true);
    qint64 offset = 8; // after the signature
    while (bytes.has(offset, 8)) {
        const qint64 length = bytes.u32(offset);
        const QByteArray type = head.mid(offset + 4, 4);
        if (type == "IDAT" || type == "IEND") {
            break;
        }
        if (type == "pHYs" && length == 9 && bytes.has(offset + 8, 9)) {
            if (bytes.u8(offset + 16) != 1) { // unit unknown: only an aspect ratio
                break;
            }
            return {dpiFromDotsPerMeter(bytes.u32(offset + 8)),
                    dpiFromDotsPerMeter(bytes.u32(offset + 12))};
        }
        offset += 12 + length;
    }
    return {};
}

Dpi bmpResolution(const QByteArray& head) {
    const Bytes bytes(head, false);
    // BITMAPINFOHEADER and its successors (40 bytes or more) carry the density.
    if (bytes.u32(14) < 40 || !bytes.has(38, 8)) {
        return {};
    }
    const auto x = static_cast<std::int32_t>(bytes.u32(38));
    const auto y = static_cast<std::int32_t>(bytes.u32(42));
    return {x > 0 ? dpiFromDotsPerMeter(x) : 0, y > 0 ? dpiFromDotsPerMeter(y) : 0};
}

/// Value of a RATIONAL entry of an Exif directory, or 0.
double exifRational(const Bytes& tiff, qint64 entry) {
    if (tiff.u16(entry + 2) != 5 || tiff.u32(entry + 4) != 1) {
        return 0;
    }
    const qint64 at = tiff.u32(entry + 8);
    const double numerator = tiff.u32(at);
    const double denominator = tiff.u32(at + 4);
    return tiff.has(at, 8) && denominator > 0 ? numerator / denominator : 0;
}

} // namespace

int dpiFromDotsPerMeter(double dotsPerMeter) {
    return dotsPerMeter > 0 ? roundDpi(dotsPerMeter * kMetresPerInch) : 0;
}

Dpi headerResolution(const QByteArray& head) {
    if (head.startsWith("\x89PNG\r\n\x1a\n")) {
        return pngResolution(head);
    }
    if (head.startsWith("BM")) {
        return bmpResolution(head);
    }
    return {};
}

Dpi exifResolution(const QByteArray& app1) {
    if (!app1.startsWith(QByteArrayLiteral("Exif\0\0"))) {
        return {};
    }
    const QByteArray data = app1.mid(6);
    const bool big = data.startsWith("MM");
    if (!big && !data.startsWith("II")) {
        return {};
    }
    const Bytes tiff(data, big);
    const qint64 ifd = tiff.u32(4);
    const int count = static_cast<int>(tiff.u16(ifd));
    double x = 0;
    double y = 0;
    std::uint32_t unit = 2; // inch, the default
    for (int i = 0; i < count && tiff.has(ifd + 2 + 12 * i, 12); ++i) {
        const qint64 entry = ifd + 2 + 12 * i;
        switch (tiff.u16(entry)) {
        case 0x011A:
            x = exifRational(tiff, entry);
            break;
        case 0x011B:
            y = exifRational(tiff, entry);
            break;
        case 0x0128:
            unit = tiff.u16(entry + 8);
            break;
        default:
            break;
        }
    }
    const double scale = unit == 2 ? 1.0 : unit == 3 ? 2.54 : 0.0;
    return {roundDpi(x * scale), roundDpi(y * scale)};
}

} // namespace pages::internal
