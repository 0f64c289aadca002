// The main window's scanning handlers: the scanner list, the current source and the
// scan job. Owned by the scanning subsystem; the work is in scan::ScanJob.
#include "shell/TMainFm.h"

#include "scan/MainWindowScan.h"
#include "shell/PanelWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace shell {

void TMainFm::FormCreateScan() {
    QPushButton* cancel = (new scan::MainWindowScan(this))->cancelButton();
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Abbrechen"),
             [cancel](const QString& text) { cancel->setText(text); });
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Den Scan nach dem laufenden Blatt beenden (Esc)"),
             [cancel](const QString& text) { cancel->setToolTip(text); });
}

void TMainFm::FillScannerList() {
    scan::ScanJob& job = scan::MainWindowScan::of(this)->job();
    job.FillScannerList();
    {
        const QSignalBlocker quiet(ScannerComboBox);
        ScannerComboBox->clear();
        ScannerComboBox->addItems(job.scannerItems());
    }
    aScannerSource = job.aScannerSource();
    ScannerComboBox->setCurrentIndex(job.scannerIndex());
    ScannerComboBoxPropertiesChange();
}

bool TMainFm::SelectScanner() {
    scan::ScanJob& job = scan::MainWindowScan::of(this)->job();
    job.setScannerIndex(ScannerComboBox->currentIndex());
    const bool selected = job.SelectScanner();
    LastScannerID = job.LastScannerID();
    if (job.scannerIndex() != ScannerComboBox->currentIndex()) {
        // The chosen scanner could not be opened: the list shows the one still current.
        const QSignalBlocker quiet(ScannerComboBox);
        ScannerComboBox->setCurrentIndex(job.scannerIndex());
    }
    return selected;
}

void TMainFm::ScanPages() {
    scan::MainWindowScan* scanning = scan::MainWindowScan::of(this);
    scan::ScanSettings s;
    s.showDialog = ShowDialog->isChecked();
    s.colorIndex = ColorComboBox->currentIndex();
    s.colorEnabled = ColorComboBox->isEnabled();
    s.resolution = ResolutionSpin->value();
    s.resolutionEnabled = ResolutionSpin->isEnabled();
    s.paperIndex = ScanSizeComboBox->currentIndex();
    s.feeder = FeederCheckBox->isChecked();
    s.feederEnabled = FeederCheckBox->isEnabled();
    s.duplex = DuplexCheckBox->isChecked();
    s.duplexEnabled = DuplexCheckBox->isEnabled();
    s.booster = BoosterCB->isChecked();
    s.contrast = KontrastTrackBar->value();
    s.contrastEnabled = KontrastTrackBar->isEnabled();
    s.frameChecked = FrameCheckBox->isChecked();
    s.frameL = Frame_L->value();
    s.frameO = Frame_O->value();
    s.frameR = Frame_R->value();
    s.frameU = Frame_U->value();
    s.removeBlankPages = RemoveBlankPage->isChecked();
    scanning->job().setScannerIndex(ScannerComboBox->currentIndex());
    // Failures of the acquisition are shown by the job; an exception while choosing the
    // source or setting parameters goes on to the application's report.
    const auto sync = qScopeGuard([this, scanning, &s] {
        FrameCheckBox->setChecked(s.frameChecked);
        LastScannerID = scanning->job().LastScannerID();
        if (scanning->job().scannerIndex() != ScannerComboBox->currentIndex()) {
            const QSignalBlocker quiet(ScannerComboBox);
            ScannerComboBox->setCurrentIndex(scanning->job().scannerIndex());
        }
    });
    scanning->scan(s);
}

void TMainFm::acAbortScanExecute() {
    scan::MainWindowScan::of(this)->job().acAbortScanExecute();
}

void TMainFm::acAbortScanUpdate() {}

bool TMainFm::ScanRunning() const {
    const scan::MainWindowScan* scanning = scan::MainWindowScan::of(this);
    return scanning && scanning->isRunning();
}

} // namespace shell
