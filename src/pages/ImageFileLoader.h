#pragma once

#include "pages/Page.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace pages {

/// The largest decoded image a reader accepts (1 GiB of pixels). A header that declares
/// more is refused before anything is allocated, so a hostile or broken file cannot
/// exhaust memory.
constexpr qint64 kMaxImageBytes = qint64(1) << 30;

/// Outcome of reading one file as pages.
struct LoadResult {
    /// One page per image of the file, in file order, each with its pixel form, its
    /// resolution in DpiX/DpiY (0 when the file gives none), BitsPerSample and
    /// SamplesPerPixel, and the file's full path as source path. Not yet labelled.
    PageSequence pages;
    /// Empty on success; otherwise a short technical reason (English), and `pages`
    /// holds what could be read before the failure.
    QString error;
    /// The pages were read, but the file is damaged or cut short (a JPEG whose data
    /// ends early): a short technical note (English) the user should see with the file's
    /// name, since part of a page may be missing. Empty otherwise.
    QString warning;
};

/// Reads an image file as pages, exactly as "open file" adds them to the page list.
/// The format is recognised from the content, not from the name: TIFF (every page,
/// through libtiff, in its native form), JPEG (libjpeg), and PNG, BMP, GIF, WebP and
/// the portable any-maps through Qt's readers. The one exception are the formats of
/// plug-ins (FileFormatRegistry.h: PDF), which are taken by the file's name when the
/// content is none of those images; their errors are the plug-in's messages.
/// Never throws for bad input: a truncated, corrupt, empty or misnamed file gives an
/// error and the pages that could be read. Thread-safe (may run on a worker thread).
LoadResult loadImageFile(const QString& path);

/// Receives the pages of a file one by one as they are read, in file order; returning
/// false stops reading after that page.
using PageSink = std::function<bool(const PageRef& page)>;

/// As above, but hands every page to `sink` as soon as it is decoded instead of
/// collecting them, so the first pages of a long multi-page file can be shown while the
/// rest is read, and reading can stop between pages. The result holds no pages; its
/// error is as above (pages already handed over stay valid). A stop asked for by the
/// sink is not an error. `sink` runs on the calling thread.
LoadResult loadImageFile(const QString& path, const PageSink& sink);

/// File name patterns of the formats loadImageFile reads ("*.png", "*.tif", ...), for
/// open dialogs; with those of the registered plug-in formats ("*.pdf").
QStringList imageFilePatterns();

} // namespace pages
