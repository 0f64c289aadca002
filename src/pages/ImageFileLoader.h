#pragma once

#include "pages/Page.h"

#include <QString>

namespace pages {

/// Outcome of reading one file as pages.
struct LoadResult {
    /// One page per image of the file, in file order, each with its pixel form, its
    /// resolution in DpiX/DpiY (0 when the file gives none), BitsPerSample and
    /// SamplesPerPixel, and the file's full path as source path. Not yet labelled.
    PageSequence pages;
    /// Empty on success; otherwise a short technical reason (English), and `pages`
    /// holds what could be read before the failure.
    QString error;
};

/// Reads an image file as pages, exactly as "open file" adds them to the page list.
/// Never throws for bad input: a truncated, corrupt, empty or misnamed file gives an
/// error and the pages that could be read. Thread-safe (may run on a worker thread).
LoadResult loadImageFile(const QString& path);

} // namespace pages
