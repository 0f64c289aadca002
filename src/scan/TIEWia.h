#pragma once

#include "platform/sane/WiaDevice.h"
#include "platform/sane/WiaDeviceManager.h"

#include <QImage>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace scan {

enum TIEWiaDeviceType { iewScanner, iewDigitalCamera, iewStreamingVideo };

/// One entry of the device list.
struct TIEWiaDeviceInfo {
    QString ID;
    QString Name;
    TIEWiaDeviceType DeviceType = iewScanner;
    QString DriverVersion;
    QString PortName;
    QString ServerName;
    QString Vendor;
};

/// Item kinds (a set of these bits in TIEWiaItem::ItemType).
enum TIEWiaItemType : std::uint32_t {
    witFree = 1u << 0,
    witImage = 1u << 1,
    witFile = 1u << 2,
    witFolder = 1u << 3,
    witRoot = 1u << 4,
    witAnalyze = 1u << 5,
    witAudio = 1u << 6,
    witDevice = 1u << 7,
    witDeleted = 1u << 8,
    witDisconnected = 1u << 9,
    witHPanorama = 1u << 10,
    witVPanorama = 1u << 11,
    witBurst = 1u << 12,
    witStorage = 1u << 13,
    witTransfer = 1u << 14,
    witGenerated = 1u << 15,
    witHasAttachments = 1u << 16,
    witVideo = 1u << 17,
    witTwainCapabilityPassThrough = 1u << 18,
    witRemoved = 1u << 19,
};

/// One node of the connected device's item tree.
struct TIEWiaItem {
    wia::ItemRef This;
    std::vector<TIEWiaItem> Children;
    std::uint32_t ItemType = 0;
};

enum TIEWiaEvent { ieeNone, ieeTreeUpdated, ieeItemCreated, ieeItemDeleted };
enum TIETransferFormat { ietfDefault, ietfBitmap, ietfJpeg, ietfRawBitmap };

/// A delivered page, on the user-interface thread: the bitmap and its resolution
/// (0 when unknown). An exception thrown here ends the acquisition with false.
using TIEMultiPageCallback = std::function<void(const QImage& bitmap, int dpiX, int dpiY)>;
/// Progress of the current page, 0..100, on the user-interface thread.
using TIEProgressCallback = std::function<void(int percent)>;

/// The session with image-acquisition devices: lists them, connects to one and reads
/// its item tree, reads and writes its properties, shows its dialog and runs the
/// banded transfer, handing every page to the multi-page callback.
///
/// Lives on the user-interface thread. Listing, connecting and the transfer run on a
/// worker thread while this thread keeps processing its events; pages and progress
/// come back as queued calls, so every page is handed over as soon as it is complete.
class TIEWia {
public:
    /// Without a device manager the service counts as absent: no devices, and every
    /// property access and transfer fails.
    explicit TIEWia(wia::DeviceManager* manager);
    ~TIEWia();

    int DevicesInfoCount();
    /// Entry `index` of the device list (read on first use).
    const TIEWiaDeviceInfo& DevicesInfo(int index);

    /// Connects to the device at `index` and reads its item tree; false when it
    /// cannot be opened. On success the connected handler is called.
    bool ConnectTo(int index);
    /// Called after a successful ConnectTo (the acquisition front makes WIA current).
    std::function<void()> OnConnected;

    /// The root of the connected device's item tree (empty when none is connected).
    const TIEWiaItem& Root() const { return m_root; }
    /// The image item: `item` when given, else the first witImage item depth-first.
    const TIEWiaItem* ImageItem(const TIEWiaItem* item = nullptr);

    /// Item properties (of the image item) and device properties (of the root).
    /// Reading or writing with no device connected first connects to entry 0.
    std::optional<QVariant> GetItemProperty(wia::PropId id, const TIEWiaItem* item = nullptr);
    bool SetItemProperty(wia::PropId id, const QVariant& value, const TIEWiaItem* item = nullptr);
    std::optional<QVariant> GetDeviceProperty(wia::PropId id);
    bool SetDeviceProperty(wia::PropId id, const QVariant& value);

    /// Shows the device's dialog; true when the user chose to scan (the root's
    /// children are then the items chosen). Otherwise the item tree is read again.
    bool ShowAcquireDialog(bool systemDialog);

    /// Transfers `item` (default: the image item): every sheet of the feeder in
    /// feeder mode, else one page. True when the transfer succeeded, or was stopped by
    /// the abort request after at least one page.
    bool Transfer(const TIEWiaItem* item, bool multiPage);

    /// The acquisition of the front: optional dialog, feeder set-up, transfer.
    bool Acquire(bool visibleDialog, bool duplexEnabled);

    /// Per-acquisition wiring (set by the front).
    TIEMultiPageCallback MultiPageCallback;
    TIEProgressCallback OnProgress;
    /// Stop request honoured at the next page boundary (the front's Aborting).
    const std::atomic<bool>* StopAtPageEnd = nullptr;
    /// Stop request honoured at once, within a page (the image component's own flag).
    const std::atomic<bool>* StopNow = nullptr;

    bool TakePicture = false;
    bool DeleteTakenPicture = false;
    /// When set, every received page buffer is also saved under this name plus
    /// ".bmp" (".raw" for the raw format).
    QString SaveTransferBufferAs;
    TIETransferFormat TransferFormat = ietfDefault;
    int CurrentIndex = 0;
    TIEWiaEvent LastEvent = ieeNone;

    /// What the device reported when the last transfer or dialog failed (Good when
    /// nothing failed).
    wia::DeviceStatus LastStatus() const { return m_lastStatus; }
    /// The connected device, or null (for the options dialog and diagnostics).
    wia::Device* Device() { return m_device.get(); }

private:
    void fillDevices();
    bool connect(int index);
    bool ensureConnected();
    void readTree();

    wia::DeviceManager* m_manager;
    bool m_devicesRead = false;
    std::vector<TIEWiaDeviceInfo> m_devices;
    std::unique_ptr<wia::Device> m_device;
    TIEWiaItem m_root;
    wia::DeviceStatus m_lastStatus = wia::DeviceStatus::Good;
};

} // namespace scan
