#pragma once

#include "output/PdfSaveSettings.h"
#include "output/PdfWriter.h"
#include "pages/Page.h"

#include <QString>

#include <cstdint>

namespace pages {
class PageList;
}

namespace output {

/// A length in PDF points for `pixels` at `dpi`: pixels × 72 / dpi, rounded to the
/// nearest integer with halves to the even neighbour (2505 px at 144 dpi → 1252,
/// 2507 px → 1254). A dpi below 1 gives 0, which makes the writer size the page
/// from the bitmap itself.
std::int32_t PageSizeFromPixels(std::int32_t pixels, std::int32_t dpi);

/// Writes the save settings into the parameter record of every page of `pages`:
/// Group 4 for 1-bit pages, progressive JPEG with optimised Huffman tables at the
/// settings' quality for all others, the paper size from the pixel size and the
/// page's `DpiX` (or the fallback resolution), the document texts, and the
/// thumbnail flag when asked. The pages keep these values afterwards.
void applyPdfPageParams(const pages::PageSequence& pages, const PdfSaveSettings& settings);

/// Outcome of `SavePdf`.
struct SavePdfResult {
    int pagesWritten = 0;     ///< 0: nothing to write, the destination was not touched
    bool aborted = false;     ///< stopped by the progress callback; the file holds the pages before
    bool listCleared = false; ///< the page list was emptied ("Automatisch leeren")
};

/// Saves the page list as a plain PDF: sets the parameters of every page of the
/// list (also when `selectedOnly`), writes all pages or only the selected ones in
/// selection order to `destinationPath`, and empties the list afterwards when the
/// settings ask for it and all pages were saved.
///
/// Call on the thread that owns the list. The document is encoded on worker
/// threads while this thread keeps processing its events (when an event loop
/// exists), so a window stays responsive; `progress` is called on this thread.
/// The caller keeps a second job from starting meanwhile (busy state).
/// The destination is replaced only by a complete document; on failure it is left
/// as it was and `common::Error` is thrown.
SavePdfResult SavePdf(const QString& destinationPath, pages::PageList& list, bool selectedOnly,
                      const PdfSaveSettings& settings, const PdfProgress& progress = {});

} // namespace output
