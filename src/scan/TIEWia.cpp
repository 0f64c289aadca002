/*
 * Runs image acquisition from scanners and cameras through a `wia` device layer. It lists devices
 * lazily and opens one with `select` or `ConnectTo`, then mirrors that device's item tree into
 * `TIEWiaItem` nodes. Item properties are read and written on the first image item and device
 * properties on the root; panel values map onto these properties. `acquire` installs the page,
 * progress and stop-at-page-end callbacks and runs `Acquire` and then `Transfer`, whose banded
 * data a `PageCollector` decodes on the worker thread and posts page by page to the user-interface
 * thread. `cancel` can raise the shared atomic stop level at any time, and the collector checks it
 * on every band.
 */
#include "scan/TIEWia.h"

#include "common/TaskRunner.h"
#include "scan/MemoryBitmap.h"
#include "scan/PaperSizes.h"
#include "scan/ScanStatusText.h"

#include <QFile>

#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>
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

// Maps layer flags to session item kinds by OR-ing the kind of every set flag. `kItemFree` is left
// out of the bitwise test and maps to `witFree` only when the flags equal it exactly.
std::uint32_t itemTypeOf(std::uint32_t layerFlags) {
    std::uint32_t type = layerFlags == wia::kItemFree ? std::uint32_t(witFree) : 0u;
    for (const auto& [flag, kind] : kItemFlags) {
        if (flag != wia::kItemFree && (layerFlags & flag)) {
            type |= kind;
        }
    }
    return type;
}

// Copies a layer item and all of its descendants, depth first, keeping each layer reference in
// `This` so later property calls reach the device item.
TIEWiaItem convertItem(const wia::ItemRef& item) {
    TIEWiaItem out;
    out.This = item;
    out.ItemType = itemTypeOf(item->type);
    for (const wia::ItemRef& child : item->children) {
        out.Children.push_back(convertItem(child));
    }
    return out;
}

// Pre-order search that returns the item itself when it has the image kind, else the first image
// found among its children in order; nullptr when no node in the subtree is an image.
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

// Only the upper 16 bits select the type: for example 0x20001 >> 16 = 2 gives a camera, 3 gives
// streaming video, and every other value falls to scanner.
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

// The return after the switch is reached only for a value outside the three enumerators.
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
    // `depth` is bitsPerChannel times channels, for example 8 × 3 = 24 for full colour.
    int bitsPerChannel, channels, intent, depth;
};
// Unknown pixel types give nullopt, so `setPixelType` returns false without writing any property.
std::optional<ColorProps> colorPropsOf(int type) {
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

// Truncates toward zero, so 299.9 becomes 299 and -1.7 becomes -1, not -2.
int truncToInt(double value) {
    return static_cast<int>(std::trunc(value));
}

/// How much of a page of unknown length must arrive before its progress is reported
/// again.
constexpr std::int64_t kProgressBytesStep = std::int64_t(1) << 20;

/// Collects the bands of each page on the transfer's thread, decodes complete pages
/// there and hands them to the user-interface thread. At most kMaxWaitingSheets
/// decoded sheets wait for that thread: before the next sheet is decoded the transfer
/// waits until one has been taken, so the device waits too.
class PageCollector : public wia::DataCallback {
public:
    // Holds a reference to the session, so the collector must not outlive it. `setTask` must be
    // called before the first band, because page delivery and progress both post through `m_task`.
    explicit PageCollector(TIEWia& session) : m_session(session) {}

    /// Where sheets and progress go: the user-interface thread, through the task that
    /// runs the transfer.
    void setTask(common::TaskContext* task) { m_task = task; }

    // Handles one message, reports progress, then returns whether the transfer may go on.
    // Returning false ends the transfer: after a decode failure, a refused wait, a failed
    // user-interface callback or a stop request.
    bool BandedDataCallback(wia::CallbackMessage message, int percent, std::int64_t offset,
                            const char* data, std::int64_t length) override {
        switch (message) {
        case wia::CallbackMessage::DataHeader:
            // Each header replaces the decoder. The decoder is told whether the data is a BMP file
            // or a memory bitmap.
            m_header = wia::DataHeader::fromBytes(QByteArray(data, static_cast<qsizetype>(length)));
            m_decoder = std::make_unique<MemoryBitmapDecoder>(m_header.format == wia::format::kBmp);
            break;
        case wia::CallbackMessage::Data:
            // Back-pressure is applied only on the first band of a sheet, while the decoder still
            // holds nothing. A sheet that has started is never held back in the middle.
            if (m_decoder && !m_decoder->hasData() && !waitForRoom()) {
                return false;
            }
            if (m_decoder) {
                m_decoder->append(data, length);
            }
            // Raw bytes are kept only when a save path is set, so ordinary transfers do not hold a
            // second copy.
            if (!m_session.SaveTransferBufferAs.isEmpty()) {
                m_raw.append(data, static_cast<qsizetype>(length));
            }
            // `offset` becomes the end of this band, for example 0 + 65536 = 65536. That value is
            // passed to `reportProgress` as the byte count.
            offset += length;
            break;
        case wia::CallbackMessage::NewPage:
            // A page is delivered only if bands arrived since the last one, so a NewPage with no
            // data delivers nothing.
            if (m_decoder && m_decoder->hasData() && !deliverPage()) {
                return false;
            }
            break;
        case wia::CallbackMessage::Termination:
            // Data not ended by NewPage belongs to a sheet the device did not finish
            // (a failure, a cancel, a driver that crashed): it is no page.
            if (m_decoder && m_decoder->hasData()) {
                // The finished result is discarded, so the partial sheet never reaches the
                // callback.
                m_decoder->finish();
            }
            break;
        case wia::CallbackMessage::Status:
            break;
        }
        // Runs for every message, Status included, so percent changes without data are still
        // shown.
        reportProgress(percent, offset);
        return goOn(message);
    }

    // Also called from `waitForRoom` with `m_mutex` held. A callback failure on the user-interface
    // side turns into a cancel even when no stop was requested.
    wia::StopRequest pollStop() override {
        switch (m_session.stopLevel()) {
        case StopLevel::Now:
            return wia::StopRequest::Cancel;
        case StopLevel::Abandon:
            return wia::StopRequest::Abandon;
        default:
            return m_uiFailed ? wia::StopRequest::Cancel : wia::StopRequest::None;
        }
    }

    /// Called on the user-interface thread when a sheet has been taken.
    void sheetTaken() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_waiting;
        }
        m_room.notify_all();
    }

    bool failed() const { return m_decodeFailed || m_uiFailed; }
    bool decodeFailed() const { return m_decodeFailed; }
    bool stoppedOnRequest() const { return m_stoppedOnRequest; }
    int delivered() const { return m_delivered; }
    QString uiError() const { return m_uiError; }

private:
    /// Waits until fewer than kMaxWaitingSheets decoded sheets wait for the
    /// user-interface thread; false when the acquisition is asked to stop meanwhile.
    bool waitForRoom() {
        // `m_waiting` is read only under `m_mutex`, which pairs with `sheetTaken` on the other
        // thread.
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_waiting >= kMaxWaitingSheets) {
            if (pollStop() != wia::StopRequest::None) {
                return false;
            }
            // Woken by sheetTaken(); the time limit only lets a stop be seen.
            m_room.wait_for(lock, std::chrono::milliseconds(50));
        }
        return true;
    }

    // The raw bytes are saved before decoding, so the file is written even if decoding then fails.
    // A null image marks a decode failure and stops the transfer.
    bool deliverPage() {
        saveBuffer();
        DecodedPage page = m_decoder->finish();
        if (page.image.isNull()) {
            m_decodeFailed = true;
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The sheet is counted before it is posted, so the next sheet's `waitForRoom` cannot
            // run ahead of it.
            ++m_waiting;
        }
        ++m_delivered;
        // Runs on the user-interface thread and captures `this`. An exception from the callback is
        // stored and skips all later callbacks, but each later sheet is still counted down so the
        // transfer thread is not blocked.
        m_task->post([this, page = std::move(page)]() mutable {
            if (!m_uiFailed && m_session.MultiPageCallback) {
                try {
                    m_session.MultiPageCallback(page.image, page.dpiX, page.dpiY);
                } catch (const std::exception& e) {
                    m_uiError = QString::fromLocal8Bit(e.what());
                    m_uiFailed = true;
                }
            }
            page = {}; // the sheet's pixels go before more may come
            sheetTaken();
        });
        return true;
    }

    // Each sheet opens the same file with Truncate and rewrites it. If the open fails the bytes
    // are dropped silently, but `m_raw` is still cleared for the next sheet.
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

    // An unchanged percent is skipped. When the percent is negative (unknown length), a report is
    // made again once the byte count grows by `kProgressBytesStep`: after -1 at 0 bytes, 524288
    // bytes is skipped and 1048576 is reported.
    void reportProgress(int percent, std::int64_t bytes) {
        if (!m_session.OnProgress) {
            return;
        }
        if (percent == m_lastPercent &&
            (percent >= 0 || bytes < m_lastBytes + kProgressBytesStep)) {
            return;
        }
        m_lastPercent = percent;
        m_lastBytes = bytes;
        const ScanProgress progress{percent, bytes};
        m_task->post([this, progress] { m_session.OnProgress(progress); });
    }

    // A stop at `Now` or above, or a user-interface failure, ends the transfer at any message. A
    // page-end stop acts only at NewPage, after `deliverPage` has handed over that sheet.
    bool goOn(wia::CallbackMessage message) {
        if (m_uiFailed || m_session.stopLevel() >= StopLevel::Now) {
            return false;
        }
        const bool atPageEnd = m_session.stopLevel() == StopLevel::AtPageEnd ||
                               (m_session.StopAtPageEnd && m_session.StopAtPageEnd->load());
        if (message == wia::CallbackMessage::NewPage && atPageEnd) {
            m_stoppedOnRequest = true;
            return false;
        }
        return true;
    }

    TIEWia& m_session;
    common::TaskContext* m_task = nullptr;
    wia::DataHeader m_header;
    std::unique_ptr<MemoryBitmapDecoder> m_decoder;
    QByteArray m_raw; ///< the page's bytes, kept only to save them (SaveTransferBufferAs)
    // Starts at -2, so the first callback is reported unless the device itself sends -2.
    int m_lastPercent = -2;
    std::int64_t m_lastBytes = 0;
    bool m_decodeFailed = false;
    bool m_stoppedOnRequest = false;
    int m_delivered = 0;
    std::mutex m_mutex;
    std::condition_variable m_room;
    int m_waiting = 0; ///< decoded sheets not yet taken by the user-interface thread
    // Atomic because it is written on the user-interface thread and read by `pollStop` and `goOn`
    // on the transfer thread.
    std::atomic<bool> m_uiFailed{false};
    QString m_uiError; // written on the user-interface thread, read there after the transfer
};

} // namespace

// A null manager is allowed; the device list then stays empty and every index is out of range.
TIEWia::TIEWia(wia::DeviceManager* manager) : m_manager(manager) {}

TIEWia::~TIEWia() = default;

// Reads the device list only once, through a blocking task. `m_devicesRead` is set only after the
// list has been read, so a call that throws is retried next time. `m_devices` and `m_sources` are
// filled together, so an index means the same device in both.
void TIEWia::fillDevices() {
    if (m_devicesRead || !m_manager) {
        return;
    }
    std::vector<wia::DeviceInfo> infos;
    common::runBlockingOrThrow([&](common::TaskContext&) { infos = m_manager->devices(); });
    for (const wia::DeviceInfo& info : infos) {
        m_devices.push_back({info.ID, info.Name, deviceTypeOf(info.DeviceType), info.DriverVersion,
                             info.PortName, info.ServerName, info.Vendor, info.Model});
        m_sources.push_back({info.Name, info.ID, info.Vendor, info.Model,
                             acquireTypeOf(deviceTypeOf(info.DeviceType))});
    }
    m_devicesRead = true;
}

int TIEWia::DevicesInfoCount() {
    fillDevices();
    return static_cast<int>(m_devices.size());
}

// An out-of-range index returns a static default entry instead of throwing, so callers must not
// write through or depend on it.
const TIEWiaDeviceInfo& TIEWia::DevicesInfo(int index) {
    fillDevices();
    static const TIEWiaDeviceInfo kNone;
    return index >= 0 && index < DevicesInfoCount() ? m_devices[static_cast<size_t>(index)] : kNone;
}

const std::vector<AcquireSourceEntry>& TIEWia::sources() {
    fillDevices();
    return m_sources;
}

// Returns and stores the status. Indexes outside the device list fail with NotConnected before any
// device is opened.
ScanStatus TIEWia::select(int location) {
    if (location < 0 || location >= DevicesInfoCount()) {
        m_lastStatus = ScanStatus::NotConnected;
        return m_lastStatus;
    }
    // The new device opens before the old one is let go: when it fails, the old one
    // stays connected and current, and no other device is opened in its place.
    const QString id = m_devices[static_cast<size_t>(location)].ID;
    ScanStatus status = ScanStatus::Good;
    std::unique_ptr<wia::Device> opened;
    common::runBlockingOrThrow(
        [&](common::TaskContext&) { opened = m_manager->createDevice(id, &status); });
    if (!opened) {
        // `createDevice` may return null while leaving the status Good; that case is reported as
        // NotConnected.
        m_lastStatus = status == ScanStatus::Good ? ScanStatus::NotConnected : status;
        return m_lastStatus;
    }
    // The old device is released inside a blocking task, in the same way as it was created.
    common::runBlockingOrThrow([&](common::TaskContext&) { m_device.reset(); });
    m_device = std::move(opened);
    CurrentIndex = location;
    // Taking a picture is on for every device type except a digital camera.
    TakePicture = m_devices[static_cast<size_t>(location)].DeviceType != iewDigitalCamera;
    // The item tree is rebuilt for the new device, so any `TIEWiaItem` pointer from the previous
    // tree no longer points into `m_root`.
    readTree();
    m_lastStatus = ScanStatus::Good;
    return m_lastStatus;
}

bool TIEWia::ConnectTo(int index) {
    return select(index) == ScanStatus::Good;
}

// For the connected device the options are reloaded and described. For any other device a
// temporary one is opened inside a blocking task and destroyed there. If it fails to open, an
// empty string is returned and its status is ignored.
QString TIEWia::sourceDetails(int location) {
    if (location < 0 || location >= DevicesInfoCount()) {
        return {};
    }
    if (m_device && location == CurrentIndex) {
        m_device->options().reload();
        return wia::describeDevice(m_device->info(), m_device->options());
    }
    const QString id = m_devices[static_cast<size_t>(location)].ID;
    QString details;
    ScanStatus status = ScanStatus::Good;
    common::runBlockingOrThrow([&](common::TaskContext&) {
        const std::unique_ptr<wia::Device> device = m_manager->createDevice(id, &status);
        if (device) {
            details = wia::describeDevice(device->info(), device->options());
        }
    });
    return details;
}

bool TIEWia::ensureConnected() {
    return m_device != nullptr;
}

// Replaces `m_root` entirely, so item pointers obtained earlier must not be used after a call.
void TIEWia::readTree() {
    m_root = m_device ? convertItem(m_device->root()) : TIEWiaItem{};
}

// Passing null means the first image item in the current tree.
const TIEWiaItem* TIEWia::ImageItem(const TIEWiaItem* item) {
    return item ? item : findImage(m_root);
}

// Returns nullopt when no device is connected or the tree has no image item.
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
    // Device properties are read and written on the root item.
    return m_device->readProperty(*m_root.This, id);
}

bool TIEWia::SetDeviceProperty(wia::PropId id, const QVariant& value) {
    return ensureConnected() && m_device->writeProperty(*m_root.This, id, value);
}

// The argument is ignored. On Ok with items, only the root's children are replaced, so
// `m_root.This` still reaches the device for device properties. Any other outcome re-reads the
// full tree and records Cancelled or Unsupported, the latter also for Ok with no items.
bool TIEWia::ShowAcquireDialog(bool) {
    if (!ensureConnected()) {
        m_lastStatus = ScanStatus::NotConnected;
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
    m_lastStatus = result == wia::Device::DialogResult::Cancelled ? ScanStatus::Cancelled
                                                                  : ScanStatus::Unsupported;
    return false;
}

// Multi-page callback media is tried only when `multiPage` is set. The single callback media is
// written when that write fails or is not tried, and its own result is ignored.
bool TIEWia::Transfer(const TIEWiaItem* item, bool multiPage) {
    if (!ensureConnected()) {
        m_lastStatus = ScanStatus::NotConnected;
        return false;
    }
    const TIEWiaItem* image = ImageItem(item);
    if (!image) {
        m_lastStatus = ScanStatus::Invalid;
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
    // Only JPEG is requested as JPEG; every other format asks for a memory bitmap, and the value
    // is written as a braced UUID string.
    const QUuid format = TransferFormat == ietfJpeg ? wia::format::kJpeg : wia::format::kMemoryBmp;
    SetItemProperty(wia::kPropFormat, format.toString(QUuid::WithBraces), image);

    PageCollector collector(*this);
    wia::TransferResult result;
    const wia::ItemRef target = image->This;
    wia::TransferInfo info;
    info.stallLimitMs = int(StallLimit.count());
    // The collector gets the worker's task context before the transfer starts, because page
    // delivery and progress both post through it.
    common::runBlockingOrThrow([&](common::TaskContext& task) {
        collector.setTask(&task);
        result = m_device->bandedTransfer(*target, info, collector);
    });

    // A callback exception is rethrown here, on the caller's side, only after the transfer has
    // ended. The status is set to Cancelled first.
    if (!collector.uiError().isEmpty()) {
        m_lastStatus = ScanStatus::Cancelled;
        throw std::runtime_error(collector.uiError().toStdString());
    }
    if (collector.decodeFailed()) {
        m_lastStatus = ScanStatus::UnsupportedFormat;
        return false;
    }
    // A cancelled result still counts as success when a stop was asked and at least one sheet was
    // delivered. For example, a page-end stop after sheet 2 gives Cancelled with 2 delivered, and
    // the call returns true.
    const bool stopAsked = collector.stoppedOnRequest() || stopLevel() != StopLevel::None;
    if (result.status == ScanStatus::Good ||
        (result.status == ScanStatus::Cancelled && stopAsked && collector.delivered() > 0)) {
        return true;
    }
    m_lastStatus = result.status;
    return false;
}

// The status is reset first, so an error left by an earlier call does not remain.
bool TIEWia::Acquire(bool visibleDialog, bool duplexEnabled) {
    m_lastStatus = ScanStatus::Good;
    if (!ensureConnected()) {
        m_lastStatus = ScanStatus::NotConnected;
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
    // Read again after any dialog, so the source chosen there decides between feeder and flatbed.
    const int select = GetDeviceProperty(wia::kPropDocumentHandlingSelect).value_or(0).toInt();
    const bool feeder = (select & wia::kFeeder) != 0;
    // With the feeder, the feeder bit (plus duplex when asked) replaces the whole selection and
    // the page count is written as 0. The flatbed path leaves the selection alone and transfers a
    // single page.
    if (feeder) {
        SetDeviceProperty(wia::kPropDocumentHandlingSelect,
                          duplexEnabled ? wia::kFeeder | wia::kDuplex : int(wia::kFeeder));
        SetDeviceProperty(wia::kPropPages, 0);
    }
    return Transfer(nullptr, feeder);
}

// Installs the callbacks only for the length of the call and clears them on the normal and the
// throwing path alike, so no callback stays attached. The stop level is reset first, so a `cancel`
// made before this call has no effect.
bool TIEWia::acquire(const AcquireCallbacks& callbacks) {
    MultiPageCallback = callbacks.page;
    OnProgress = callbacks.progress;
    StopAtPageEnd = callbacks.stopAtPageEnd;
    m_stop = StopLevel::None;
    bool result = false;
    try {
        result = Acquire(m_visibleDialog, m_duplexEnabled);
    } catch (...) {
        MultiPageCallback = nullptr;
        OnProgress = nullptr;
        StopAtPageEnd = nullptr;
        throw;
    }
    MultiPageCallback = nullptr;
    OnProgress = nullptr;
    StopAtPageEnd = nullptr;
    return result;
}

// The level only ever rises: the compare-exchange loop retries until it stores a higher level or
// finds one already set. For example, `Now` replaces `AtPageEnd`, but `AtPageEnd` leaves `Now` in
// place.
void TIEWia::cancel(StopLevel level) {
    StopLevel current = m_stop.load();
    while (level > current && !m_stop.compare_exchange_weak(current, level)) {
    }
}

QString TIEWia::lastErrorText() const {
    return deviceStatusText(m_lastStatus);
}

// Null when no device is open.
wia::DeviceOptions* TIEWia::deviceOptions() {
    return m_device ? &m_device->options() : nullptr;
}

// ---- Panel values -----------------------------------------------------------------

void TIEWia::updateSelect(std::int32_t set, std::int32_t clear) {
    // Clears first, then sets, and a missing property counts as 0. For example, select 0b101 with
    // clear 0b001 and set 0b010 gives 0b110. The results of both calls are ignored.
    const int select = GetDeviceProperty(wia::kPropDocumentHandlingSelect).value_or(0).toInt();
    SetDeviceProperty(wia::kPropDocumentHandlingSelect, (select & ~clear) | set);
}

// Four properties are written in a fixed order, and only the depth write's result is returned.
bool TIEWia::setPixelType(int type) {
    const std::optional<ColorProps> props = colorPropsOf(type);
    if (!props) {
        return false;
    }
    SetItemProperty(wia::kPropBitsPerChannel, props->bitsPerChannel);
    SetItemProperty(wia::kPropChannelsPerPixel, props->channels);
    SetItemProperty(wia::kPropCurrentIntent, props->intent);
    return SetItemProperty(wia::kPropDepth, props->depth);
}

// Indexes 0 and 1 convert left and top inches to pixels. Indexes 2 and 3 treat the inches as a
// distance from the bed's right or bottom edge: bed 8500 / 1000 × 300 dpi = 2550 pixels, left 0
// and 0.5 inch give an extent of 2550 − 0 − 150 = 2400. Extents read the position as it is now, so
// left and top must be set before right and bottom.
bool TIEWia::setFrame(int index, double inches) {
    // The resolutions as the device holds them now.
    const double xRes = GetItemProperty(wia::kPropXResolution).value_or(0).toDouble();
    const double yRes = GetItemProperty(wia::kPropYResolution).value_or(0).toDouble();
    auto bedPixels = [this](wia::PropId id, double dpi) {
        return std::trunc(GetDeviceProperty(id).value_or(0).toDouble() / 1000.0 * dpi);
    };
    switch (index) {
    case 0:
        return SetItemProperty(wia::kPropXPosition, truncToInt(inches * xRes));
    case 1:
        return SetItemProperty(wia::kPropYPosition, truncToInt(inches * yRes));
    case 2: {
        const double left = GetItemProperty(wia::kPropXPosition).value_or(0).toDouble();
        return SetItemProperty(wia::kPropXExtent, truncToInt(bedPixels(wia::kPropBedWidth, xRes) -
                                                             left - inches * xRes));
    }
    case 3: {
        const double top = GetItemProperty(wia::kPropYPosition).value_or(0).toDouble();
        return SetItemProperty(wia::kPropYExtent, truncToInt(bedPixels(wia::kPropBedHeight, yRes) -
                                                             top - inches * yRes));
    }
    default:
        return false;
    }
}

void TIEWia::applyPaperSize(int index) {
    // The frame mapping takes right and bottom as distances from the bed's right and
    // bottom edges in whole pixels of the bed. These distances make it give exactly
    // the paper's size in pixels at the resolution of this scan, clipped to the bed
    // (half a pixel keeps the truncation in the mapping from losing one).
    const QSizeF paper = paperInches(index);
    // With a bed of 2550 pixels, 300 dpi and 8 inches of paper, the extent is 2400 and the
    // distance (2550 − 2400 − 0.5) / 300. In `setFrame` that gives 2550 − 149.5 = 2400.5,
    // truncated to 2400. The 1e-6 keeps a product such as 2399.9999 from dropping to 2399, and a
    // zero dpi gives a distance of 0.
    auto distance = [this](wia::PropId bedId, double dpi, double inches) {
        const double bed =
            std::trunc(GetDeviceProperty(bedId).value_or(0).toDouble() / 1000.0 * dpi);
        const double extent = std::min(bed, std::trunc(inches * dpi + 1e-6));
        return dpi > 0 ? (bed - extent - 0.5) / dpi : 0.0;
    };
    const double xRes = GetItemProperty(wia::kPropXResolution).value_or(0).toDouble();
    const double yRes = GetItemProperty(wia::kPropYResolution).value_or(0).toDouble();
    // Left and top are zeroed first because the extent calculations in `setFrame` read the
    // positions back.
    setFrame(0, 0);
    setFrame(1, 0);
    setFrame(2, distance(wia::kPropBedWidth, xRes, paper.width()));
    setFrame(3, distance(wia::kPropBedHeight, yRes, paper.height()));
}

// Returns whether the value was taken. The selection updates cannot report failure, so they return
// true.
bool TIEWia::setValue(PanelValue which, const QVariant& value) {
    switch (which) {
    case PanelValue::VisibleDialog:
        m_visibleDialog = value.toBool();
        return true;
    case PanelValue::XResolution:
        return SetItemProperty(wia::kPropXResolution, truncToInt(value.toDouble()));
    case PanelValue::YResolution:
        return SetItemProperty(wia::kPropYResolution, truncToInt(value.toDouble()));
    case PanelValue::Contrast:
        return SetItemProperty(wia::kPropContrast, truncToInt(value.toDouble()));
    case PanelValue::FeederEnabled:
        updateSelect(value.toBool() ? wia::kFeeder : wia::kFlatbed,
                     value.toBool() ? wia::kFlatbed : wia::kFeeder);
        return true;
    case PanelValue::AutoFeed:
        updateSelect(value.toBool() ? wia::kAutoAdvance : 0,
                     value.toBool() ? 0 : wia::kAutoAdvance);
        return true;
    case PanelValue::PixelType:
        return setPixelType(value.toInt());
    case PanelValue::DuplexEnabled:
        m_duplexEnabled = value.toBool();
        updateSelect(m_duplexEnabled ? wia::kDuplex : 0, m_duplexEnabled ? 0 : wia::kDuplex);
        return true;
    case PanelValue::AcquireFrameEnabled:
        return true; // the frame is written at once; this switch has no effect here
    case PanelValue::FrameLeft:
    case PanelValue::FrameTop:
    case PanelValue::FrameRight:
    case PanelValue::FrameBottom:
        // Relies on FrameLeft, FrameTop, FrameRight and FrameBottom being consecutive in that
        // order, which maps them to indexes 0 to 3.
        return setFrame(int(which) - int(PanelValue::FrameLeft), value.toDouble());
    case PanelValue::PaperSize:
        applyPaperSize(value.toInt());
        return true;
    // These are read-only states of the device, so writing them is refused.
    case PanelValue::FeederLoaded:
    case PanelValue::PaperDetectable:
        return false;
    }
    return false;
}

// Returns nullopt when the value is not supported or cannot be read. FeederLoaded and
// PaperDetectable instead treat a missing property as 0, so they read as false.
std::optional<QVariant> TIEWia::value(PanelValue which) {
    switch (which) {
    case PanelValue::VisibleDialog:
        return m_visibleDialog;
    case PanelValue::XResolution:
        return GetItemProperty(wia::kPropXResolution);
    case PanelValue::YResolution:
        return GetItemProperty(wia::kPropYResolution);
    case PanelValue::Contrast:
        return GetItemProperty(wia::kPropContrast);
    case PanelValue::FeederEnabled:
        if (const auto select = GetDeviceProperty(wia::kPropDocumentHandlingSelect)) {
            return (select->toInt() & wia::kFeeder) != 0;
        }
        return std::nullopt;
    case PanelValue::DuplexEnabled:
        return m_duplexEnabled;
    case PanelValue::FeederLoaded:
        return (GetDeviceProperty(wia::kPropDocumentHandlingStatus).value_or(0).toInt() &
                wia::kFeedReady) != 0;
    case PanelValue::PaperDetectable:
        return (GetDeviceProperty(wia::kPropDocumentHandlingCapabilities).value_or(0).toInt() &
                wia::kPaperDetectable) != 0;
    default:
        return std::nullopt;
    }
}

} // namespace scan
