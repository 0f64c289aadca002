#pragma once

#include "output/PdfSaveSettings.h"

#include <QString>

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

/// The save command ("Speichern" with `selectedOnly` false, "Ausgewählte Bilder in ein
/// PDF" with true): busy light, the message when there is nothing to save, the save
/// dialog, then the plain PDF (`SavePdf`) or, with the OCR option, the searchable PDF;
/// afterwards "Automatisch öffnen" opens the file when it exists, and the keyword
/// editor is emptied when the list was. A failed save is reported with its reason; the
/// page list stays as it was and the busy light returns to ready.
void runSaveFlow(SaveFlowHost& host, pages::PageList& list, bool selectedOnly,
                 const PdfSaveSettings& settings);

} // namespace output
