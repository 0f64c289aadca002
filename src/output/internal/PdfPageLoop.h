#pragma once

#include "output/internal/PdfHelperBinding.h"
#include "pages/ImageFileLoader.h"

#include <QByteArray>
#include <QString>

namespace output::internal {

/// One PDF to read as pages.
struct PdfLoadRequest {
    PdfHelperSource source{}; ///< file name or stream callbacks, as the library takes them
    QString path;             ///< full path (or a name for a stream): messages, source path
    int width = -1;           ///< above 0 with height: fit the pages into this pixel box
    int height = -1;
    QString password;
};

/// The most pages read from one PDF, as from any multi-page file.
constexpr int kMaxPdfPages = 10000;

/// The page loop of PDF import: counts the pages (which also finds a password, damage
/// beyond repair and pages too large, before any page is added), then renders the pages
/// two at a time and hands them to `sink` in document order. A page that fails after the
/// count is left out and named in the result's error; a false from `sink` stops the
/// loop. Releases the library's document at the end, however the loop ends.
pages::LoadResult loadPdfPages(const PdfHelperBinding& binding, const PdfLoadRequest& request,
                               const pages::PageSink& sink);

/// The user's text for a failed library call: "Error in pdfMakeImageExt" (result -1) or
/// "Unexpected parameters for pdfMakeImageExt" (-2), the file and the reason in German.
QString pdfFailureMessage(int result, const PdfHelperStatus& status, const QString& path);

} // namespace output::internal
