#include "scan/ScanJob.h"

#include "common/Settings.h"
#include "pages/PageList.h"
#include "scan/BlankPages.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <array>
#include <cmath>

namespace scan {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kContrastFactor = 100.0;

} // namespace

void ScanHost::processEvents() {
    QCoreApplication::processEvents();
}

ScanJob::ScanJob(pages::PageList& list, ScanHost& host, const AcquisitionFactory& factory)
    : m_list(list), m_host(host), m_params(factory), m_io(list, m_params) {
    m_io.OnAfterAcquireBitmap = [this](int index) {
        m_list.labelPage(index);
        m_list.selectRows({m_list.count() - 1});
        m_host.pageArrived(index);
    };
    m_io.OnProgress = [this](const ScanProgress& progress) { m_host.progress(progress); };
}

void ScanJob::setScannerIndex(int index) {
    m_itemIndex = index;
    m_host.EnableScanAction(index > 0);
}

void ScanJob::FillScannerList() {
    m_items = {QCoreApplication::translate("scan", "Scanner ...")};
    m_params.FillListWithSources(m_sources, {ieaTwain, ieaWIA}, false);
    for (const QString& source : m_sources) {
        m_items << QString::fromUtf8(StrToAcquireSource(source).Name);
    }
    setScannerIndex(indexOfScanner(common::settings::LastScanner.read()));
}

int ScanJob::indexOfScanner(const QString& text) const {
    if (text.isEmpty()) {
        return 0;
    }
    for (int i = 0; i < m_sources.size(); ++i) {
        if (m_sources[i].compare(text, Qt::CaseInsensitive) == 0) {
            return i + 1;
        }
    }
    for (int i = 1; i < m_items.size(); ++i) {
        if (m_items[i].compare(text, Qt::CaseInsensitive) == 0 ||
            m_items[i].endsWith(QLatin1Char('(') + text + QLatin1Char(')'), Qt::CaseInsensitive)) {
            return i;
        }
    }
    // The name's device ID is gone: the one entry of the same vendor and model.
    const QString wanted = wia::vendorAndModel(text);
    if (wanted.isEmpty() || wanted == text.trimmed()) {
        return 0;
    }
    int found = 0;
    for (int i = 1; i < m_items.size(); ++i) {
        if (wia::vendorAndModel(m_items[i]).compare(wanted, Qt::CaseInsensitive) == 0) {
            if (found > 0) {
                return 0; // two alike: which one was meant cannot be told
            }
            found = i;
        }
    }
    return found;
}

bool ScanJob::SelectScanner() {
    if (m_itemIndex < 0) {
        m_host.ui().showMessage(
            QCoreApplication::translate("scan", "Wählen Sie einen Scanner aus!"));
        return false;
    }
    m_host.EnableScanAction(m_itemIndex >= 1);
    if (m_itemIndex == 0) {
        m_host.ui().showMessage(
            QCoreApplication::translate("scan", "Wählen Sie einen Scanner aus!"));
        return false;
    }
    if (m_itemIndex == m_lastScannerId) {
        return true;
    }
    if (m_itemIndex - 1 >= m_sources.size() ||
        !m_params.SetSourceByStr(m_sources[m_itemIndex - 1])) {
        // The source selected before is still open and current: it is the one chosen
        // again, so the next scan cannot silently use another scanner.
        if (m_lastScannerId >= 1) {
            m_itemIndex = m_lastScannerId;
        }
        m_host.ui().showMessage(
            QCoreApplication::translate("scan", "Der Scanner konnte nicht geöffnet werden."));
        return false;
    }
    m_lastScannerId = m_itemIndex;
    return true;
}

bool ScanJob::ScanPages(ScanSettings& settings) {
    if (m_scanning) {
        return false;
    }
    m_scanning = true;
    const auto done = qScopeGuard([this] { m_scanning = false; });
    if (!SelectScanner()) {
        return false;
    }
    m_host.setSaveEnabled(false);
    applyParameters(settings);
    return acquire(settings);
}

void ScanJob::applyParameters(ScanSettings& s) {
    TIEAcquireParams& p = m_params;
    // The TWAIN members go to the TWAIN parameter object, which only a TWAIN session
    // reads; every other member goes to the session of the current source.
    p.TwainParams().ShowSettingsOnly = false;
    p.setVisibleDialog(s.showDialog);
    p.TwainParams().AutoScan = s.booster;
    p.TwainParams().StandardSize.setCurrentValue(paperTwainCode(s.paperIndex));
    if (s.resolutionEnabled) {
        p.setXResolution(s.resolution);
        p.setYResolution(s.resolution);
    }
    // The paper frame is computed at the resolution of this scan.
    p.setPaperSize(s.paperIndex);
    if (s.contrastEnabled) {
        p.setContrast(s.contrast * kContrastFactor);
    }
    if (s.feederEnabled) {
        p.setFeederEnabled(s.feeder);
        p.setAutoFeed(s.feeder);
    }
    if (!s.colorEnabled) {
        p.setPixelType(ieapFullColor);
    } else if (s.colorIndex >= 0 && s.colorIndex <= 2) {
        constexpr std::array<TIEAcquirePixelType, 3> kTypes{ieapMonochrome, ieap8BitGrayScale,
                                                            ieapFullColor};
        p.setPixelType(kTypes[size_t(s.colorIndex)]);
    }
    if (s.duplexEnabled) {
        p.setDuplexEnabled(s.duplex);
    }
    p.TwainParams().ProgressIndicators = true;
    applyFrame(s);
    p.setAcquireFrameEnabled(s.frameChecked);
    p.TwainParams().AcceptedImages = -2;
}

void ScanJob::applyFrame(ScanSettings& s) {
    if (!s.frameChecked) {
        return;
    }
    // A frame of four zeros switches the option off; it is not written first, so the
    // paper frame stays in force for this scan as for the next ones.
    s.frameChecked = s.frameL > 0 || s.frameR > 0 || s.frameO > 0 || s.frameU > 0;
    if (!s.frameChecked) {
        return;
    }
    m_params.setAcquireFrame(0, s.frameL / kMmPerInch);
    m_params.setAcquireFrame(1, s.frameO / kMmPerInch);
    m_params.setAcquireFrame(2, s.frameR / kMmPerInch);
    m_params.setAcquireFrame(3, s.frameU / kMmPerInch);
}

bool ScanJob::acquire(const ScanSettings& settings) {
    bool acquired = false;
    try {
        // Nothing is current, so the sheets are appended after the last page.
        m_list.clearSelection();
        m_host.setBusyCursor(true);
        m_host.processEvents();
        acquired = m_io.Acquire(false);
        if (acquired) {
            if (settings.removeBlankPages) {
                RemoveBlankPages(m_list, kBlankPageThreshold, true);
            }
            m_host.setSaveEnabled(true);
        } else {
            m_host.ui().showMessage(QCoreApplication::translate("scan", "Scan Fehler: ") +
                                    m_params.LastErrorText());
        }
    } catch (const std::exception& e) {
        m_host.ui().showMessage(QString::fromLocal8Bit(e.what()));
        m_params.Aborting = true;
        acquired = false;
    }
    m_host.setBusyCursor(false);
    return acquired;
}

void ScanJob::acAbortScanExecute() {
    m_params.Aborting = true;
}

void ScanJob::cancelScan(StopLevel level) {
    m_params.Cancel(level);
}

} // namespace scan
