#pragma once

#include "scan/DeviceOptions.h"
#include "scan/WiaTypes.h"

#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace wia {

/// One node of a device's item tree.
struct Item {
    std::uint32_t type = kItemFree; ///< ItemFlag bits
    QString name;
    std::vector<std::shared_ptr<Item>> children;
};
using ItemRef = std::shared_ptr<Item>;

/// A connected device: its item tree (the root item, which carries the device
/// properties, and one image item, which carries the scan settings), its properties
/// by numeric id, its own options and the banded transfer.
///
/// Item properties are checked when written and reach the driver when a transfer
/// starts (or the device's dialog opens); a write the device cannot take returns
/// false and the property keeps its value. Scan-area properties are pixels at the
/// current resolution; the area keeps its physical size when the resolution changes.
/// The document-handling selection reaches the device at once.
///
/// Implemented over SANE in the driver host (platform/sane/) and, in the programs, by
/// the host's client (scan/RemoteDevice.h), which gives the same answers.
///
/// Threading: one thread at a time; cancel() from any thread.
class Device {
public:
    virtual ~Device() = default;

    virtual const DeviceInfo& info() const = 0;
    virtual ItemRef root() const = 0;
    /// Builds the item tree again (the root with its image item).
    virtual void readItemTree() = 0;

    /// A property of `item` (the root for device properties); empty when the item
    /// does not have it. Numbers come as int, the format as "{...}" text.
    virtual std::optional<QVariant> readProperty(const Item& item, PropId id) = 0;
    /// Writes a property; false when the device refuses the value. The write
    /// observer hears of every write.
    bool writeProperty(const Item& item, PropId id, const QVariant& value);

    /// Runs the banded transfer of `item`: one page, or with the feeder selected and
    /// the multi-page media type every sheet up to the pages property (0: until the
    /// feeder is empty). Blocks until the transfer has ended; the callback is called
    /// on this thread.
    virtual TransferResult bandedTransfer(const Item& item, const TransferInfo& info,
                                          DataCallback& callback) = 0;
    /// Asks a running transfer to stop the page in progress (SANE allows its cancel
    /// from a second thread to break a blocking read). Any thread.
    virtual void cancel() = 0;

    /// The device's own options, for the options dialog and reports. After changing
    /// them call syncFromDevice().
    virtual DeviceOptions& options() = 0;
    /// Takes the item properties from the device's current options again.
    virtual void syncFromDevice() = 0;
    /// Hands the item properties written so far to the device's options.
    virtual void commitItemProperties() = 0;

    /// The device's own dialog: the item properties reach the options first, then the
    /// dialog handler (setDeviceDialogHandler) shows them. Ok: the user chose to scan
    /// with the settings made in it, and `chosen` holds the image item. Without a
    /// handler the call fails.
    enum class DialogResult { Ok, Cancelled, Failed };
    DialogResult deviceDialog(std::vector<ItemRef>& chosen);

    /// Called after every property write with the id, the value and whether the
    /// device took it (a trace for diagnostics and tests).
    using WriteObserver = std::function<void(PropId, const QVariant&, bool accepted)>;
    void setWriteObserver(WriteObserver observer) { m_writeObserver = std::move(observer); }

protected:
    virtual bool doWriteProperty(const Item& item, PropId id, const QVariant& value) = 0;

private:
    WriteObserver m_writeObserver;
};

/// The device manager: lists the devices and connects to one.
///
/// Listing and connecting can take seconds with real drivers (USB and network
/// probing); callers on the user-interface thread run them on a worker thread.
class DeviceManager {
public:
    virtual ~DeviceManager() = default;

    /// The devices of this machine in the order the driver lists them. A device whose
    /// entry cannot be read is left out.
    virtual std::vector<DeviceInfo> devices() = 0;

    /// Opens the device with this ID; null when it cannot be opened (`status` tells
    /// why). Devices opened before stay open.
    virtual std::unique_ptr<Device> createDevice(const QString& id,
                                                 scan::ScanStatus* status = nullptr) = 0;
};

/// The display name of a device: vendor, model and device ID in parentheses, as in
/// "Noname frontend-tester (test:0)". The ID keeps two identical scanners apart.
QString displayName(const QString& vendor, const QString& model, const QString& id);

/// Vendor and model of a display name (the text before a trailing " (ID)"), for
/// finding a device again whose ID has changed (a scanner plugged in again gets new
/// USB numbers).
QString vendorAndModel(const QString& displayName);

/// Shows the options dialog for `device` on the user-interface thread and returns
/// whether the user chose to scan. Registered by the window; tests register their own.
using DeviceDialogHandler = std::function<Device::DialogResult(Device& device)>;
void setDeviceDialogHandler(DeviceDialogHandler handler);

} // namespace wia
