#pragma once

#include "gui/JobGuard.h"
#include "gui/WindowContext.h"
#include "output/PagePrinter.h"

#include <QObject>

#include <functional>
#include <memory>

namespace output {

class PrintPreviewDialog;

/// Printing from the main window ("Drucken"): the margins from the settings store, the
/// print preview dialog over the pages the list holds when it opens, the margins back
/// into the store, and then the printing of the pages as a job of kind
/// `gui::JobKind::Print`: one page at a time on a worker thread, "Seite %1 von %2 wird
/// gedruckt" in the status bar, every action that changes the list or starts a job off
/// until it ends, and closing the window waiting for it. A printer error ends in an
/// error box ("Drucken fehlgeschlagen: " and the reason). Owned by the window; runs on
/// the user-interface thread.
class PrintController : public QObject {
    Q_OBJECT
public:
    explicit PrintController(const gui::WindowContext& context, QObject* parent = nullptr);
    ~PrintController() override;

    void acPrintExecute();
    bool isPrinting() const { return m_job != nullptr; }

    /// Sees the print dialog before it runs; tests drive the dialog through it.
    void setDialogPreparation(std::function<void(PrintPreviewDialog&)> prepare) {
        m_prepare = std::move(prepare);
    }

signals:
    /// The print job has ended; `error` is empty on success.
    void printed(const QString& error);

private:
    void printFinished(const QString& error);

    gui::WindowContext m_context;
    std::function<void(PrintPreviewDialog&)> m_prepare;
    gui::JobGuard::JobHandle m_guardJob;
    std::unique_ptr<PrintJob> m_job;
};

} // namespace output
