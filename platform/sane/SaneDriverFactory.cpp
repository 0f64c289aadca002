// The driver host's drivers on a SANE platform (FOLIONIX_SCAN_PLATFORM "sane").

#include "platform/DriverFactory.h"

#include "platform/sane/SaneDeviceManager.h"

namespace platform {

std::unique_ptr<wia::DeviceManager> createDeviceManager(const DriverOptions& options) {
    return wia::createSaneDeviceManager(options.virtualScanners);
}

void shutdownDrivers() {
    wia::shutdownSaneLibrary();
}

} // namespace platform
