/*
 * Returns a factory that ignores the TWAIN parameters and makes a single image-acquisition session
 * over the referenced device manager.
 */
#include "scan/AcquisitionFactory.h"

#include "scan/TIEWia.h"

namespace scan {

AcquisitionFactory sessionsOver(wia::DeviceManager& manager) {
    return [&manager](TIETwainParams&) {
        AcquisitionSessions sessions;
        sessions.push_back(std::make_unique<TIEWia>(&manager));
        return sessions;
    };
}

} // namespace scan
