/*
 * Measures how far a page is from being one flat colour and uses that to find blank scanned pages.
 * Each pixel is sorted into dark or light, with a counting routine per pixel format. The image's
 * share is the smaller of the two counts over all pixels. RemoveBlankPages tests a snapshot of the
 * list in parallel, keeps the verdicts in a per-page array, and changes the list only after every
 * test has finished.
 */
#include "scan/BlankPages.h"

#include "common/Error.h"
#include "pages/PageList.h"

#include <array>
#include <bit>
#include <mutex>
#include <vector>

namespace scan {

namespace {

/// Black when nearer to black than to white.
bool isDark(QRgb rgb) {
    // Dark when the channel mean is below 127.5: (128,127,127) sums to 382, and 764 < 765, so it
    // is dark.
    return 2 * (qRed(rgb) + qGreen(rgb) + qBlue(rgb)) < 3 * 255;
}

// Counts set bits, then maps bits 0 and 1 to dark or light through the colour table. Without a
// table bit 0 is dark; with a single entry bit 1 follows bit 0.
std::int64_t darkInMono(const QImage& image) {
    const QList<QRgb> table = image.colorTable();
    const bool zeroDark = table.size() < 1 || isDark(table[0]);
    const bool oneDark = table.size() >= 2 ? isDark(table[1]) : zeroDark;
    const int width = image.width();
    const int fullBytes = width / 8;
    const int rest = width % 8;
    std::int64_t ones = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < fullBytes; ++x) {
            ones += std::popcount(static_cast<unsigned>(row[x]));
        }
        if (rest) {
            const bool lsb = image.format() == QImage::Format_MonoLSB;
            // Masks off the padding bits of the last byte. For width 10, rest is 2: MSB order
            // gives 0xC0 and LSB order gives 0x03.
            const unsigned mask = lsb ? (1u << rest) - 1 : (0xffu << (8 - rest)) & 0xffu;
            ones += std::popcount(row[fullBytes] & mask);
        }
    }
    // Clear bits are derived from the pixel count, because padding bits were never counted.
    const std::int64_t zeros = std::int64_t(width) * image.height() - ones;
    return (zeroDark ? zeros : 0) + (oneDark ? ones : 0);
}

std::int64_t darkInBytes(const QImage& image) {
    std::array<bool, 256> dark{};
    if (image.format() == QImage::Format_Indexed8) {
        const QList<QRgb> table = image.colorTable();
        for (int i = 0; i < 256; ++i) {
            // Palette indices beyond the table count as light.
            dark[static_cast<size_t>(i)] = i < table.size() && isDark(table[i]);
        }
    } else {
        for (int i = 0; i < 256; ++i) {
            // Grey bytes 0..127 are dark and 128..255 are light.
            dark[static_cast<size_t>(i)] = 2 * i < 255;
        }
    }
    std::int64_t count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            count += dark[row[x]];
        }
    }
    return count;
}

std::int64_t darkInColor(const QImage& image) {
    // Every format other than RGB888 and RGBA8888 is converted to RGB888. RGBA8888 is read in
    // place with a 4-byte step, and its alpha is ignored.
    const QImage rgb =
        image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_RGBA8888
            ? image
            : image.convertToFormat(QImage::Format_RGB888);
    const int step = rgb.format() == QImage::Format_RGB888 ? 3 : 4;
    std::int64_t count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* p = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, p += step) {
            count += 2 * (p[0] + p[1] + p[2]) < 3 * 255;
        }
    }
    return count;
}

} // namespace

// Taking the minimum makes a dark page with a few light pixels as blank as a light one. For
// 100×100 pixels with 20 dark, the share is 20/10000 = 0.002. An image with no pixels gives 0 and
// so always counts as blank.
double nonDominantShare(const QImage& image) {
    const std::int64_t total = std::int64_t(image.width()) * image.height();
    if (total == 0) {
        return 0.0;
    }
    std::int64_t dark = 0;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        dark = darkInMono(image);
        break;
    case QImage::Format_Grayscale8:
    case QImage::Format_Indexed8:
        dark = darkInBytes(image);
        break;
    default:
        dark = darkInColor(image);
        break;
    }
    return double(std::min(dark, total - dark)) / double(total);
}

bool RemoveBlankPages(pages::PageList& list, double threshold, bool deleteBlank,
                      const common::BlockingOptions& control) {
    if (threshold == 0.0) {
        return true;
    }
    // A share computed as k / n exactly at the threshold must count as blank.
    const double limit = threshold * (1.0 + 1e-9);
    // A copy of the sequence, so pages added or moved during the test are neither tested nor
    // touched.
    const pages::PageSequence tested = list.pages();
    // char rather than bool, so threads writing neighbouring entries never share a packed bit.
    std::vector<char> blank(tested.size());
    const bool complete = common::runBlockingOrThrow(
        [&](common::TaskContext& context) {
            // Serialises the increment and the report together, so percentages never go backwards.
            std::mutex progress; // reports from both threads must go out in order
            int done = 0;
            const int count = int(tested.size());
            common::parallelFor(
                count,
                [&](int i) {
                    const QImage image = tested[std::size_t(i)]->image();
                    // A null image counts as a failure only when the page claims a size; a page of
                    // empty size falls through with share 0.
                    if (image.isNull() && !tested[std::size_t(i)]->size().isEmpty()) {
                        throw common::Error("the pixels of a page cannot be read back", {}, i);
                    }
                    blank[std::size_t(i)] = nonDominantShare(image) <= limit;
                    const std::lock_guard lock(progress);
                    // Integer percent: with 3 pages the reports are 33, 66, 100.
                    context.reportProgress(100 * ++done / count);
                },
                context.stopToken());
        },
        control);
    if (!complete) {
        return false;
    }
    pages::PageSequence found;
    // Keeps the blank pages in list order for deleting or for selecting their rows.
    for (std::size_t i = 0; i < tested.size(); ++i) {
        if (blank[i]) {
            found.push_back(tested[i]);
        }
    }
    if (deleteBlank) {
        list.removeExactly(found);
    } else {
        QList<int> rows;
        for (const pages::PageRef& page : found) {
            rows << list.rowOf(page.get());
        }
        list.selectRows(rows);
    }
    return true;
}

} // namespace scan
