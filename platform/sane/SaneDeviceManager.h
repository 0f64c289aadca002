#pragma once

// The image-acquisition layer over SANE, as the driver host uses it. Nothing of SANE
// shows here; the implementation is under internal/.

#include "scan/WiaDevice.h"

#include <memory>

namespace wia {

/// The devices of the process's SANE library. `virtualScanners` asks for SANE's
/// virtual "test" scanners beside the machine's own (see SaneConfig.h); it takes
/// effect when the library is first used.
std::unique_ptr<DeviceManager> createSaneDeviceManager(bool virtualScanners);

/// Shuts the SANE library down (devices still open are closed by it). Call once,
/// before the process ends, while it is still whole.
void shutdownSaneLibrary();

} // namespace wia
