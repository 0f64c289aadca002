#pragma once

#include "scan/AcquisitionSession.h"
#include "scan/WiaDevice.h"

#include <QImage>
#include <QString>
#include <QVariant>

#include <atomic>
#include <chrono>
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
    QString Model;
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

/// Decoded sheets that may wait for the user-interface thread at once; while that many
/// wait, the transfer waits too, and so does the device (through the driver host's
/// connection), so memory does not grow with the number of sheets.
constexpr int kMaxWaitingSheets = 2;

/// The session with image-acquisition devices: lists them, connects to one and reads
/// its item tree, reads and writes its properties, shows its dialog and runs the
/// banded transfer, handing every page to the multi-page callback. As an
/// AcquisitionSession it serves the sources of the API ieaWIA.
///
/// Lives on the user-interface thread. Listing, connecting and the transfer run on a
/// worker thread while this thread keeps processing its events; pages and progress
/// come back as queued calls, so every page is handed over as soon as it is complete.
class TIEWia : public AcquisitionSession {
public:
    /// Without a device manager the service counts as absent: no devices, and every
    /// property access and transfer fails.
    explicit TIEWia(wia::DeviceManager* manager);
    ~TIEWia() override;

    int DevicesInfoCount();
    /// Entry `index` of the device list (read on first use).
    const TIEWiaDeviceInfo& DevicesInfo(int index);

    /// Connects to the device at `index` and reads its item tree; false when it
    /// cannot be opened. The device connected before is closed only after the new one
    /// has opened, so on failure it stays connected.
    bool ConnectTo(int index);

    /// The root of the connected device's item tree (empty when none is connected).
    const TIEWiaItem& Root() const { return m_root; }
    /// The image item: `item` when given, else the first witImage item depth-first.
    const TIEWiaItem* ImageItem(const TIEWiaItem* item = nullptr);

    /// Item properties (of the image item) and device properties (of the root). With
    /// no device connected they fail; no other device is opened in its place.
    std::optional<QVariant> GetItemProperty(wia::PropId id, const TIEWiaItem* item = nullptr);
    bool SetItemProperty(wia::PropId id, const QVariant& value, const TIEWiaItem* item = nullptr);
    std::optional<QVariant> GetDeviceProperty(wia::PropId id);
    bool SetDeviceProperty(wia::PropId id, const QVariant& value);

    /// Shows the device's dialog; true when the user chose to scan (the root's
    /// children are then the items chosen). Otherwise the item tree is read again.
    bool ShowAcquireDialog(bool systemDialog);

    /// Transfers `item` (default: the image item): every sheet of the feeder in
    /// feeder mode, else one page. True when the transfer succeeded, or was stopped on
    /// request after at least one page.
    bool Transfer(const TIEWiaItem* item, bool multiPage);

    /// The acquisition of the front: optional dialog, feeder set-up, transfer.
    bool Acquire(bool visibleDialog, bool duplexEnabled);

    /// Per-acquisition wiring (set by acquire()).
    TIEMultiPageCallback MultiPageCallback;
    TIEProgressCallback OnProgress;
    /// Stop request honoured at the next page boundary (the front's Aborting).
    const std::atomic<bool>* StopAtPageEnd = nullptr;

    bool TakePicture = false;
    bool DeleteTakenPicture = false;
    /// When set, every received page buffer is also saved under this name plus
    /// ".bmp" (".raw" for the raw format).
    QString SaveTransferBufferAs;
    TIETransferFormat TransferFormat = ietfDefault;
    /// How long a device may deliver nothing during a transfer before it counts as
    /// hung ("Der Scanner antwortet nicht mehr.").
    std::chrono::milliseconds StallLimit{60000};
    int CurrentIndex = 0;
    TIEWiaEvent LastEvent = ieeNone;

    /// What the device reported when the last transfer, dialog or connection failed
    /// (Good when nothing failed).
    ScanStatus LastStatus() const { return m_lastStatus; }
    /// The connected device, or null (for the options dialog and diagnostics).
    wia::Device* Device() { return m_device.get(); }

    // AcquisitionSession
    TIEAcquireApi api() const override { return ieaWIA; }
    const std::vector<AcquireSourceEntry>& sources() override;
    ScanStatus select(int location) override;
    int selected() const override { return m_device ? CurrentIndex : -1; }
    QString sourceDetails(int location) override;
    bool setValue(PanelValue which, const QVariant& value) override;
    std::optional<QVariant> value(PanelValue which) override;
    bool acquire(const AcquireCallbacks& callbacks) override;
    void cancel(StopLevel level) override;
    ScanStatus lastStatus() const override { return m_lastStatus; }
    QString lastErrorText() const override;
    wia::DeviceOptions* deviceOptions() override;

    /// The stop level asked for during the running acquisition (any thread).
    StopLevel stopLevel() const { return m_stop.load(); }

private:
    void fillDevices();
    bool ensureConnected();
    void readTree();
    void updateSelect(std::int32_t set, std::int32_t clear);
    bool setPixelType(int type);
    bool setFrame(int index, double inches);
    void applyPaperSize(int index);

    wia::DeviceManager* m_manager;
    bool m_devicesRead = false;
    std::vector<TIEWiaDeviceInfo> m_devices;
    std::vector<AcquireSourceEntry> m_sources;
    std::unique_ptr<wia::Device> m_device;
    TIEWiaItem m_root;
    ScanStatus m_lastStatus = ScanStatus::Good;
    bool m_visibleDialog = false;
    bool m_duplexEnabled = false;
    std::atomic<StopLevel> m_stop{StopLevel::None};
};

} // namespace scan
