#pragma once

#include "gui/JobGuard.h"
#include "gui/WindowContext.h"
#include "platform/sane/WiaDeviceManager.h"
#include "scan/ScanJob.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QProgressBar;
class QPushButton;
class QShortcut;
class QStatusBar;

namespace scan {

/// The scanning side of the main window: the scanner list, the scan wrapper
/// ("Scannen") around the scan job, the progress bar and "Abbrechen" button shown in
/// the status bar while a scan runs, Esc to stop a scan, and the scanner-options dialog.
/// Owned by the window; runs on the user-interface thread. A scan is a job of the
/// window's job guard: closing the window stops the batch after the sheet being
/// scanned, and the window closes then.
class ScanController : public QObject {
    Q_OBJECT
public:
    /// The window's pieces and fields this controller works with.
    struct Parts {
        QComboBox* ScannerComboBox = nullptr;
        /// Where the progress bar and "Abbrechen" show; null: nowhere.
        QStatusBar* statusBar = nullptr;
        /// The window's fields of the same names.
        QStringList* aScannerSource = nullptr;
        int* LastScannerID = nullptr;
        bool* JetztNicht = nullptr;
        /// True while the image page is active: the not-now flag stays true after a
        /// scan started from there (scan requests stay blocked while editing).
        std::function<bool()> imagePageActive;
        /// The scan panel's values; and the values the scan changed back into the
        /// panel (the frame option).
        std::function<ScanSettings()> readPanel;
        std::function<void(const ScanSettings&)> writePanel;
        /// "Scannen" available (a real scanner chosen), as the window's EnableScanAction.
        std::function<void(bool)> EnableScanAction;
    };

    ScanController(const gui::WindowContext& context, Parts parts,
                   wia::DeviceManager* manager = nullptr, QObject* parent = nullptr);
    ~ScanController() override;

    ScanJob& job() { return *m_job; }
    /// The "Abbrechen" button shown while a scan runs (its texts are the window's).
    QPushButton* cancelButton() const { return m_cancel; }

    /// The scan wrapper: hourglass and not-now flag, the scan job as a guarded job,
    /// then both restored (also after an error).
    void acScanStartExecute();
    /// Fills the scanner list and selects the scanner remembered from the last session.
    void FillScannerList();
    /// Makes the chosen entry the current source; false after a message to the user.
    bool SelectScanner();
    /// Runs the scan job with the panel's settings, with progress and the cancel button
    /// shown meanwhile.
    void ScanPages();
    void acAbortScanExecute();
    void acAbortScanUpdate();
    /// The user chose another scanner entry.
    void ScannerChanged(int index);
    /// True while a scan runs (the window keeps handling input meanwhile).
    bool isRunning() const;

private:
    class Host;

    gui::WindowContext m_context;
    Parts m_parts;
    wia::DeviceManager m_ownManager;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<ScanJob> m_job;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QShortcut* m_escape = nullptr;
    bool m_running = false;
};

} // namespace scan
