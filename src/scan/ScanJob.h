#pragma once

#include "common/UiServices.h"
#include "scan/PaperSizes.h"
#include "scan/TIEAcquireParams.h"
#include "scan/TImageEnMIO.h"

#include <QStringList>

namespace pages {
class PageList;
}

namespace scan {

/// The values of the scan panel ("Scanner" group), as the scan job reads them. The
/// window fills it from its controls; the command line from its options.
struct ScanSettings {
    bool showDialog = false;  ///< "Scanner Dialog öffnen"
    int colorIndex = 2;       ///< 0 "BW (1 Bit)", 1 "Gray (8 Bit)", 2 "Color (24 Bit)"; -1 none
    bool colorEnabled = true; ///< the colour box is disabled while showDialog is on
    int resolution = 300;     ///< dpi
    bool resolutionEnabled = true;
    int paperIndex = 0;  ///< entry of paperSizeNames()
    bool feeder = false; ///< "Automatischer Einzug"
    bool feederEnabled = true;
    bool duplex = false; ///< "Duplex Modus"
    bool duplexEnabled = true;
    bool booster = false; ///< "ADF Booster" (TWAIN only)
    int contrast = 0;     ///< -10 .. 10
    bool contrastEnabled = true;
    bool frameChecked = false; ///< "Aktivieren"; the job unchecks it when all four values are 0
    int frameL = 0;            ///< millimetres
    int frameO = 0;
    int frameR = 0;
    int frameU = 0;
    bool removeBlankPages = false; ///< "Automatisch Leerseiten entfernen"
};

/// What the scan job needs from the window (or the command line).
class ScanHost {
public:
    virtual ~ScanHost() = default;
    virtual common::UiServices& ui() = 0;
    /// Enables "Scannen" (acScanStart).
    virtual void EnableScanAction(bool enabled) = 0;
    /// Enables "Speichern" (acSaveTo).
    virtual void setSaveEnabled(bool enabled) = 0;
    /// The hourglass while the acquisition runs.
    virtual void setBusyCursor(bool) {}
    /// A scanned page has been added at `index`, labelled and made current.
    virtual void pageArrived(int) {}
    /// Progress of the sheet being transferred (0..100; -1 when its length is not
    /// known, with the bytes so far).
    virtual void progress(const ScanProgress&) {}
    /// Lets the window handle its pending events.
    virtual void processEvents();
};

/// The scan job: the scanner list, choosing the scanner, and scanning into the page
/// list with the panel's settings. Runs on the user-interface thread; the device
/// transfers on a worker thread while this thread keeps handling events, and every
/// sheet is in the page list as soon as it is complete.
class ScanJob {
public:
    /// The acquisition interfaces come from `factory`: the platform's, or in tests one
    /// over devices of their own (sessionsOver).
    ScanJob(pages::PageList& list, ScanHost& host,
            const AcquisitionFactory& factory = createAcquisitionSessions);

    /// The entries of the scanner list: "Scanner ..." and one name per source.
    const QStringList& scannerItems() const { return m_items; }
    int scannerIndex() const { return m_itemIndex; }
    /// The user chose another entry (the combo box's change handler).
    void setScannerIndex(int index);
    /// One source string per real entry: entry i ≥ 1 belongs to aScannerSource()[i − 1].
    const QStringList& aScannerSource() const { return m_sources; }
    int LastScannerID() const { return m_lastScannerId; }

    /// Builds the scanner list and selects the scanner remembered from the last session.
    void FillScannerList();
    /// The entry of the scanner list that `text` names: a source string, an entry's
    /// name or its device ID (ignoring case); else, when the name's device ID is gone
    /// (a scanner plugged in again gets new USB numbers), the one entry of the same
    /// vendor and model. 0 (the placeholder) when none or more than one fit.
    int indexOfScanner(const QString& text) const;
    /// Makes the chosen entry the current source; false after a message to the user.
    /// When the chosen source cannot be opened, the one selected before stays current
    /// and becomes the chosen entry again.
    bool SelectScanner();
    /// Scans with the panel's settings. Failures of the acquisition are shown to the
    /// user; exceptions while choosing the source or setting parameters (a source
    /// string that does not decode) leave this function. Sets `settings.frameChecked`
    /// false when the frame is all zeros. Returns false at once, changing nothing, when
    /// a scan is running; else whether the acquisition succeeded.
    bool ScanPages(ScanSettings& settings);
    /// Asks a running scan to stop after the sheet being transferred.
    void acAbortScanExecute();
    /// Asks a running scan to stop at `level` (any thread): Now stops the sheet in
    /// progress (the driver gets its time limit, then its host is ended), Abandon ends
    /// it at once. The sheets delivered stay.
    void cancelScan(StopLevel level);
    /// True while ScanPages runs.
    bool isScanning() const { return m_scanning; }

    TIEAcquireParams& AcquireParams() { return m_params; }
    TImageEnMIO& ImageEnIO() { return m_io; }

private:
    void applyParameters(ScanSettings& settings);
    void applyFrame(ScanSettings& settings);
    bool acquire(const ScanSettings& settings);

    pages::PageList& m_list;
    ScanHost& m_host;
    TIEAcquireParams m_params;
    TImageEnMIO m_io;
    QStringList m_items;
    QStringList m_sources;
    int m_itemIndex = -1;
    int m_lastScannerId = -1;
    bool m_scanning = false;
};

} // namespace scan
