#pragma once

#include "scan/ScanJob.h"

#include <QObject>

#include <memory>

class QProgressBar;
class QPushButton;
class QShortcut;

namespace shell {
class TMainFm;
}

namespace scan {

/// The scanning side of the main window: the scan job with the window as its host,
/// the progress bar and "Abbrechen" button shown in the status bar while a scan runs,
/// Esc to stop a scan, the scanner-options dialog, and a guard that keeps the window
/// from closing under a running scan: closing stops the sheet in progress and the
/// window closes when the scan has ended (within the driver's time limit). A child of
/// the window, found by its type.
class MainWindowScan : public QObject {
    Q_OBJECT
public:
    explicit MainWindowScan(shell::TMainFm* window);
    ~MainWindowScan() override;

    /// The one of `window`.
    static MainWindowScan* of(const shell::TMainFm* window);

    ScanJob& job() { return *m_job; }
    /// The "Abbrechen" button shown while a scan runs.
    QPushButton* cancelButton() const { return m_cancel; }
    /// Runs the scan job with the panel's settings, showing the progress and the
    /// cancel button meanwhile; closes the window afterwards when that was asked for
    /// during the scan.
    void scan(ScanSettings& settings);
    /// True from the start of scan() to its end.
    bool isRunning() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Host;

    shell::TMainFm* m_window;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<ScanJob> m_job;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QShortcut* m_escape = nullptr;
    bool m_closeAfterScan = false;
};

} // namespace scan
