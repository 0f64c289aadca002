#include "pages/internal/PageBuffer.h"

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

#include <QColorSpace>

#include <cstdint>
#include <cstring>

namespace pages::internal {

#ifdef Q_OS_LINUX

namespace {

constexpr qsizetype kHugePage = qsizetype(2) << 20;
constexpr qsizetype kLargestHeapBlock = qsizetype(32) << 20;

struct Mapping {
    void* base;
    size_t length;
};

void unmapBuffer(void* info) {
    auto* mapping = static_cast<Mapping*>(info);
    munmap(mapping->base, mapping->length);
    delete mapping;
}

/// Maps `bytes` rounded up to whole huge pages, starting on a huge-page boundary.
Mapping* mapAligned(qsizetype bytes) {
    const size_t length = static_cast<size_t>((bytes + kHugePage - 1) / kHugePage * kHugePage);
    const size_t slack = static_cast<size_t>(kHugePage);
    void* raw =
        mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + slack - 1) / slack * slack;
    const size_t head = aligned - start;
    if (head > 0) {
        munmap(raw, head);
    }
    if (slack - head > 0) {
        munmap(reinterpret_cast<void*>(aligned + length), slack - head);
    }
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return new Mapping{reinterpret_cast<void*>(aligned), length};
}

} // namespace

QImage newPageImage(int width, int height, QImage::Format format) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    // QImage's own row alignment: 32 bits.
    const qsizetype bitsPerPixel = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = (qsizetype(width) * bitsPerPixel + 31) / 32 * 4;
    const qsizetype bytes = bytesPerLine * height;
    if (bytes < kHugePage) {
        return QImage(width, height, format);
    }
    Mapping* mapping = mapAligned(bytes);
    if (!mapping) {
        return {};
    }
    return QImage(static_cast<uchar*>(mapping->base), width, height, bytesPerLine, format,
                  unmapBuffer, mapping);
}

QImage inPageBuffer(const QImage& image) {
    // Our mappings start on a huge-page boundary; heap blocks practically never do (and
    // one that did would merely stay where it is).
    const auto address = reinterpret_cast<std::uintptr_t>(image.constBits());
    if (image.sizeInBytes() < kHugePage || address % kHugePage == 0) {
        return image;
    }
    // The C library maps blocks above its largest mmap threshold (32 MiB on 64-bit
    // systems) directly and gives them back when freed. Such an image is kept as it is:
    // a copy would need its size a second time, which for a huge page is what breaks a
    // memory limit.
    if (image.sizeInBytes() > kLargestHeapBlock) {
        return image;
    }
    QImage copy = newPageImage(image.width(), image.height(), image.format());
    if (copy.isNull() || copy.bytesPerLine() != image.bytesPerLine()) {
        return image;
    }
    std::memcpy(copy.bits(), image.constBits(), static_cast<size_t>(image.sizeInBytes()));
    copy.setColorTable(image.colorTable());
    copy.setDotsPerMeterX(image.dotsPerMeterX());
    copy.setDotsPerMeterY(image.dotsPerMeterY());
    copy.setColorSpace(image.colorSpace());
    return copy;
}

#else

QImage newPageImage(int width, int height, QImage::Format format) {
    return QImage(width, height, format);
}

QImage inPageBuffer(const QImage& image) {
    return image;
}

#endif

} // namespace pages::internal
