#include "output/PrintController.h"

#include "common/UiServices.h"
#include "output/PrintFlow.h"
#include "pages/PageList.h"

#include <QPrinter>

namespace output {

PrintController::PrintController(const gui::WindowContext& context, QObject* parent)
    : QObject(parent), m_context(context) {
    setObjectName(QStringLiteral("PrintController"));
}

// Closing waits for the print (the job registers no cancel), so a job still here is one
// the window is torn down under; it stops after the sheet being printed.
PrintController::~PrintController() = default;

void PrintController::acPrintExecute() {
    if (!m_context.guard.allows(gui::Request::Print) || m_context.pages.isEmpty() || m_job) {
        return;
    }
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    std::optional<PrintJobSettings> settings;
    {
        // Scan requests from other programs wait while the dialog is open.
        const gui::JobGuard::ModalScope modal(m_context.guard);
        settings =
            runPrintDialog(*printer, m_context.pages.sequence(false), m_context.window, m_prepare);
    }
    if (!settings) {
        m_context.guard.showReadyIfIdle();
        return;
    }
    m_guardJob = m_context.guard.tryBegin(gui::JobKind::Print);
    if (!m_guardJob) {
        return;
    }
    m_job = std::make_unique<PrintJob>(std::move(printer), std::move(*settings));
    connect(m_job.get(), &PrintJob::progress, this, [this](int sheet, int sheets) {
        m_context.ui.showStatus(tr("Seite %1 von %2 wird gedruckt").arg(sheet).arg(sheets));
    });
    connect(m_job.get(), &PrintJob::finished, this, &PrintController::printFinished);
    m_job->start();
}

void PrintController::printFinished(const QString& error) {
    // The job object goes once its signal has been delivered.
    m_job.release()->deleteLater();
    m_guardJob.reset();
    if (error.isEmpty()) {
        m_context.ui.showResult(tr("Gedruckt."));
    } else {
        m_context.ui.showError(tr("Drucken fehlgeschlagen: %1").arg(error));
    }
    emit printed(error);
}

} // namespace output
