#pragma once

#include "platform/sane/SaneInterface.h"
#include "platform/sane/SaneOptions.h"
#include "platform/sane/WiaTypes.h"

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
/// by numeric id and the banded transfer.
///
/// Item properties are checked when written and reach the SANE options when a
/// transfer starts; a write the device cannot take returns false and the property
/// keeps its value. Scan-area properties are pixels at the current resolution; the
/// area keeps its physical size when the resolution changes. The document-handling
/// selection reaches the device at once.
///
/// Threading: one thread at a time. The transfer may run on a worker thread while
/// nothing else touches the device.
class Device {
public:
    Device(std::unique_ptr<SaneHandle> handle, DeviceInfo info);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceInfo& info() const { return m_info; }
    ItemRef root() const { return m_root; }
    /// Builds the item tree again (the root with its image item).
    void readItemTree();

    /// A property of `item` (the root for device properties); empty when the item
    /// does not have it. Numbers come as int, the format as "{...}" text.
    std::optional<QVariant> readProperty(const Item& item, PropId id);
    bool writeProperty(const Item& item, PropId id, const QVariant& value);

    /// Runs the banded transfer of `item`: one page, or with the feeder selected and
    /// the multi-page media type every sheet up to the pages property (0: until the
    /// feeder is empty). Blocks until the transfer has ended.
    TransferResult bandedTransfer(const Item& item, const TransferInfo& info,
                                  DataCallback& callback);

    /// The device's own dialog. Ok: the user chose to scan with the settings made in
    /// it, and `chosen` holds the image item. The dialog is provided by the window
    /// (setDeviceDialogHandler); without one the call fails.
    enum class DialogResult { Ok, Cancelled, Failed };
    DialogResult deviceDialog(std::vector<ItemRef>& chosen);

    /// The SANE options, for the options dialog. After changing them call
    /// syncFromDevice().
    SaneOptions& options() { return *m_options; }
    /// Takes the item properties from the device's current options again.
    void syncFromDevice();

    /// Called after every property write with the id, the value and whether the
    /// device took it (a trace for diagnostics and tests).
    using WriteObserver = std::function<void(PropId, const QVariant&, bool accepted)>;
    void setWriteObserver(WriteObserver observer) { m_writeObserver = std::move(observer); }

private:
    struct ItemState;
    std::optional<QVariant> readDeviceProperty(PropId id);
    std::optional<QVariant> readItemProperty(PropId id);
    bool writeDeviceProperty(PropId id, const QVariant& value);
    bool writeItemProperty(PropId id, const QVariant& value);
    bool writeSelect(std::int32_t value);
    bool writeColor(int channels, int bitsPerChannel);
    bool writeResolution(PropId id, double dpi);
    bool writeFrame(PropId id, std::int64_t pixels);
    bool writeContrast(std::int32_t value);
    std::int32_t currentSelect();
    std::int32_t capabilities();
    void commitItemProperties();
    void commitColor();
    void commitResolution();
    void commitFrame();
    void commitContrast();

    std::unique_ptr<SaneHandle> m_handle;
    std::unique_ptr<SaneOptions> m_options;
    DeviceInfo m_info;
    ItemRef m_root;
    std::unique_ptr<ItemState> m_state;
    WriteObserver m_writeObserver;
};

/// Shows the options dialog for `device` on the user-interface thread and returns
/// whether the user chose to scan. Registered by the window; tests register their own.
using DeviceDialogHandler = std::function<Device::DialogResult(Device& device)>;
void setDeviceDialogHandler(DeviceDialogHandler handler);

} // namespace wia
