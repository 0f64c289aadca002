#include "scan/MainWindowScan.h"

#include "pages/PageList.h"
#include "scan/ScannerOptionsDialog.h"
#include "shell/TMainFm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QStatusBar>

namespace scan {

/// The window as the scan job's host.
class MainWindowScan::Host : public ScanHost {
public:
    Host(shell::TMainFm* window, QProgressBar* progress) : m_window(window), m_progress(progress) {}

    /// While a scan runs "Scannen" stays off; the scan turns it on again when it ends.
    bool running = false;

    /// While the window closes under a scan, nothing asks or shows: a message box would
    /// hold the window open.
    bool closing = false;

    common::UiServices& ui() override { return closing ? m_quiet : m_window->Ui(); }
    void EnableScanAction(bool enabled) override {
        if (!running) {
            m_window->EnableScanAction(enabled);
        }
    }
    void setSaveEnabled(bool enabled) override { m_window->acSaveTo->setEnabled(enabled); }
    void setBusyCursor(bool on) override {
        if (on) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    }
    void pageArrived(int) override {
        m_window->SetThumbStatusPanel(1, QString::number(m_window->Pages->count()));
    }
    void progress(const ScanProgress& progress) override {
        // The window keeps handling its events while the device transfers, so this only
        // moves the bar (ImageEnIOProgress's message processing is not needed). A sheet
        // of unknown length shows a running bar.
        if (progress.percent < 0) {
            m_progress->setRange(0, 0);
        } else {
            m_progress->setRange(0, 100);
            m_progress->setValue(progress.percent);
        }
    }

private:
    shell::TMainFm* m_window;
    QProgressBar* m_progress;
    common::RecordingUiServices m_quiet;
};

MainWindowScan::MainWindowScan(shell::TMainFm* window) : QObject(window), m_window(window) {
    setObjectName(QStringLiteral("MainWindowScan"));
    m_progress = new QProgressBar(window);
    m_progress->setRange(0, 100);
    m_progress->setMaximumWidth(160);
    m_progress->setTextVisible(false);
    m_cancel = new QPushButton(window); // its texts are bound by the window (FormCreateScan)
    window->dxStatusBar->addPermanentWidget(m_progress);
    window->dxStatusBar->addPermanentWidget(m_cancel);
    m_progress->hide();
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, window->acAbortScan, &QAction::trigger);
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, window->acAbortScan, &QAction::trigger);
    m_host = std::make_unique<Host>(window, m_progress);
    m_job = std::make_unique<ScanJob>(*window->Pages, *m_host);
    ScannerOptionsDialog::install(window);
    window->installEventFilter(this);
}

MainWindowScan::~MainWindowScan() {
    ScannerOptionsDialog::install(nullptr);
}

MainWindowScan* MainWindowScan::of(const shell::TMainFm* window) {
    return window->findChild<MainWindowScan*>(QStringLiteral("MainWindowScan"),
                                              Qt::FindDirectChildrenOnly);
}

void MainWindowScan::scan(ScanSettings& settings) {
    // The window keeps handling input during the scan: a second "Scannen" (button,
    // Ctrl+N) would run the scan wrapper again, and its end would turn the busy light
    // green and hide the cancel button under the running scan. So "Scannen" and the
    // scanner choice are off until the scan ends.
    m_host->running = true;
    m_window->acScanStart->setEnabled(false);
    m_window->ScannerComboBox->setEnabled(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->show();
    m_cancel->show();
    m_escape->setEnabled(true);
    const auto restore = qScopeGuard([this] {
        m_host->running = false;
        m_window->ScannerComboBox->setEnabled(true);
        m_window->EnableScanAction(m_window->ScannerComboBox->currentIndex() > 0);
        m_progress->hide();
        m_cancel->hide();
        m_escape->setEnabled(false);
        if (m_closeAfterScan) {
            m_closeAfterScan = false;
            m_host->closing = false;
            QMetaObject::invokeMethod(m_window, &QWidget::close, Qt::QueuedConnection);
        }
    });
    m_job->ScanPages(settings);
}

bool MainWindowScan::isRunning() const {
    return m_host->running;
}

bool MainWindowScan::eventFilter(QObject* watched, QEvent* event) {
    // The scan runs inside this window's event handling: closing the window now would
    // pull it away from under the scan. The sheet in progress is stopped (a driver that
    // does not answer within its time limit has its host ended) and the window closes
    // as soon as the scan has ended.
    if (watched == m_window && event->type() == QEvent::Close && m_job->isScanning()) {
        m_closeAfterScan = true;
        m_host->closing = true;
        m_job->cancelScan(StopLevel::Now);
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace scan
