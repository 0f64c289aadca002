#pragma once

#include <QImage>

namespace pages {
class PageList;
}

namespace scan {

/// The blank-page threshold of the scan job: 0.25 % of the pixels.
inline constexpr double kBlankPageThreshold = 0.0025;

/// The share (0..1) of an image's pixels that do not have its dominant colour once
/// every pixel is made black or white, whichever is nearer (no dithering).
double nonDominantShare(const QImage& image);

/// Tests every page of the list, from the first: a page whose non-dominant share is at
/// most `threshold` counts as blank and is deleted (`deleteBlank`), or selected
/// otherwise. The page that moves up after a deletion is tested next. A threshold of
/// exactly 0 does nothing. Failures are thrown again as std::runtime_error with the
/// same message.
void RemoveBlankPages(pages::PageList& list, double threshold, bool deleteBlank);

} // namespace scan
