#pragma once

#include "output/PageParams.h"
#include "output/PdfSaveSettings.h"
#include "output/PdfWriter.h"
#include "pages/Page.h"

#include <QString>

namespace pages {
class PageList;
}

namespace output {

/// Outcome of `SavePdf`.
struct SavePdfResult {
    int pagesWritten = 0;     ///< 0: nothing to write, the destination was not touched
    bool aborted = false;     ///< stopped by the progress callback; the file holds the pages before
    bool listCleared = false; ///< the written pages were removed ("Automatisch leeren")
    pages::PageSequence written; ///< the pages in the file, in file order
};

/// Saves the page list as a plain PDF: sets the parameters of every page of the
/// list (also when `selectedOnly`), writes all pages or only the selected ones in
/// selection order to `destinationPath`, and afterwards, when the settings ask for
/// it and all pages were saved, removes exactly the pages written: pages added to
/// the list while the file was written (a scan, a file load) stay.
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
