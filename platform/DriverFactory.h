#pragma once

// The scanner drivers of this platform, as the driver host (`folionix-scanner`) serves
// them. CMake chooses the implementation (FOLIONIX_SCAN_PLATFORM): "sane" builds
// platform/sane/. The TWAIN session is no platform driver: the host serves it on every
// platform (scan/host/TwainService), loading the DSM itself.

#include "scan/WiaDevice.h"

#include <memory>

namespace platform {

/// What the program that starts the host asks for on its command line.
struct DriverOptions {
    bool virtualScanners = false; ///< SANE's virtual "test" scanners beside the real ones
};

/// The image-acquisition devices of the platform's drivers.
std::unique_ptr<wia::DeviceManager> createDeviceManager(const DriverOptions& options);

/// Lets the drivers go (call once, before the host ends, with every device closed).
void shutdownDrivers();

} // namespace platform
