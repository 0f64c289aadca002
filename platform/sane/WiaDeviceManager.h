#pragma once

#include "platform/sane/SaneInterface.h"
#include "platform/sane/WiaDevice.h"
#include "platform/sane/WiaTypes.h"

#include <memory>
#include <vector>

namespace wia {

/// The device manager: lists the devices and connects to one.
///
/// Listing and connecting can take seconds with real backends (USB and network
/// probing); callers on the user-interface thread run them on a worker thread.
class DeviceManager {
public:
    /// Over the process's libsane by default; tests pass a stand-in.
    explicit DeviceManager(SaneBackend& backend = nativeSaneBackend());

    /// The devices of this machine in the order the library lists them. A device
    /// whose entry cannot be read is left out.
    std::vector<DeviceInfo> devices();

    /// Opens the device with this ID; null when it cannot be opened (`status` tells why).
    std::unique_ptr<Device> createDevice(const QString& id, DeviceStatus* status = nullptr);

    /// The display name of a SANE device: vendor, model and device name.
    static QString displayName(const SaneDeviceEntry& entry);

private:
    SaneBackend& m_backend;
    std::vector<SaneDeviceEntry> m_entries;
};

} // namespace wia
