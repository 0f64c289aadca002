#include "output/SaveController.h"

#include "common/Settings.h"
#include "common/UiServices.h"
#include "gui/DialogFolders.h"
#include "gui/JobGuard.h"
#include "output/SaveFlow.h"
#include "pages/PageList.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace output {

namespace {

/// The controller as the save command's host. It passes everything for the user on to
/// the window's UI services and notes whether an error was shown, so that the end of
/// the save can say where the file went.
class Host : public SaveFlowHost, public common::UiServices {
public:
    Host(common::UiServices& ui, QWidget* window, std::function<void()> clearKeywords)
        : m_ui(ui), m_window(window), m_clearKeywords(std::move(clearKeywords)) {}

    QString chosenPath;
    bool failed = false;

    common::UiServices& ui() override { return *this; }
    void setBusy(bool) override {} // the controller's job holds the light
    QString askPdfFileName() override {
        common::FileRequest request;
        request.name = QStringLiteral("SaveDialogPdf");
        request.filters = {QStringLiteral("PDF (*.pdf)")};
        request.folder = gui::dialogStartFolder(common::settings::SavePdfFolder);
        request.proposedName = QStringLiteral("New Pdf.pdf");
        request.defaultSuffix = QStringLiteral("pdf");
        chosenPath = m_ui.chooseSaveFile(request);
        gui::rememberDialogFolder(common::settings::SavePdfFolder, chosenPath);
        return chosenPath;
    }
    void openFile(const QString& path) override { m_ui.openDocument(QUrl::fromLocalFile(path)); }
    void clearKeywords() override {
        if (m_clearKeywords) {
            m_clearKeywords();
        }
    }
    void showProgress(int percent) override {
        m_ui.showStatus(SaveController::tr("PDF wird gespeichert: %1 %").arg(percent));
    }
    void setWindowEnabled(bool enabled) override {
        if (m_window) {
            m_window->setEnabled(enabled);
        }
    }

    bool askYesNo(const QString& text) override { return m_ui.askYesNo(text); }
    void showMessage(const QString& text) override {
        failed = true; // "nothing to save" and the like: no file was written
        m_ui.showMessage(text);
    }
    void showError(const QString& text) override {
        failed = true;
        m_ui.showError(text);
    }
    void showErrorDetails(const QString& text, const QString& details) override {
        failed = true;
        m_ui.showErrorDetails(text, details);
    }
    void showStatus(const QString& text) override { m_ui.showStatus(text); }

private:
    common::UiServices& m_ui;
    QWidget* m_window;
    std::function<void()> m_clearKeywords;
};

} // namespace

SaveController::SaveController(const gui::WindowContext& context, Parts parts, QObject* parent)
    : QObject(parent), m_context(context), m_parts(std::move(parts)) {
    setObjectName(QStringLiteral("SaveController"));
}

void SaveController::acSaveToExecute() {
    runSave(false);
}

void SaveController::acSelectSaveToExecute() {
    runSave(true);
}

void SaveController::acSaveToUpdate(QAction* action) {
    action->setEnabled(!m_context.pages.isEmpty() && m_context.guard.allows(gui::Request::Save));
}

void SaveController::runSave(bool selectedOnly) {
    const PdfSaveSettings settings =
        m_parts.readSettings ? m_parts.readSettings() : PdfSaveSettings{};
    const gui::JobGuard::JobHandle job =
        m_context.guard.tryBegin(settings.ocr ? gui::JobKind::OcrHandoff : gui::JobKind::Save);
    if (!job) {
        return;
    }
    Host host(m_context.ui, m_context.window, m_parts.clearKeywords);
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    // "Automatisch leeren" removes exactly the pages that were written, not what the
    // list holds when the save ends: pages scanned or loaded meanwhile were never saved.
    // No job can start while the dialog is open, so these are the pages the save takes.
    const pages::PageSequence toWrite = m_context.pages.sequence(selectedOnly);
    PdfSaveSettings flowSettings = settings;
    flowSettings.clearAfterSave = false;
    runSaveFlow(host, m_context.pages, selectedOnly, flowSettings, m_parts.searchable);
    const QFileInfo written(host.chosenPath);
    if (host.chosenPath.isEmpty() || host.failed || !written.exists() ||
        written.lastModified() < started) {
        return;
    }
    {
        // The written pages count as saved; with "Automatisch leeren" their removal is one
        // step that "Rückgängig" takes back.
        const pages::PageList::Batch batch(m_context.pages);
        m_context.pages.markSaved(toWrite);
        // Saving the selection removes it only on the searchable path; the keywords go
        // with the whole list.
        if (settings.clearAfterSave && (!selectedOnly || settings.ocr)) {
            removeWritten(toWrite);
            if (!selectedOnly && m_parts.clearKeywords) {
                m_parts.clearKeywords();
            }
        }
    }
    host.showProgress(100);
    m_context.ui.showResult(
        tr("Gespeichert: %1").arg(QDir::toNativeSeparators(written.absoluteFilePath())));
}

void SaveController::removeWritten(const pages::PageSequence& written) {
    QList<int> rows;
    for (const pages::PageRef& page : written) {
        const int row = m_context.pages.rowOf(page.get());
        if (row >= 0) {
            rows << row;
        }
    }
    m_context.pages.removePages(rows);
}

} // namespace output
