#include "scan/TIEAcquireParams.h"

#include "scan/ScanStatusText.h"

#include <cmath>

namespace scan {

namespace {

TIEAcquireDeviceType acquireTypeOf(TIEWiaDeviceType type) {
    switch (type) {
    case iewScanner:
        return ieadScanner;
    case iewDigitalCamera:
    case iewStreamingVideo:
        return ieadCamera;
    }
    return ieadUnknown;
}

/// Bits per channel, channels per pixel, intent and depth of each pixel type, written
/// in this order.
struct ColorProps {
    int bitsPerChannel, channels, intent, depth;
};
std::optional<ColorProps> colorPropsOf(TIEAcquirePixelType type) {
    switch (type) {
    case ieapMonochrome:
        return ColorProps{1, 1, wia::kIntentGrayscale, 1};
    case ieap8BitGrayScale:
        return ColorProps{8, 1, wia::kIntentGrayscale, 8};
    case ieap16BitGrayScale:
        return ColorProps{16, 1, wia::kIntentGrayscale, 16};
    case ieapFullColor:
        return ColorProps{8, 3, wia::kIntentColor, 24};
    case ieapFullColor16:
        return ColorProps{16, 3, wia::kIntentColor, 48};
    default:
        return std::nullopt;
    }
}

int truncToInt(double value) {
    return static_cast<int>(std::trunc(value));
}

} // namespace

TIEAcquireParams::TIEAcquireParams(wia::DeviceManager* manager) : m_wia(manager) {
    m_wia.OnConnected = [this] { m_selected.Api = ieaWIA; };
}

void TIEAcquireParams::FillListWithSources(QStringList& dest, const TIEAcquireApis& apis,
                                           bool nameOnly) {
    dest.clear();
    // The TWAIN session is not part of this build: it lists no sources.
    if (apis.contains(ieaWIA)) {
        for (int i = 0; i < m_wia.DevicesInfoCount(); ++i) {
            const TIEWiaDeviceInfo& info = m_wia.DevicesInfo(i);
            TIEAcquireSource source{ieaWIA, i, info.Name.toUtf8(), acquireTypeOf(info.DeviceType)};
            dest << (nameOnly ? info.Name : AcquireSourceToStr(source));
        }
    }
    if (apis.size() > 1) {
        dest.sort(Qt::CaseInsensitive);
    }
}

bool TIEAcquireParams::SetSourceByStr(const QString& rawDeviceStr) {
    TIEAcquireSource source;
    if (IsAcquireSourceStr(rawDeviceStr)) {
        source = StrToAcquireSource(rawDeviceStr);
    } else {
        for (int i = 0; i < m_wia.DevicesInfoCount(); ++i) {
            const TIEWiaDeviceInfo& info = m_wia.DevicesInfo(i);
            if (info.Name.compare(rawDeviceStr, Qt::CaseInsensitive) == 0 ||
                info.ID == rawDeviceStr) {
                source = {ieaWIA, i, info.Name.toUtf8(), acquireTypeOf(info.DeviceType)};
                break;
            }
        }
    }
    if (source.Api != ieaWIA || !m_wia.ConnectTo(source.Location)) {
        return false;
    }
    m_selected = source;
    return true;
}

void TIEAcquireParams::setVisibleDialog(bool visible) {
    m_visibleDialog = visible;
    m_twain.VisibleDialog = visible;
}

double TIEAcquireParams::XResolution() {
    if (isWia()) {
        return m_wia.GetItemProperty(wia::kPropXResolution).value_or(m_xResolution).toDouble();
    }
    return m_xResolution;
}

void TIEAcquireParams::setXResolution(double dpi) {
    m_xResolution = dpi;
    if (isWia()) {
        m_wia.SetItemProperty(wia::kPropXResolution, truncToInt(dpi));
    }
}

double TIEAcquireParams::YResolution() {
    if (isWia()) {
        return m_wia.GetItemProperty(wia::kPropYResolution).value_or(m_yResolution).toDouble();
    }
    return m_yResolution;
}

void TIEAcquireParams::setYResolution(double dpi) {
    m_yResolution = dpi;
    if (isWia()) {
        m_wia.SetItemProperty(wia::kPropYResolution, truncToInt(dpi));
    }
}

void TIEAcquireParams::setContrast(double contrast) {
    m_contrast = contrast;
    if (isWia()) {
        m_wia.SetItemProperty(wia::kPropContrast, truncToInt(contrast));
    }
}

void TIEAcquireParams::updateSelect(std::int32_t set, std::int32_t clear) {
    const int select =
        m_wia.GetDeviceProperty(wia::kPropDocumentHandlingSelect).value_or(0).toInt();
    m_wia.SetDeviceProperty(wia::kPropDocumentHandlingSelect, (select & ~clear) | set);
}

bool TIEAcquireParams::FeederEnabled() {
    if (isWia()) {
        return m_wia.GetDeviceProperty(wia::kPropDocumentHandlingSelect).value_or(0).toInt() &
               wia::kFeeder;
    }
    return m_feederEnabled;
}

void TIEAcquireParams::setFeederEnabled(bool enabled) {
    m_feederEnabled = enabled;
    if (isWia()) {
        updateSelect(enabled ? wia::kFeeder : wia::kFlatbed,
                     enabled ? wia::kFlatbed : wia::kFeeder);
    }
}

void TIEAcquireParams::setAutoFeed(bool enabled) {
    m_autoFeed = enabled;
    if (isWia()) {
        updateSelect(enabled ? wia::kAutoAdvance : 0, enabled ? 0 : wia::kAutoAdvance);
    }
}

void TIEAcquireParams::setPixelType(TIEAcquirePixelType type) {
    m_pixelType = type;
    const std::optional<ColorProps> props = colorPropsOf(type);
    if (!isWia() || !props) {
        return;
    }
    m_wia.SetItemProperty(wia::kPropBitsPerChannel, props->bitsPerChannel);
    m_wia.SetItemProperty(wia::kPropChannelsPerPixel, props->channels);
    m_wia.SetItemProperty(wia::kPropCurrentIntent, props->intent);
    m_wia.SetItemProperty(wia::kPropDepth, props->depth);
}

void TIEAcquireParams::setDuplexEnabled(bool enabled) {
    m_duplexEnabled = enabled;
    if (isWia()) {
        updateSelect(enabled ? wia::kDuplex : 0, enabled ? 0 : wia::kDuplex);
    }
}

double TIEAcquireParams::AcquireFrame(int index) const {
    return index >= 0 && index < 4 ? m_frame[static_cast<size_t>(index)] : 0.0;
}

void TIEAcquireParams::setAcquireFrame(int index, double inches) {
    if (index < 0 || index > 3) {
        return;
    }
    m_frame[static_cast<size_t>(index)] = inches;
    if (!isWia()) {
        return;
    }
    // The resolutions as the device holds them now.
    const double xRes = m_wia.GetItemProperty(wia::kPropXResolution).value_or(0).toDouble();
    const double yRes = m_wia.GetItemProperty(wia::kPropYResolution).value_or(0).toDouble();
    auto bedPixels = [this](wia::PropId id, double dpi) {
        return std::trunc(m_wia.GetDeviceProperty(id).value_or(0).toDouble() / 1000.0 * dpi);
    };
    switch (index) {
    case 0:
        m_wia.SetItemProperty(wia::kPropXPosition, truncToInt(inches * xRes));
        break;
    case 1:
        m_wia.SetItemProperty(wia::kPropYPosition, truncToInt(inches * yRes));
        break;
    case 2: {
        const double left = m_wia.GetItemProperty(wia::kPropXPosition).value_or(0).toDouble();
        m_wia.SetItemProperty(wia::kPropXExtent, truncToInt(bedPixels(wia::kPropBedWidth, xRes) -
                                                            left - inches * xRes));
        break;
    }
    case 3: {
        const double top = m_wia.GetItemProperty(wia::kPropYPosition).value_or(0).toDouble();
        m_wia.SetItemProperty(wia::kPropYExtent, truncToInt(bedPixels(wia::kPropBedHeight, yRes) -
                                                            top - inches * yRes));
        break;
    }
    }
}

bool TIEAcquireParams::FeederLoaded() {
    return isWia() &&
           (m_wia.GetDeviceProperty(wia::kPropDocumentHandlingStatus).value_or(0).toInt() &
            wia::kFeedReady);
}

bool TIEAcquireParams::PaperDetectable() {
    return isWia() &&
           (m_wia.GetDeviceProperty(wia::kPropDocumentHandlingCapabilities).value_or(0).toInt() &
            wia::kPaperDetectable);
}

bool TIEAcquireParams::Acquire(const TIEMultiPageCallback& pageCallback,
                               const TIEProgressCallback& progress,
                               const std::atomic<bool>* stopNow) {
    if (m_inside) {
        return false;
    }
    m_inside = true;
    Aborting = false;
    m_lastError.clear();
    bool result = false;
    try {
        if (isWia()) {
            m_wia.MultiPageCallback = pageCallback;
            m_wia.OnProgress = progress;
            m_wia.StopAtPageEnd = &Aborting;
            m_wia.StopNow = stopNow;
            result = m_wia.Acquire(m_visibleDialog, m_duplexEnabled);
            if (!result) {
                m_lastError = deviceStatusText(m_wia.LastStatus());
            }
        }
    } catch (const std::exception& e) {
        m_lastError = QString::fromLocal8Bit(e.what());
        result = false;
    }
    m_wia.MultiPageCallback = nullptr;
    m_wia.OnProgress = nullptr;
    m_inside = false;
    return result;
}

QString TIEAcquireParams::LastErrorText() const {
    return isWia() ? m_lastError : QString::fromLocal8Bit(m_twain.LastErrorStr);
}

} // namespace scan
