// folionix-scanner: the scanner driver host. Started by the programs with one end of a
// private socket as descriptor 3; runs the platform's scanner drivers so that a
// driver's crash or hang never reaches the program's window or its pages.
//
//   folionix-scanner [--virtual-scanners]
//
// --virtual-scanners offers SANE's virtual "test" scanners beside the real ones, and
// the simulated TWAIN DSM's demo sources when the machine has no DSM of its own.

#include "platform/DriverFactory.h"
#include "scan/host/HostServer.h"

#include <cstring>
#include <fcntl.h>

int main(int argc, char** argv) {
    platform::DriverOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--virtual-scanners") == 0) {
            options.virtualScanners = true;
        }
    }
    constexpr int kSocketFd = 3;
    if (::fcntl(kSocketFd, F_GETFD) < 0) {
        return 2; // not started by a program of ours
    }
    // Drivers must not hand the socket on to programs they start.
    ::fcntl(kSocketFd, F_SETFD, FD_CLOEXEC);
    scan::host::HostServer server(kSocketFd, platform::createDeviceManager(options),
                                  options.virtualScanners);
    return server.run();
}
