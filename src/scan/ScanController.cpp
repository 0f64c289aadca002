#include "scan/ScanController.h"

#include "pages/PageList.h"
#include "scan/ScannerOptionsDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>

namespace scan {

/// The controller as the scan job's host: everything for the user goes through the
/// window's UI services; the enable rules are the window's and the guard's.
class ScanController::Host : public ScanHost {
public:
    explicit Host(ScanController& owner) : m_owner(owner) {}

    /// While the window closes under a scan nothing asks or shows: a message box would
    /// hold the window open.
    common::UiServices& ui() override { return m_owner.m_closing ? m_quiet : m_owner.m_context.ui; }
    void EnableScanAction(bool enabled) override {
        if (m_owner.m_parts.EnableScanAction) {
            m_owner.m_parts.EnableScanAction(enabled);
        }
    }
    // "Speichern" is off while the scan job runs through the job guard.
    void setSaveEnabled(bool) override {}
    void setBusyCursor(bool on) override {
        if (on) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    }
    void progress(const ScanProgress& progress) override {
        // The window keeps handling its events while the device transfers, so this only
        // moves the bar; a sheet of unknown length shows a running bar.
        QProgressBar* bar = m_owner.m_progress;
        if (!bar) {
            return;
        }
        if (progress.percent < 0) {
            bar->setRange(0, 0);
        } else {
            bar->setRange(0, 100);
            bar->setValue(progress.percent);
        }
    }

private:
    ScanController& m_owner;
    common::RecordingUiServices m_quiet;
};

ScanController::ScanController(const gui::WindowContext& context, Parts parts,
                               const AcquisitionFactory& factory, QObject* parent)
    : QObject(parent), m_context(context), m_parts(std::move(parts)) {
    setObjectName(QStringLiteral("ScanController"));
    if (m_parts.statusBar) {
        m_progress = new QProgressBar(context.window);
        m_progress->setRange(0, 100);
        m_progress->setMaximumWidth(160);
        m_progress->setTextVisible(false);
        m_cancel = new QPushButton(context.window);
        m_parts.statusBar->addPermanentWidget(m_progress);
        m_parts.statusBar->addPermanentWidget(m_cancel);
        m_progress->hide();
        m_cancel->hide();
        connect(m_cancel, &QPushButton::clicked, this, &ScanController::acAbortScanExecute);
    }
    if (context.window) {
        m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), context.window);
        m_escape->setEnabled(false);
        connect(m_escape, &QShortcut::activated, this, &ScanController::acAbortScanExecute);
        ScannerOptionsDialog::install(context.window);
    }
    m_host = std::make_unique<Host>(*this);
    m_job = std::make_unique<ScanJob>(
        context.pages, *m_host, factory ? factory : AcquisitionFactory(createAcquisitionSessions));
}

ScanController::~ScanController() {
    if (m_context.window) {
        ScannerOptionsDialog::install(nullptr);
    }
}

bool ScanController::isRunning() const {
    return m_running;
}

void ScanController::acScanStartExecute() {
    gui::JobGuard::JobHandle scan =
        m_context.guard.tryBegin(gui::JobKind::Scan, [this] { stopForClose(); });
    if (!scan) {
        return;
    }
    QWidget* window = m_context.window;
    if (window) {
        window->setCursor(Qt::WaitCursor);
    }
    if (m_parts.JetztNicht) {
        *m_parts.JetztNicht = true;
    }
    // Also after an error: the cursor and the not-now flag come back; the job's end
    // turns the busy light to ready once no other job runs.
    const auto restore = qScopeGuard([this, window] {
        if (window) {
            window->unsetCursor();
        }
        if (m_parts.JetztNicht) {
            *m_parts.JetztNicht = m_parts.imagePageActive && m_parts.imagePageActive();
        }
    });
    // The sheets of one scan are one batch: one undo step, one sync of the journal.
    const pages::PageList::Batch batch(m_context.pages);
    ScanPages();
}

void ScanController::FillScannerList() {
    m_job->FillScannerList();
    if (m_parts.ScannerComboBox) {
        const QSignalBlocker quiet(m_parts.ScannerComboBox);
        m_parts.ScannerComboBox->clear();
        m_parts.ScannerComboBox->addItems(m_job->scannerItems());
    }
    if (m_parts.aScannerSource) {
        *m_parts.aScannerSource = m_job->aScannerSource();
    }
    if (m_parts.ScannerComboBox) {
        m_parts.ScannerComboBox->setCurrentIndex(m_job->scannerIndex());
    }
    ScannerChanged(m_job->scannerIndex());
}

void ScanController::ScannerChanged(int index) {
    m_job->setScannerIndex(index);
}

bool ScanController::SelectScanner() {
    if (m_parts.ScannerComboBox) {
        m_job->setScannerIndex(m_parts.ScannerComboBox->currentIndex());
    }
    const bool selected = m_job->SelectScanner();
    if (m_parts.LastScannerID) {
        *m_parts.LastScannerID = m_job->LastScannerID();
    }
    showChosenScanner();
    return selected;
}

void ScanController::showChosenScanner() {
    if (m_parts.ScannerComboBox &&
        m_parts.ScannerComboBox->currentIndex() != m_job->scannerIndex()) {
        const QSignalBlocker quiet(m_parts.ScannerComboBox);
        m_parts.ScannerComboBox->setCurrentIndex(m_job->scannerIndex());
    }
}

void ScanController::stopForClose() {
    m_closing = true;
    m_job->cancelScan(StopLevel::Now);
}

void ScanController::ScanPages() {
    ScanSettings settings = m_parts.readPanel ? m_parts.readPanel() : ScanSettings{};
    if (m_parts.ScannerComboBox) {
        m_job->setScannerIndex(m_parts.ScannerComboBox->currentIndex());
    }
    // The window keeps handling input during the scan; the scanner choice stays off so
    // the source cannot change under the running batch.
    m_running = true;
    if (m_parts.ScannerComboBox) {
        m_parts.ScannerComboBox->setEnabled(false);
    }
    if (m_progress) {
        m_progress->setRange(0, 100);
        m_progress->setValue(0);
        m_progress->show();
        m_cancel->show();
    }
    if (m_escape) {
        m_escape->setEnabled(true);
    }
    // Failures of the acquisition are shown by the job; an exception while choosing the
    // source or setting parameters goes on to the application's report.
    const auto restore = qScopeGuard([this, &settings] {
        m_running = false;
        if (m_parts.ScannerComboBox) {
            m_parts.ScannerComboBox->setEnabled(true);
        }
        if (m_progress) {
            m_progress->hide();
            m_cancel->hide();
        }
        if (m_escape) {
            m_escape->setEnabled(false);
        }
        if (m_parts.writePanel) {
            m_parts.writePanel(settings);
        }
        if (m_parts.LastScannerID) {
            *m_parts.LastScannerID = m_job->LastScannerID();
        }
        showChosenScanner();
        m_closing = false;
    });
    m_job->ScanPages(settings);
}

void ScanController::acAbortScanExecute() {
    m_job->acAbortScanExecute();
}

void ScanController::acAbortScanUpdate() {}

} // namespace scan
