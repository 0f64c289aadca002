// The acquisition interfaces of a SANE platform (FOLIONIX_SCAN_PLATFORM "sane"): the
// TWAIN session and the image-acquisition session, both over the driver host, which
// runs the DSM (when the machine has one) and the SANE backends.

#include "scan/AcquisitionFactory.h"

#include "scan/HostConnection.h"
#include "scan/RemoteDevice.h"
#include "scan/TIEWia.h"
#include "scan/TwainAcquisition.h"

namespace scan {

AcquisitionSessions createAcquisitionSessions(TIETwainParams& twain) {
    // One device manager for the program: its devices live in the one driver host.
    static RemoteDeviceManager manager;
    AcquisitionSessions sessions;
    sessions.push_back(std::make_unique<TwainAcquisition>(twain, HostConnection::instance()));
    sessions.push_back(std::make_unique<TIEWia>(&manager));
    return sessions;
}

} // namespace scan
