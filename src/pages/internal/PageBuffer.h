#pragma once

#include <QImage>

namespace pages::internal {

/// A new, uninitialised image for page pixels. Large buffers are mapped directly from
/// the system, on Linux with transparent huge pages: filling a fresh A4 colour page then
/// takes a few dozen page faults instead of thousands (the difference is a large share
/// of the decoding time on virtual machines), and the memory goes back to the system as
/// soon as the last copy of the image is released. Small images and other systems use a
/// plain QImage. A null image when the memory cannot be had.
QImage newPageImage(int width, int height, QImage::Format format);

/// `image` itself when it is small or already lives in such a buffer, else a copy in one.
/// The page store keeps long-lived pixels this way, so memory freed when a page is
/// spilled is not left behind in a worker thread's heap.
QImage inPageBuffer(const QImage& image);

} // namespace pages::internal
