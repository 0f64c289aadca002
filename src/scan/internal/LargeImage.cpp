/*
 * Makes QImage pixel buffers for large images. On Linux, an image of at least 8 MiB gets memory
 * aligned to 2 MiB and marked with madvise(MADV_HUGEPAGE), and the image frees it when it goes.
 * Smaller images and other platforms use QImage's own allocation.
 */
#include "scan/internal/LargeImage.h"

#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace scan::internal {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kWorthIt = 4 * kHugePage;

void freeBuffer(void* buffer) {
    std::free(buffer);
}

} // namespace

QImage newLargeImage(int width, int height, QImage::Format format) {
#ifdef __linux__
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows are padded to 32 bits, as QImage lays them out. For example, width 2481 at 24 bits
    // gives (59544+31)/32*4 = 7444 bytes.
    const qsizetype bytesPerLine = ((qsizetype(width) * depth + 31) / 32) * 4;
    const std::size_t size = std::size_t(bytesPerLine) * std::size_t(std::max(height, 0));
    if (width > 0 && height > 0 && size >= kWorthIt) {
        // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded
        // up to whole huge pages.
        const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        if (void* buffer = std::aligned_alloc(kHugePage, rounded)) {
            madvise(buffer, rounded, MADV_HUGEPAGE);
            // The image frees the buffer when its last copy goes.
            return QImage(static_cast<uchar*>(buffer), width, height, bytesPerLine, format,
                          freeBuffer, buffer);
        }
    }
#endif
    return QImage(width, height, format);
}

} // namespace scan::internal
