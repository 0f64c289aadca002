#pragma once

#include "platform/sane/internal/SaneInterface.h"
#include "platform/sane/internal/SaneModel.h"
#include "platform/sane/internal/SaneOptionList.h"
#include "platform/sane/internal/SaneOptions.h"
#include "scan/WiaDevice.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace wia::internal {

/// A SANE device as an image-acquisition device: the item properties are kept in
/// the device's own terms (millimetres, dots per inch) and reach the SANE options
/// when a transfer starts; the transfer reads SANE frames and hands them on as
/// memory-bitmap bands (PageReader).
///
/// Threading: one thread at a time; cancel() from any thread while a transfer runs.
class SaneDevice : public Device {
public:
    SaneDevice(std::unique_ptr<SaneHandle> handle, DeviceInfo info);
    ~SaneDevice() override;

    const DeviceInfo& info() const override { return m_info; }
    ItemRef root() const override { return m_root; }
    void readItemTree() override;
    std::optional<QVariant> readProperty(const Item& item, PropId id) override;
    TransferResult bandedTransfer(const Item& item, const TransferInfo& info,
                                  DataCallback& callback) override;
    void cancel() override;
    DeviceOptions& options() override { return m_optionList; }
    void syncFromDevice() override;
    void commitItemProperties() override;

    /// The SANE options themselves (tests and the layer's own use).
    SaneOptions& saneOptions() { return *m_options; }

    struct ItemState;

protected:
    bool doWriteProperty(const Item& item, PropId id, const QVariant& value) override;

private:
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
    void commitColor();
    void commitResolution();
    void commitFrame();
    void commitContrast();
    bool idle(std::chrono::milliseconds wait);
    /// The resolution the device's option holds now.
    double currentDpi(bool vertical);
    /// The scan area's geometry at the current resolution.
    std::optional<BedGeometry> bed();

    std::unique_ptr<SaneHandle> m_handle;
    std::unique_ptr<SaneOptions> m_options;
    SaneOptionList m_optionList;
    DeviceInfo m_info;
    ItemRef m_root;
    std::unique_ptr<ItemState> m_state;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_transferring{false};
    std::mutex m_cancelMutex;
    std::condition_variable m_cancelChanged;
};

} // namespace wia::internal
