#pragma once

#include "gui/JobGuard.h"
#include "gui/WindowContext.h"
#include "scan/AcquisitionFactory.h"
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
/// window's job guard: closing the window stops the sheet in progress (a driver that
/// does not answer within its time limit has its host ended, so this takes 10 s at
/// most), nothing is asked or shown meanwhile, and the window closes then. The drivers
/// run in the driver host, so the window stays responsive whatever they do.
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

    /// The acquisition interfaces come from `factory`: by default the platform's.
    ScanController(const gui::WindowContext& context, Parts parts,
                   const AcquisitionFactory& factory = createAcquisitionSessions,
                   QObject* parent = nullptr);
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

    /// The scan job's end for the window after a close: nothing asked or shown.
    void stopForClose();
    /// Shows in the scanner list the entry the job has chosen (after a scanner that
    /// could not be opened, the one still current).
    void showChosenScanner();

    gui::WindowContext m_context;
    Parts m_parts;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<ScanJob> m_job;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QShortcut* m_escape = nullptr;
    bool m_running = false;
    bool m_closing = false;
};

} // namespace scan
