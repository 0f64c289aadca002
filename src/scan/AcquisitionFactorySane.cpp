// The acquisition interfaces of a SANE platform (FOLIONIX_SCAN_PLATFORM "sane"): the
// image-acquisition session over the driver host, which runs the SANE backends. There
// is no TWAIN session on this platform yet; the TWAIN parameters are only stored.

#include "scan/AcquisitionFactory.h"

#include "scan/RemoteDevice.h"
#include "scan/TIEWia.h"

namespace scan {

AcquisitionSessions createAcquisitionSessions(TIETwainParams&) {
    // One device manager for the program: its devices live in the one driver host.
    static RemoteDeviceManager manager;
    AcquisitionSessions sessions;
    sessions.push_back(std::make_unique<TIEWia>(&manager));
    return sessions;
}

} // namespace scan
