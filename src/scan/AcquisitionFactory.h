#pragma once

#include "scan/AcquisitionSession.h"
#include "scan/TIETwainParams.h"

#include <functional>

namespace wia {
class DeviceManager;
}

namespace scan {

/// Makes the acquisition interfaces, one session per interface. The TWAIN session
/// keeps its parameters in `twain`, the parameter object of TIEAcquireParams.
using AcquisitionFactory = std::function<AcquisitionSessions(TIETwainParams& twain)>;

/// The acquisition interfaces of this platform, as chosen when the program is built
/// (CMake: FOLIONIX_SCAN_PLATFORM). "sane": the image-acquisition session, its devices
/// served by SANE in the scanner driver host. Neither the window nor the command line
/// make sessions of their own.
AcquisitionSessions createAcquisitionSessions(TIETwainParams& twain);

/// A factory giving one image-acquisition session over `manager`, which must outlive
/// the sessions (tests and tools that bring their own devices).
AcquisitionFactory sessionsOver(wia::DeviceManager& manager);

} // namespace scan
