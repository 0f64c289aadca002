#include "scan/MemoryBitmap.h"

#include "pages/PageImage.h"
#include "platform/sane/WiaTypes.h"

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
        return QImage::Format_RGB888; // blue and red are swapped after the copy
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
    QImage image(h.width, static_cast<int>(l.rows), format);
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
        std::memcpy(image.scanLine(static_cast<int>(y)),
                    data.constData() + l.rowsOffset + source * rowBytes, copy);
    }
    if (h.bitCount == 24) {
        image = std::move(image).rgbSwapped();
    } else if (h.bitCount == 32) {
        image = image.convertToFormat(QImage::Format_RGB888);
    }
    DecodedPage page;
    page.image = pages::normalizePageImage(image);
    page.dpiX = h.xPelsPerMeter > 0 ? wia::dpiFromPelsPerMeter(h.xPelsPerMeter) : 0;
    page.dpiY = h.yPelsPerMeter > 0 ? wia::dpiFromPelsPerMeter(h.yPelsPerMeter) : 0;
    if (page.dpiX > 0 && page.dpiY > 0) {
        page.image.setDotsPerMeterX(h.xPelsPerMeter);
        page.image.setDotsPerMeterY(h.yPelsPerMeter);
    }
    return page;
}

} // namespace scan
