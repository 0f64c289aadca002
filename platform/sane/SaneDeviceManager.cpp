/*
 * Records the virtual-scanner request first, so libsane's later first initialisation sees it
 * before building its configuration.
 */
#include "platform/sane/SaneDeviceManager.h"

#include "platform/sane/internal/SaneDeviceManager.h"

namespace wia {

std::unique_ptr<DeviceManager> createSaneDeviceManager(bool virtualScanners) {
    internal::requestVirtualScanners(virtualScanners);
    return std::make_unique<internal::SaneDeviceManager>();
}

void shutdownSaneLibrary() {
    internal::shutdownSane();
}

} // namespace wia
