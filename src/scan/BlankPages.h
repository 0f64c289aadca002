#pragma once

#include "common/TaskRunner.h"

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

/// Tests every page of the list: a page whose non-dominant share is at most
/// `threshold` counts as blank and is deleted (`deleteBlank`), or selected otherwise.
/// A threshold of exactly 0 does nothing.
///
/// Call on the thread that owns the list. The pages are tested on every core through
/// the task runner while that thread keeps processing its events; `control` gives
/// the progress (pages tested, 0..100, on this thread) and a cancel. The list changes
/// only once every page has been tested, so a cancel or a failure leaves it as it was;
/// pages added meanwhile are not tested and stay. Returns false when cancelled.
/// Failures (a page whose pixels cannot be read back) are thrown as `common::Error`,
/// a std::runtime_error with the reason as its message.
bool RemoveBlankPages(pages::PageList& list, double threshold, bool deleteBlank,
                      const common::BlockingOptions& control = {});

} // namespace scan
