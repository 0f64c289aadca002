// The main window's output handlers: Save as PDF and printing. Owned by the output
// subsystem. The save command itself is core code (output/SaveFlow.h); the window
// reads its controls into the save settings and supplies the dialog, the busy light
// and the viewer.
#include "shell/TMainFm.h"

#include "common/UiServices.h"
#include "ocr/handoff/OcrHandoff.h"
#include "output/SaveFlow.h"
#include "pages/PageList.h"
#include "shell/PanelWidgets.h"
#include "shell/TDM.h"
#include "shell/TokenEditor.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QUrl>

namespace shell {

namespace {

/// The PDF panel and the save options of the scanner panel as save settings.
output::PdfSaveSettings readPdfSettings(const TMainFm& fm) {
    output::PdfSaveSettings s;
    s.title = fm.PdfTitle->text();
    s.author = fm.PdfAutor->text();
    s.subject = fm.PdfSubject->text();
    s.keywords = fm.PdfTokens->valueTokens();
    s.jpegQuality = fm.CompressionSpin->value();
    s.fallbackDpi = fm.ResolutionSpin->value();
    s.thumbnails = fm.PdfThumbnailsCheckBox->isChecked();
    s.ocr = fm.OCRCheckBox->isChecked();
    s.openAfterSave = fm.OpenAfterSaveCheckBox->isChecked();
    s.clearAfterSave = fm.ClearAfterSave->isChecked();
    return s;
}

/// While a save runs, the window keeps processing its events (the document is
/// written on worker threads). This guard keeps the window from closing under the
/// running save and the save actions from starting a second one.
class SaveGuard : public QObject {
public:
    explicit SaveGuard(TMainFm& fm) : m_fm(fm) {
        s_running = true;
        m_fm.installEventFilter(this);
        m_fm.UpdateActions();
    }
    ~SaveGuard() override {
        m_fm.removeEventFilter(this);
        s_running = false;
        m_fm.UpdateActions();
    }
    static bool running() { return s_running; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_fm && event->type() == QEvent::Close) {
            event->ignore();
            m_fm.Ui().showStatus(QCoreApplication::translate(
                "TMainFmOutput", "Bitte warten: das PDF wird gespeichert."));
            return true;
        }
        return false;
    }

private:
    TMainFm& m_fm;
    static inline bool s_running = false;
};

/// What the save command needs from the window.
class WindowSaveHost : public output::SaveFlowHost {
public:
    explicit WindowSaveHost(TMainFm& fm) : m_fm(fm) {}

    common::UiServices& ui() override { return m_fm.Ui(); }
    void setBusy(bool busy) override {
        m_fm.SetBusyIndicator(busy ? BusyState::Busy : BusyState::Ready);
    }
    QString askPdfFileName() override {
        QFileDialog* dialog = m_fm.DM->SaveDialogPdf();
        dialog->setDefaultSuffix(QStringLiteral("pdf"));
        dialog->selectFile(QStringLiteral("New Pdf.pdf"));
        const QStringList filters = dialog->nameFilters();
        if (!filters.isEmpty()) {
            dialog->selectNameFilter(filters.first());
        }
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
            return {};
        }
        return dialog->selectedFiles().first();
    }
    void openFile(const QString& path) override {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    void clearKeywords() override { m_fm.PdfTokens->clear(); }
    void showProgress(int percent) override {
        m_fm.Ui().showStatus(
            QCoreApplication::translate("TMainFmOutput", "PDF wird gespeichert: %1 %")
                .arg(percent));
    }
    void setWindowEnabled(bool enabled) override { m_fm.setEnabled(enabled); }

private:
    TMainFm& m_fm;
};

void runSave(TMainFm& fm, bool selectedOnly) {
    if (SaveGuard::running()) {
        return;
    }
    SaveGuard guard(fm);
    WindowSaveHost host(fm);
    output::runSaveFlow(host, *fm.Pages, selectedOnly, readPdfSettings(fm), ocr::searchableSave());
}

} // namespace

void TMainFm::FormCreateOutput() {}

void TMainFm::acSaveToExecute() {
    runSave(*this, false);
}

void TMainFm::acSelectSaveToExecute() {
    runSave(*this, true);
}

void TMainFm::acSaveToUpdate(QAction* action) {
    // Not while a scan runs: the pages are saved when the batch is complete.
    action->setEnabled(!Pages->isEmpty() && !SaveGuard::running() && !ScanRunning());
}

void TMainFm::acPrintExecute() {}

} // namespace shell
