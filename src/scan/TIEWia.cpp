#include "scan/TIEWia.h"

#include "scan/MemoryBitmap.h"
#include "scan/internal/OffThread.h"

#include <QFile>
#include <QObject>

#include <array>
#include <utility>

namespace scan {

namespace {

/// Layer item flags and the session's item kinds, in the same order.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 20> kItemFlags{{
    {wia::kItemImage, witImage},
    {wia::kItemFile, witFile},
    {wia::kItemFolder, witFolder},
    {wia::kItemRoot, witRoot},
    {wia::kItemAnalyze, witAnalyze},
    {wia::kItemAudio, witAudio},
    {wia::kItemDevice, witDevice},
    {wia::kItemDeleted, witDeleted},
    {wia::kItemDisconnected, witDisconnected},
    {wia::kItemHPanorama, witHPanorama},
    {wia::kItemVPanorama, witVPanorama},
    {wia::kItemBurst, witBurst},
    {wia::kItemStorage, witStorage},
    {wia::kItemTransfer, witTransfer},
    {wia::kItemGenerated, witGenerated},
    {wia::kItemHasAttachments, witHasAttachments},
    {wia::kItemVideo, witVideo},
    {wia::kItemTwainCapabilityPassThrough, witTwainCapabilityPassThrough},
    {wia::kItemRemoved, witRemoved},
    {wia::kItemFree, witFree},
}};

std::uint32_t itemTypeOf(std::uint32_t layerFlags) {
    std::uint32_t type = layerFlags == wia::kItemFree ? std::uint32_t(witFree) : 0u;
    for (const auto& [flag, kind] : kItemFlags) {
        if (flag != wia::kItemFree && (layerFlags & flag)) {
            type |= kind;
        }
    }
    return type;
}

TIEWiaItem convertItem(const wia::ItemRef& item) {
    TIEWiaItem out;
    out.This = item;
    out.ItemType = itemTypeOf(item->type);
    for (const wia::ItemRef& child : item->children) {
        out.Children.push_back(convertItem(child));
    }
    return out;
}

const TIEWiaItem* findImage(const TIEWiaItem& item) {
    if (item.ItemType & witImage) {
        return &item;
    }
    for (const TIEWiaItem& child : item.Children) {
        if (const TIEWiaItem* found = findImage(child)) {
            return found;
        }
    }
    return nullptr;
}

TIEWiaDeviceType deviceTypeOf(std::int32_t value) {
    switch (value >> 16) {
    case 2:
        return iewDigitalCamera;
    case 3:
        return iewStreamingVideo;
    default:
        return iewScanner;
    }
}

/// Collects the bands of each page on the transfer's thread, decodes complete pages
/// there and hands them to the user-interface thread.
class PageCollector : public wia::DataCallback {
public:
    PageCollector(QObject* uiContext, TIEWia& session) : m_context(uiContext), m_session(session) {}

    bool BandedDataCallback(wia::CallbackMessage message, int percent, std::int64_t,
                            const char* data, std::int64_t length) override {
        switch (message) {
        case wia::CallbackMessage::DataHeader:
            m_header = wia::DataHeader::fromBytes(QByteArray(data, static_cast<qsizetype>(length)));
            m_decoder = std::make_unique<MemoryBitmapDecoder>(m_header.format == wia::format::kBmp);
            break;
        case wia::CallbackMessage::Data:
            if (m_decoder) {
                m_decoder->append(data, length);
            }
            if (!m_session.SaveTransferBufferAs.isEmpty()) {
                m_raw.append(data, static_cast<qsizetype>(length));
            }
            break;
        case wia::CallbackMessage::NewPage:
        case wia::CallbackMessage::Termination:
            if (m_decoder && m_decoder->hasData() && !deliverPage()) {
                return false;
            }
            break;
        case wia::CallbackMessage::Status:
            break;
        }
        reportProgress(percent);
        return goOn(message);
    }

    bool failed() const { return m_decodeFailed || m_uiFailed; }
    bool decodeFailed() const { return m_decodeFailed; }
    bool stoppedOnRequest() const { return m_stoppedOnRequest; }
    QString uiError() const { return m_uiError; }

private:
    bool deliverPage() {
        saveBuffer();
        DecodedPage page = m_decoder->finish();
        if (page.image.isNull()) {
            m_decodeFailed = true;
            return false;
        }
        QMetaObject::invokeMethod(
            m_context,
            [this, page = std::move(page)] {
                if (m_uiFailed || !m_session.MultiPageCallback) {
                    return;
                }
                try {
                    m_session.MultiPageCallback(page.image, page.dpiX, page.dpiY);
                } catch (const std::exception& e) {
                    m_uiError = QString::fromLocal8Bit(e.what());
                    m_uiFailed = true;
                }
            },
            Qt::QueuedConnection);
        return true;
    }

    void saveBuffer() {
        if (m_session.SaveTransferBufferAs.isEmpty()) {
            return;
        }
        const QString extension =
            m_header.format == wia::format::kBmp ? QStringLiteral(".bmp") : QStringLiteral(".raw");
        QFile file(m_session.SaveTransferBufferAs + extension);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(m_raw);
        }
        m_raw.clear();
    }

    void reportProgress(int percent) {
        if (percent == m_lastPercent || !m_session.OnProgress) {
            return;
        }
        m_lastPercent = percent;
        QMetaObject::invokeMethod(
            m_context, [this, percent] { m_session.OnProgress(percent); }, Qt::QueuedConnection);
    }

    bool goOn(wia::CallbackMessage message) {
        if (m_uiFailed || (m_session.StopNow && m_session.StopNow->load())) {
            return false;
        }
        if (message == wia::CallbackMessage::NewPage && m_session.StopAtPageEnd &&
            m_session.StopAtPageEnd->load()) {
            m_stoppedOnRequest = true;
            return false;
        }
        return true;
    }

    QObject* m_context;
    TIEWia& m_session;
    wia::DataHeader m_header;
    std::unique_ptr<MemoryBitmapDecoder> m_decoder;
    QByteArray m_raw; ///< the page's bytes, kept only to save them (SaveTransferBufferAs)
    int m_lastPercent = -1;
    bool m_decodeFailed = false;
    bool m_stoppedOnRequest = false;
    std::atomic<bool> m_uiFailed{false};
    QString m_uiError; // written on the user-interface thread, read there after the transfer
};

} // namespace

TIEWia::TIEWia(wia::DeviceManager* manager) : m_manager(manager) {}

TIEWia::~TIEWia() = default;

void TIEWia::fillDevices() {
    if (m_devicesRead || !m_manager) {
        return;
    }
    std::vector<wia::DeviceInfo> infos;
    internal::runOffThread([&] { infos = m_manager->devices(); });
    for (const wia::DeviceInfo& info : infos) {
        m_devices.push_back({info.ID, info.Name, deviceTypeOf(info.DeviceType), info.DriverVersion,
                             info.PortName, info.ServerName, info.Vendor});
    }
    m_devicesRead = true;
}

int TIEWia::DevicesInfoCount() {
    fillDevices();
    return static_cast<int>(m_devices.size());
}

const TIEWiaDeviceInfo& TIEWia::DevicesInfo(int index) {
    fillDevices();
    static const TIEWiaDeviceInfo kNone;
    return index >= 0 && index < DevicesInfoCount() ? m_devices[static_cast<size_t>(index)] : kNone;
}

bool TIEWia::connect(int index) {
    m_device.reset();
    m_root = {};
    CurrentIndex = index;
    if (index < 0 || index >= DevicesInfoCount()) {
        return false;
    }
    const QString id = m_devices[static_cast<size_t>(index)].ID;
    wia::DeviceStatus status = wia::DeviceStatus::Good;
    internal::runOffThread([&] { m_device = m_manager->createDevice(id, &status); });
    if (!m_device) {
        m_lastStatus = status == wia::DeviceStatus::Good ? wia::DeviceStatus::NotConnected : status;
        return false;
    }
    TakePicture = m_devices[static_cast<size_t>(index)].DeviceType != iewDigitalCamera;
    readTree();
    return true;
}

bool TIEWia::ConnectTo(int index) {
    if (!connect(index)) {
        return false;
    }
    if (OnConnected) {
        OnConnected();
    }
    return true;
}

bool TIEWia::ensureConnected() {
    return m_device || connect(0);
}

void TIEWia::readTree() {
    m_root = m_device ? convertItem(m_device->root()) : TIEWiaItem{};
}

const TIEWiaItem* TIEWia::ImageItem(const TIEWiaItem* item) {
    return item ? item : findImage(m_root);
}

std::optional<QVariant> TIEWia::GetItemProperty(wia::PropId id, const TIEWiaItem* item) {
    if (!ensureConnected()) {
        return std::nullopt;
    }
    const TIEWiaItem* image = ImageItem(item);
    return image ? m_device->readProperty(*image->This, id) : std::nullopt;
}

bool TIEWia::SetItemProperty(wia::PropId id, const QVariant& value, const TIEWiaItem* item) {
    if (!ensureConnected()) {
        return false;
    }
    const TIEWiaItem* image = ImageItem(item);
    return image && m_device->writeProperty(*image->This, id, value);
}

std::optional<QVariant> TIEWia::GetDeviceProperty(wia::PropId id) {
    if (!ensureConnected()) {
        return std::nullopt;
    }
    return m_device->readProperty(*m_root.This, id);
}

bool TIEWia::SetDeviceProperty(wia::PropId id, const QVariant& value) {
    return ensureConnected() && m_device->writeProperty(*m_root.This, id, value);
}

bool TIEWia::ShowAcquireDialog(bool) {
    if (!ensureConnected()) {
        return false;
    }
    std::vector<wia::ItemRef> chosen;
    const wia::Device::DialogResult result = m_device->deviceDialog(chosen);
    if (result == wia::Device::DialogResult::Ok && !chosen.empty()) {
        m_root.Children.clear();
        for (const wia::ItemRef& item : chosen) {
            m_root.Children.push_back(convertItem(item));
        }
        return true;
    }
    m_device->readItemTree();
    readTree();
    m_lastStatus = result == wia::Device::DialogResult::Cancelled ? wia::DeviceStatus::Cancelled
                                                                  : wia::DeviceStatus::Unsupported;
    return false;
}

bool TIEWia::Transfer(const TIEWiaItem* item, bool multiPage) {
    if (!ensureConnected()) {
        m_lastStatus = wia::DeviceStatus::NotConnected;
        return false;
    }
    const TIEWiaItem* image = ImageItem(item);
    if (!image) {
        m_lastStatus = wia::DeviceStatus::Invalid;
        return false;
    }
    if (!multiPage || !SetItemProperty(wia::kPropMediaType, wia::kMediaMultiPageCallback, image)) {
        SetItemProperty(wia::kPropMediaType, wia::kMediaCallback, image);
    }
    if (TakePicture && DevicesInfo(CurrentIndex).DeviceType != iewScanner) {
        // Scanners get no take-picture command; the SANE layer offers none for other
        // devices either, so only the event state is reset.
        LastEvent = ieeNone;
    }
    const QUuid format = TransferFormat == ietfJpeg ? wia::format::kJpeg : wia::format::kMemoryBmp;
    SetItemProperty(wia::kPropFormat, format.toString(QUuid::WithBraces), image);

    QObject context;
    PageCollector collector(&context, *this);
    wia::TransferResult result;
    const wia::ItemRef target = image->This;
    internal::runOffThread([&] { result = m_device->bandedTransfer(*target, {}, collector); });

    if (collector.failed()) {
        m_lastStatus = collector.decodeFailed() ? wia::DeviceStatus::UnsupportedFormat
                                                : wia::DeviceStatus::Cancelled;
        if (!collector.uiError().isEmpty()) {
            throw std::runtime_error(collector.uiError().toStdString());
        }
        return false;
    }
    if (result.status == wia::DeviceStatus::Good ||
        (result.status == wia::DeviceStatus::Cancelled && collector.stoppedOnRequest() &&
         result.pages > 0)) {
        return true;
    }
    m_lastStatus = result.status;
    return false;
}

bool TIEWia::Acquire(bool visibleDialog, bool duplexEnabled) {
    m_lastStatus = wia::DeviceStatus::Good;
    if (!ensureConnected()) {
        m_lastStatus = wia::DeviceStatus::NotConnected;
        return false;
    }
    if (visibleDialog) {
        if (!ShowAcquireDialog(true)) {
            return false;
        }
        // The source chosen in the dialog decides between one and both sides.
        duplexEnabled =
            GetDeviceProperty(wia::kPropDocumentHandlingSelect).value_or(0).toInt() & wia::kDuplex;
    }
    const int select = GetDeviceProperty(wia::kPropDocumentHandlingSelect).value_or(0).toInt();
    const bool feeder = (select & wia::kFeeder) != 0;
    if (feeder) {
        SetDeviceProperty(wia::kPropDocumentHandlingSelect,
                          duplexEnabled ? wia::kFeeder | wia::kDuplex : int(wia::kFeeder));
        SetDeviceProperty(wia::kPropPages, 0);
    }
    return Transfer(nullptr, feeder);
}

} // namespace scan
