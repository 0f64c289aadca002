#pragma once

#include "output/PdfSaveSettings.h"

#include <QString>

#include <functional>

namespace common {
class UiServices;
}
namespace pages {
class PageList;
}

namespace output {

/// What the save command needs from the window that runs it. The main window
/// implements it over its controls and dialogs; tests answer it without a person.
/// Every call comes on the thread that owns the page list.
class SaveFlowHost {
public:
    virtual ~SaveFlowHost() = default;

    /// Messages and errors of the flow.
    virtual common::UiServices& ui() = 0;
    /// The busy light: red while true, green when false.
    virtual void setBusy(bool busy) = 0;
    /// The PDF save dialog (proposed name "New Pdf.pdf", PDF filter, asks before
    /// overwriting). Returns the chosen path, or an empty text when cancelled.
    virtual QString askPdfFileName() = 0;
    /// Opens the file in the user's PDF viewer; the result is not checked.
    virtual void openFile(const QString& path) = 0;
    /// Empties the keyword editor (after the list was emptied by "Automatisch leeren").
    virtual void clearKeywords() = 0;
    /// Share of the pages written so far, 0..99, while the document is written.
    virtual void showProgress(int percent) { (void)percent; }
    /// Disables (false) and enables (true) the window while the OCR helper runs.
    virtual void setWindowEnabled(bool enabled) { (void)enabled; }
};

/// Outcome of the searchable-PDF branch.
struct SearchableSaveResult {
    int pagesHandedOff = 0;   ///< 0: there were no pages, nothing was made
    bool cancelled = false;   ///< stopped by the user; nothing was made, the list is as it was
    bool listCleared = false; ///< the saved pages were removed ("Automatisch leeren" with
                              ///< all pages): the keyword editor is emptied too
    bool refused = false;     ///< refused before any work, its reason shown; nothing was made
};

/// The searchable-PDF branch of the save command ("PDF durchsuchbar (OCR)"). The OCR
/// hand-off sits above this subsystem, so the caller hands it in
/// (`ocr::searchableSave()`). It makes the PDF at `path` from the list's pages (all,
/// or the selected ones), reports its own failures through `host.ui()`, may show
/// progress through `host.showProgress` and throws `common::Error` when it cannot
/// write its files.
using SearchableSave = std::function<SearchableSaveResult(SaveFlowHost& host, const QString& path,
                                                          pages::PageList& list, bool selectedOnly,
                                                          const PdfSaveSettings& settings)>;

/// The save command ("Speichern" with `selectedOnly` false, "Ausgewählte Bilder in ein
/// PDF" with true): busy light, the message when there is nothing to save, the save
/// dialog, then the plain PDF (`SavePdf`) or, with the OCR option, the searchable PDF
/// through `searchable` (required then: a missing branch is a programming error,
/// std::logic_error); afterwards "Automatisch öffnen" opens the file when it exists,
/// and the keyword editor is emptied when the saved pages were removed. A failed save
/// is reported with its reason; the page list stays as it was and the busy light
/// returns to ready.
void runSaveFlow(SaveFlowHost& host, pages::PageList& list, bool selectedOnly,
                 const PdfSaveSettings& settings, const SearchableSave& searchable = {});

} // namespace output
