#include "scan/MemoryBitmap.h"

#include "pages/PageImage.h"
#include "platform/sane/WiaTypes.h"
#include "scan/internal/LargeImage.h"

#include <QtEndian>

#include <cstdlib>
#include <cstring>

namespace scan {

namespace {

constexpr std::int64_t kMaxSide = 1 << 18; // far beyond any scanner, small enough to be safe

struct Layout {
    wia::BitmapInfoHeader header;
    std::int64_t tableOffset = 0;
    std::int64_t rowsOffset = 0;
    int tableEntries = 0;
    std::int64_t rows = 0;
};

bool readLayout(const QByteArray& data, bool withFileHeader, Layout& out) {
    const std::int64_t start = withFileHeader ? wia::kBitmapFileHeaderSize : 0;
    if (withFileHeader && !data.startsWith("BM")) {
        return false;
    }
    wia::BitmapInfoHeader& h = out.header;
    if (!wia::BitmapInfoHeader::fromBytes(data.constData() + start, data.size() - start, h) ||
        h.size < wia::BitmapInfoHeader::kSize || h.size > data.size() - start || h.width <= 0 ||
        h.width > kMaxSide || std::abs(std::int64_t(h.height)) > kMaxSide || h.compression != 0 ||
        (h.bitCount != 1 && h.bitCount != 8 && h.bitCount != 24 && h.bitCount != 32)) {
        return false;
    }
    out.tableEntries = 0;
    if (h.bitCount <= 8) {
        const int full = 1 << h.bitCount;
        out.tableEntries = h.colorsUsed > 0 && h.colorsUsed <= full ? h.colorsUsed : full;
    }
    out.tableOffset = start + h.size;
    out.rowsOffset = out.tableOffset + 4 * std::int64_t(out.tableEntries);
    if (out.rowsOffset > data.size()) {
        return false;
    }
    const std::int64_t available = (data.size() - out.rowsOffset) / h.rowBytes();
    out.rows = h.height == 0 ? available
                             : std::min<std::int64_t>(std::abs(std::int64_t(h.height)), available);
    return out.rows > 0;
}

/// Blue, green, red to red, green, blue while copying a row.
void swapRedBlue(const uchar* from, uchar* to, std::int64_t width) {
    for (std::int64_t x = 0; x < width; ++x, from += 3, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
    }
}

QRgb tableEntry(const QByteArray& data, const Layout& l, int i) {
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + l.tableOffset + 4 * i);
    return qRgb(p[2], p[1], p[0]);
}

QImage::Format targetFormat(const QByteArray& data, const Layout& l) {
    switch (l.header.bitCount) {
    case 1:
        return QImage::Format_Mono;
    case 8:
        for (int i = 0; i < l.tableEntries; ++i) {
            if (tableEntry(data, l, i) != qRgb(i, i, i)) {
                return QImage::Format_Indexed8;
            }
        }
        return QImage::Format_Grayscale8;
    case 24:
        return QImage::Format_RGB888; // blue and red are swapped while copying
    default:
        return QImage::Format_RGB32; // blue, green, red, unused: the same bytes on little-endian
    }
}

} // namespace

DecodedPage decodeMemoryBitmap(const QByteArray& data, bool withFileHeader) {
    Layout l;
    if (!readLayout(data, withFileHeader, l)) {
        return {};
    }
    const wia::BitmapInfoHeader& h = l.header;
    const QImage::Format format = targetFormat(data, l);
    QImage image = internal::newLargeImage(h.width, static_cast<int>(l.rows), format);
    if (image.isNull()) {
        return {};
    }
    if (format == QImage::Format_Mono || format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < l.tableEntries; ++i) {
            table << tableEntry(data, l, i);
        }
        image.setColorTable(table);
    }
    const std::int64_t rowBytes = h.rowBytes();
    const bool topDown = h.height <= 0;
    const auto copy = static_cast<size_t>(std::min<std::int64_t>(rowBytes, image.bytesPerLine()));
    for (std::int64_t y = 0; y < l.rows; ++y) {
        const std::int64_t source = topDown ? y : l.rows - 1 - y;
        const auto* from =
            reinterpret_cast<const uchar*>(data.constData() + l.rowsOffset + source * rowBytes);
        uchar* to = image.scanLine(static_cast<int>(y));
        if (h.bitCount == 24) {
            swapRedBlue(from, to, h.width);
        } else {
            std::memcpy(to, from, copy);
        }
    }
    if (h.bitCount == 32) {
        image = image.convertToFormat(QImage::Format_RGB888);
    }
    if (h.xPelsPerMeter > 0 && h.yPelsPerMeter > 0) {
        image.setDotsPerMeterX(h.xPelsPerMeter);
        image.setDotsPerMeterY(h.yPelsPerMeter);
    }
    DecodedPage page;
    page.dpiX = h.xPelsPerMeter > 0 ? wia::dpiFromPelsPerMeter(h.xPelsPerMeter) : 0;
    page.dpiY = h.yPelsPerMeter > 0 ? wia::dpiFromPelsPerMeter(h.yPelsPerMeter) : 0;
    page.image = pages::normalizePageImage(std::move(image));
    return page;
}

} // namespace scan
