#pragma once

#include "pages/RowBands.h"

#include <QImage>

namespace pages {

/// A thumbnail of a page image that fits into `size` x `size` pixels with its aspect
/// ratio kept (at least 1 x 1). Reductions average every source pixel of a block, so
/// text on bilevel pages turns into readable grey instead of breaking up; bilevel and
/// grey pages give Grayscale8, others RGB32 with transparency flattened onto white.
/// A null image for a null page. Thread-safe; meant for background threads.
QImage makeThumbnail(const QImage& page, int size);

/// `page` reduced to `target` (not larger than the page in either direction) by the same
/// block averages: Grayscale8 for bilevel and grey pages, RGB32 for the others. The
/// editor and the preview window show their images through it. `bands` spreads the
/// target rows over worker threads. A null image for a null page or a larger target.
/// Thread-safe.
QImage reducePageImage(const QImage& page, QSize target, const RowBands& bands = {});

} // namespace pages
