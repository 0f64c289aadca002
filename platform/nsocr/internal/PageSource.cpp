/*
 * Opens an image file for recognition and hands out its pages one at a time. open finds the format
 * and counts TIFF directories once. PageReader then moves forward only, keeping the file offset of
 * the next directory between calls. Each page is prepared before it is returned: the colormap is
 * removed, 16 bits become 8, a missing resolution is filled in and an oversized page is scaled
 * down.
 */
#include "internal/PageSource.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nsocr {

namespace {

// Only these TIFF variants are counted by directory and read through the multipage path.
bool isTiffFormat(l_int32 format) {
    switch (format) {
    case IFF_TIFF:
    case IFF_TIFF_PACKBITS:
    case IFF_TIFF_RLE:
    case IFF_TIFF_G3:
    case IFF_TIFF_G4:
    case IFF_TIFF_LZW:
    case IFF_TIFF_ZIP:
    case IFF_TIFF_JPEG:
        return true;
    default:
        return false;
    }
}

/// A page above kMaxRecognitionPixels is scaled down to fit, by a factor that keeps
/// its resolution a whole number (new dpi / old dpi), so the page keeps its size in
/// the PDF. Bilevel pages are subsampled and stay bilevel; others are interpolated.
PixPtr reducedForRecognition(PixPtr pix) {
    const double pixels = double(pixGetWidth(pix.get())) * double(pixGetHeight(pix.get()));
    if (pixels <= double(kMaxRecognitionPixels)) {
        return pix;
    }
    const l_int32 xres = pixGetXRes(pix.get());
    const l_int32 yres = pixGetYRes(pix.get());
    const double fit = std::sqrt(double(kMaxRecognitionPixels) / pixels);
    // Example: a 10000×5000 page at 300 dpi has 5e7 pixels, fit = √0.5 ≈ 0.7071, wholeDpi =
    // floor(212.1) = 212, factor ≈ 0.7067, giving about 7067×3533 pixels (≈ 24.97 million) at 212
    // dpi.
    const double wholeDpi = std::floor(yres * fit);
    // When yres × fit falls below 1, there is no whole dpi, and the plain fit factor is used.
    const float factor = float(wholeDpi >= 1 ? wholeDpi / yres : fit);
    Pix* scaled = pixGetDepth(pix.get()) == 1 ? pixScaleBinary(pix.get(), factor, factor)
                                              : pixScale(pix.get(), factor, factor);
    // A failed scale returns null, which the reader passes on as no page.
    if (!scaled) {
        return nullptr;
    }
    const auto scaledDpi = [factor](l_int32 dpi) {
        // Each resolution is rounded and kept at least 1.
        return std::max<l_int32>(1, l_int32(std::lround(dpi * double(factor))));
    };
    pixSetResolution(scaled, scaledDpi(xres), scaledDpi(yres));
    return PixPtr(scaled);
}

PixPtr prepareForRecognition(Pix* raw) {
    PixPtr pix(raw);
    if (!pix) {
        return pix;
    }
    if (pixGetColormap(pix.get())) {
        pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
    }
    if (pix && pixGetDepth(pix.get()) == 16) {
        pix.reset(pixConvert16To8(pix.get(), L_MS_BYTE));
    }
    if (!pix) {
        return pix;
    }
    l_int32 xres = pixGetXRes(pix.get());
    l_int32 yres = pixGetYRes(pix.get());
    // Both missing gives kDefaultDpi for each; one missing copies the other, so xres 0 with yres
    // 200 gives 200×200.
    if (xres <= 0 && yres <= 0) {
        xres = yres = kDefaultDpi;
    } else if (xres <= 0) {
        xres = yres;
    } else if (yres <= 0) {
        yres = xres;
    }
    pixSetResolution(pix.get(), xres, yres);
    return reducedForRecognition(std::move(pix));
}

} // namespace

void PixDeleter::operator()(Pix* pix) const {
    pixDestroy(&pix);
}

// The page count found here is the one the reader later relies on; the file is closed before
// return on every path after it opens.
Code PageSource::open(const std::string& path, std::shared_ptr<const PageSource>& source) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return kErrFileOpen;
    }
    l_int32 format = IFF_UNKNOWN;
    findFileFormatStream(file, &format);
    l_int32 pages = 0;
    const bool tiff = isTiffFormat(format);
    if (tiff) {
        std::rewind(file);
        // A non-zero return means the count failed; it is taken as zero pages, and so as
        // kErrImageFormat.
        if (tiffGetCount(file, &pages) != 0) {
            pages = 0;
        }
    } else if (format != IFF_UNKNOWN) {
        pages = 1;
    }
    std::fclose(file);
    if (pages <= 0) {
        return kErrImageFormat;
    }
    source.reset(new PageSource(path, pages, tiff));
    return kOk;
}

PageReader::PageReader(std::shared_ptr<const PageSource> source) : m_source(std::move(source)) {}

// Reads move forward only: an index below m_next gives null. A non-TIFF file is read whole and
// m_next becomes 1, so a second read is refused. For TIFF, pages before the index are read and
// dropped.
PixPtr PageReader::read(int index) {
    if (index < m_next || index >= m_source->pageCount()) {
        return nullptr;
    }
    if (!m_source->isTiff()) {
        m_next = 1;
        return prepareForRecognition(pixRead(m_source->path().c_str()));
    }
    while (m_next < index) {
        if (!readNext()) {
            return nullptr;
        }
    }
    return prepareForRecognition(readNext().release());
}

PixPtr PageReader::readNext() {
    // Decided before m_next advances: true when this read takes the last counted page.
    const bool last = m_next + 1 >= m_source->pageCount();
    PixPtr pix(pixReadFromMultipageTiff(m_source->path().c_str(), &m_offset));
    ++m_next;
    // The reader sets the offset to 0 after the last directory; a 0 earlier means the
    // file ended before the page count read at opening.
    if (!pix || (m_offset == 0 && !last)) {
        // Setting m_next to the page count makes every later read return null.
        m_next = m_source->pageCount();
    }
    return pix;
}

} // namespace nsocr
