#pragma once

#include <QImage>

namespace scan::internal {

/// A new image of this size and format (contents undefined). Large images get memory
/// that the kernel may back with huge pages where it supports that: filling tens of
/// megabytes of fresh small pages costs far more than the copy itself on some
/// machines (measured: 230 ms against 10 ms for an A4 colour page at 300 dpi).
QImage newLargeImage(int width, int height, QImage::Format format);

} // namespace scan::internal
