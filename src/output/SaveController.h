#pragma once

#include "gui/WindowContext.h"
#include "output/PdfSaveSettings.h"
#include "output/SaveFlow.h"
#include "pages/Page.h"

#include <QObject>

#include <functional>

class QAction;

namespace output {

/// The save side of the main window: "Speichern" and "Ausgewählte Bilder in ein PDF".
/// The save command itself is core code (output/SaveFlow.h); this controller runs it as
/// a job of the window's job guard, asks for the file through the UI services (the
/// dialog starts where the last PDF was saved, the first time in the documents
/// folder), shows the progress and, when the file is written, "Gespeichert: <Pfad>"
/// until the next action. Owned by the window; runs on the user-interface thread.
class SaveController : public QObject {
    Q_OBJECT
public:
    struct Parts {
        /// The PDF panel and the save options of the scanner panel.
        std::function<PdfSaveSettings()> readSettings;
        /// Empties the keyword editor (after "Automatisch leeren" emptied the list).
        std::function<void()> clearKeywords;
        /// The searchable-PDF branch of the save command (`ocr::searchableSave()`); the
        /// window hands it in because the OCR hand-off sits above this folder.
        SearchableSave searchable;
    };

    SaveController(const gui::WindowContext& context, Parts parts, QObject* parent = nullptr);

    void acSaveToExecute();
    void acSelectSaveToExecute();
    /// Enables `action` exactly when the page list holds a page and no job runs.
    void acSaveToUpdate(QAction* action);

private:
    void runSave(bool selectedOnly);
    void removeWritten(const pages::PageSequence& written);

    gui::WindowContext m_context;
    Parts m_parts;
};

} // namespace output
