#pragma once

#include "platform/sane/internal/SaneInterface.h"
#include "scan/WiaDevice.h"

#include <memory>
#include <vector>

namespace wia::internal {

/// The device manager over a SANE library: lists its devices and opens them as
/// image-acquisition devices (SaneDevice).
class SaneDeviceManager : public DeviceManager {
public:
    /// Over the process's libsane by default; tests pass a stand-in.
    explicit SaneDeviceManager(SaneBackend& backend = nativeSaneBackend());

    std::vector<DeviceInfo> devices() override;
    std::unique_ptr<Device> createDevice(const QString& id,
                                         scan::ScanStatus* status = nullptr) override;

private:
    SaneBackend& m_backend;
    std::vector<SaneDeviceEntry> m_entries;
};

} // namespace wia::internal
