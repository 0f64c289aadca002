#pragma once

#include <QImage>

namespace pages {

/// Turns a page image by a multiple of 90 degrees, positive counter-clockwise (90 is a
/// quarter turn to the left). Exact: every pixel moves, none is resampled, and the image
/// keeps its pixel form and colour table; bilevel pages are turned bit by bit without
/// leaving the bilevel form. For quarter turns the horizontal and vertical densities
/// swap. Any other angle, or an image not in a page form, gives a null image.
/// Thread-safe.
QImage rotatePageImage(const QImage& image, int angle);

} // namespace pages
