/*
 * Reduces page images by averaging blocks of source pixels. expandRow turns one source row into
 * plain bytes (one per pixel for bilevel and grey, three for colour), and reduce adds those bytes
 * into per-column sums for each target row, then divides by the block's pixel count. The two
 * public functions pick one or three channels from the page's pixel form. makeThumbnail falls back
 * to Qt's smooth scaling when the target is not smaller than the page in both directions, while
 * reducePageImage refuses a target larger than the page. Row bands let reduce work on separate
 * groups of target rows on several threads.
 */
#include "pages/Thumbnail.h"

#include "pages/PageImage.h"

#include <QPainter>

#include <vector>

namespace pages {

namespace {

/// Expands source row `y` of a page-form image into one byte per pixel (bilevel and
/// grey) or three (colour); transparent pixels are flattened onto white.
void expandRow(const QImage& src, int y, std::vector<uchar>& row) {
    const int w = src.width();
    const uchar* in = src.constScanLine(y);
    auto put = [&](int x, int r, int g, int b) {
        row[size_t(3 * x)] = static_cast<uchar>(r);
        row[size_t(3 * x + 1)] = static_cast<uchar>(g);
        row[size_t(3 * x + 2)] = static_cast<uchar>(b);
    };
    switch (src.format()) {
    case QImage::Format_Mono: {
        // The colour table decides which bit value is white, so tables in either order work. Bits
        // are read most significant first: pixel x is bit 7 - x % 8 of byte x / 8, so x = 10 is
        // bit 5 of byte 1.
        const bool oneIsWhite = qGray(src.color(1)) >= 128;
        for (int x = 0; x < w; ++x) {
            const bool bit = (in[x >> 3] >> (7 - (x & 7))) & 1;
            row[size_t(x)] = bit == oneIsWhite ? 255 : 0;
        }
        break;
    }
    case QImage::Format_Grayscale8:
        std::copy(in, in + w, row.begin());
        break;
    case QImage::Format_RGB888:
        std::copy(in, in + 3 * w, row.begin());
        break;
    case QImage::Format_RGBA8888:
        for (int x = 0; x < w; ++x) {
            const int a = in[4 * x + 3];
            // Composites the channel over white with rounding; c = 0 at a = 128 gives (0 + 255 *
            // 127 + 127) / 255 = 127.
            auto blend = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
            put(x, blend(in[4 * x]), blend(in[4 * x + 1]), blend(in[4 * x + 2]));
        }
        break;
    default: { // Indexed8 (and anything else Qt can tell the colour of)
        const QList<QRgb> table = src.colorTable();
        for (int x = 0; x < w; ++x) {
            // An index beyond the colour table, and any other format, goes through pixel(), which
            // is slower but lets Qt work out the colour.
            const QRgb p = src.format() == QImage::Format_Indexed8 && in[x] < table.size()
                               ? table[in[x]]
                               : src.pixel(x, y);
            put(x, qRed(p), qGreen(p), qBlue(p));
        }
        break;
    }
    }
}

/// Box-filter reduction of a page-form image to `target`. Each band of target rows
/// reads only its own source rows, so bands run on several threads at once.
QImage reduce(const QImage& src, QSize target, int channels, const RowBands& bands) {
    const int w = src.width();
    const int h = src.height();
    QImage out(target, channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (out.isNull()) {
        return {};
    }
    std::vector<int> columnOf(static_cast<size_t>(w));
    std::vector<int> columnWidth(size_t(target.width()), 0);
    for (int x = 0; x < w; ++x) {
        // Each source column maps to a target column by proportional integer division, and
        // columnWidth counts the columns per target column. With w = 10 and a target width of 4,
        // columns 0-2, 3-4, 5-7 and 8-9 give widths 3, 2, 3, 2.
        columnOf[size_t(x)] = int(qint64(x) * target.width() / w);
        ++columnWidth[size_t(columnOf[size_t(x)])];
    }
    // scanLine() may not be called from several threads: take the rows' address once.
    uchar* bits = out.bits();
    const qsizetype bytesPerLine = out.bytesPerLine();
    forEachRowBand(bands, target.height(), [&](int first, int last) {
        // Each band gets its own row and sum buffers, so bands share only the source, which they
        // read, and write distinct output rows.
        std::vector<uchar> row(size_t(w) * channels);
        std::vector<quint32> sums(size_t(target.width()) * channels);
        // The band's first source row uses the same formula as yEnd, so target rows cover the
        // source rows without gaps or overlap. With h = 10 and a target height of 4, target rows
        // read source rows 0-1, 2-4, 5-6 and 7-9.
        int y = int(qint64(first) * h / target.height());
        for (int ty = first; ty < last; ++ty) {
            const int yEnd = int(qint64(ty + 1) * h / target.height());
            std::fill(sums.begin(), sums.end(), 0u);
            const int rows = yEnd - y;
            for (; y < yEnd; ++y) {
                expandRow(src, y, row);
                if (channels == 1) {
                    for (int x = 0; x < w; ++x) {
                        sums[size_t(columnOf[size_t(x)])] += row[size_t(x)];
                    }
                } else {
                    for (int x = 0; x < w; ++x) {
                        quint32* s = &sums[size_t(columnOf[size_t(x)] * 3)];
                        const uchar* p = &row[size_t(x * 3)];
                        s[0] += p[0];
                        s[1] += p[1];
                        s[2] += p[2];
                    }
                }
            }
            uchar* line = bits + ty * bytesPerLine;
            for (int tx = 0; tx < target.width(); ++tx) {
                // n is the block's pixel count, rows times source columns; adding n / 2 rounds to
                // the nearest value, and max keeps the divisor non-zero.
                const quint32 n = quint32(std::max(1, rows * columnWidth[size_t(tx)]));
                if (channels == 1) {
                    line[tx] = static_cast<uchar>((sums[size_t(tx)] + n / 2) / n);
                } else {
                    const quint32* s = &sums[size_t(3 * tx)];
                    // qRgb sets alpha to 255, so the RGB32 output is opaque.
                    reinterpret_cast<QRgb*>(line)[tx] = qRgb(
                        int((s[0] + n / 2) / n), int((s[1] + n / 2) / n), int((s[2] + n / 2) / n));
                }
            }
        }
    });
    return out;
}

} // namespace

QImage makeThumbnail(const QImage& page, int size) {
    if (page.isNull() || size < 1) {
        return {};
    }
    // A very thin page could otherwise give a zero side: 10000 x 10 at size 100 comes out 100 x 0
    // and becomes 100 x 1.
    const QSize target = page.size().scaled(size, size, Qt::KeepAspectRatio).expandedTo({1, 1});
    const PixelForm form = pixelForm(page);
    const bool grey = form == PixelForm::Bilevel || form == PixelForm::Grey8;
    if (target.width() >= page.width() || target.height() >= page.height()) {
        // Small pages: no reduction, Qt's smooth scaling on a white background.
        QImage flat(page.size(), QImage::Format_RGB32);
        // Filling with white first flattens transparent pixels onto white, as expandRow does on
        // the reduction path.
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, page);
        return flat.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    }
    return reduce(page, target, grey ? 1 : 3, {});
}

QImage reducePageImage(const QImage& page, QSize target, const RowBands& bands) {
    // A target equal to the page in a direction is allowed there and averages blocks one pixel
    // wide or high.
    if (page.isNull() || target.isEmpty() || target.width() > page.width() ||
        target.height() > page.height()) {
        return {};
    }
    const PixelForm form = pixelForm(page);
    const bool grey = form == PixelForm::Bilevel || form == PixelForm::Grey8;
    return reduce(page, target, grey ? 1 : 3, bands);
}

} // namespace pages
