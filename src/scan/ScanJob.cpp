#include "scan/ScanJob.h"

#include "common/Settings.h"
#include "pages/PageList.h"
#include "scan/BlankPages.h"

#include <QCoreApplication>
#include <QSizeF>

#include <array>
#include <cmath>

namespace scan {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kContrastFactor = 100.0;

struct PaperSize {
    const char* name;
    int twainCode;
    double width; ///< inches
    double height;
};
constexpr std::array<PaperSize, 11> kPaperSizes{{
    {"Auto", 0, 8.3, 11.7},
    {"A4", 1, 8.3, 11.7},
    {"A5", 5, 5.8, 8.3},
    {"A3", 11, 11.7, 16.5},
    {"A1", 20, 23.4, 33.1},
    {"A2", 21, 16.5, 23.4},
    {"A0", 19, 33.1, 46.8},
    {"USLETTER", 3, 8.5, 11},
    {"USLEGAL", 4, 8.5, 14},
    {"USLEDGER", 9, 11, 17},
    {"A6", 13, 4.1, 5.8},
}};

/// The entry equal to the scanner remembered from the last session (ignoring case),
/// or 0, the placeholder.
int rememberedScannerIndex(const QStringList& items) {
    const QString remembered = common::settings::LastScanner.read();
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].compare(remembered, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return 0;
}

} // namespace

void ScanHost::processEvents() {
    QCoreApplication::processEvents();
}

QStringList paperSizeNames() {
    QStringList names;
    for (const PaperSize& p : kPaperSizes) {
        names << QString::fromLatin1(p.name);
    }
    return names;
}

int paperTwainCode(int index) {
    return index >= 0 && index < int(kPaperSizes.size()) ? kPaperSizes[size_t(index)].twainCode : 0;
}

QSizeF paperInches(int index) {
    const PaperSize& p =
        kPaperSizes[index >= 0 && index < int(kPaperSizes.size()) ? size_t(index) : 0];
    return {p.width, p.height};
}

ScanJob::ScanJob(pages::PageList& list, ScanHost& host, wia::DeviceManager* manager)
    : m_list(list), m_host(host), m_params(manager), m_io(list, m_params) {
    m_io.OnAfterAcquireBitmap = [this](int index) {
        m_list.labelPage(index);
        m_list.selectRows({m_list.count() - 1});
        m_host.pageArrived(index);
    };
    m_io.OnProgress = [this](int percent) { m_host.progress(percent); };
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
    setScannerIndex(rememberedScannerIndex(m_items));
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
        m_host.ui().showMessage(
            QCoreApplication::translate("scan", "Der Scanner konnte nicht geöffnet werden."));
        return false;
    }
    m_lastScannerId = m_itemIndex;
    return true;
}

void ScanJob::ScanPages(ScanSettings& settings) {
    if (m_scanning) {
        return;
    }
    if (!SelectScanner()) {
        return;
    }
    m_scanning = true;
    try {
        m_host.setSaveEnabled(false);
        applyParameters(settings, m_params.SelectedSource().Api == ieaWIA);
    } catch (...) {
        m_scanning = false;
        throw;
    }
    acquire(settings);
    m_scanning = false;
}

void ScanJob::applyParameters(ScanSettings& s, bool wiaSource) {
    TIEAcquireParams& p = m_params;
    if (!wiaSource) {
        p.TwainParams().ShowSettingsOnly = false;
    }
    p.setVisibleDialog(s.showDialog);
    if (wiaSource) {
        p.setAcquireFrameEnabled(true);
    } else {
        p.TwainParams().AutoScan = s.booster;
        p.TwainParams().StandardSize.setCurrentValue(paperTwainCode(s.paperIndex));
    }
    if (s.resolutionEnabled) {
        p.setXResolution(s.resolution);
        p.setYResolution(s.resolution);
    }
    if (wiaSource) {
        // The paper frame is computed at the resolution of this scan.
        applyWiaPaperFrame(s.paperIndex);
    }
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

void ScanJob::applyWiaPaperFrame(int paperIndex) {
    // The frame mapping takes right and bottom as distances from the bed's right and
    // bottom edges in whole pixels of the bed. These distances make it give exactly
    // the paper's size in pixels at the resolution of this scan, clipped to the bed
    // (half a pixel keeps the truncation in the mapping from losing one).
    const QSizeF paper = paperInches(paperIndex);
    TIEWia& wia = m_params.Wia();
    auto distance = [&wia](wia::PropId bedId, double dpi, double inches) {
        const double bed =
            std::trunc(wia.GetDeviceProperty(bedId).value_or(0).toDouble() / 1000.0 * dpi);
        const double extent = std::min(bed, std::trunc(inches * dpi + 1e-6));
        return dpi > 0 ? (bed - extent - 0.5) / dpi : 0.0;
    };
    const double xRes = m_params.XResolution();
    const double yRes = m_params.YResolution();
    m_params.setAcquireFrame(0, 0);
    m_params.setAcquireFrame(1, 0);
    m_params.setAcquireFrame(2, distance(wia::kPropBedWidth, xRes, paper.width()));
    m_params.setAcquireFrame(3, distance(wia::kPropBedHeight, yRes, paper.height()));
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

void ScanJob::acquire(const ScanSettings& settings) {
    try {
        // Nothing is current, so the sheets are appended after the last page.
        m_list.clearSelection();
        m_host.setBusyCursor(true);
        m_host.processEvents();
        if (m_io.Acquire(false)) {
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
    }
    m_host.setBusyCursor(false);
}

void ScanJob::acAbortScanExecute() {
    m_params.Aborting = true;
}

} // namespace scan
