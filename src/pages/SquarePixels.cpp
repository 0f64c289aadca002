/*
 * Stretches an image along one axis by nearest-neighbour index mapping, so that both resolutions
 * become equal. A landscape image gets new rows, copied whole; any other image gets new columns,
 * copied pixel by pixel or bit by bit.
 */
#include "pages/SquarePixels.h"

#include <cstring>

namespace pages {

namespace {

QImage sameKind(const QImage& image, int width, int height) {
    QImage out(width, height, image.format());
    out.setColorTable(image.colorTable());
    return out;
}

QImage stretchRows(const QImage& image, int height) {
    QImage out = sameKind(image, image.width(), height);
    // The shorter stride is copied, so neither buffer is overrun.
    const auto bytes = static_cast<size_t>(std::min(image.bytesPerLine(), out.bytesPerLine()));
    for (int y = 0; y < height; ++y) {
        // For example, 1000 rows stretched to 1500 rows: row 3 takes source row 3 × 1000 / 1500 =
        // 2.
        const int from = static_cast<int>(std::int64_t(y) * image.height() / height);
        std::memcpy(out.scanLine(y), image.constScanLine(from), bytes);
    }
    return out;
}

QImage stretchColumns(const QImage& image, int width) {
    QImage out = sameKind(image, width, image.height());
    const int depth = image.depth();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* src = image.constScanLine(y);
        uchar* dst = out.scanLine(y);
        if (depth == 1) {
            // Bit rows are zeroed first, because the bits below are only ever set by ORing.
            std::memset(dst, 0, static_cast<size_t>(out.bytesPerLine()));
        }
        for (int x = 0; x < width; ++x) {
            const int from = static_cast<int>(std::int64_t(x) * image.width() / width);
            if (depth == 1) {
                const bool bit = src[from >> 3] & (0x80 >> (from & 7));
                dst[x >> 3] |= bit ? uchar(0x80 >> (x & 7)) : uchar(0);
            } else {
                const int n = depth / 8;
                std::memcpy(dst + std::int64_t(x) * n, src + std::int64_t(from) * n,
                            static_cast<size_t>(n));
            }
        }
    }
    return out;
}

} // namespace

QImage stretchToSquarePixels(const QImage& image, int& dpiX, int& dpiY) {
    if (dpiX <= 0 || dpiY <= 0 || dpiX == dpiY || image.isNull()) {
        return image;
    }
    QImage out;
    if (image.height() < image.width()) {
        out = stretchRows(
            image, std::max(1, static_cast<int>(std::int64_t(image.height()) * dpiX / dpiY)));
        dpiY = dpiX;
    } else {
        out = stretchColumns(
            image, std::max(1, static_cast<int>(std::int64_t(image.width()) * dpiY / dpiX)));
        dpiX = dpiY;
    }
    // Dots per inch are converted to dots per meter (one inch is 0.0254 m), rounded.
    out.setDotsPerMeterX(qRound(dpiX / 0.0254));
    out.setDotsPerMeterY(qRound(dpiY / 0.0254));
    return out;
}

} // namespace pages
