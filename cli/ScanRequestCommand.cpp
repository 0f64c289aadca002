/*
 * Implements the scan-request command: it prints help on --help or -h, refuses any other argument,
 * then asks common::SendScanRequest to reach the running program and turns the result into an exit
 * code.
 */
#include "Commands.h"

#include "common/ScanRequestServer.h"

#include <QTextStream>

namespace cli {

int runScanRequest(const QStringList& args) {
    QTextStream err(stderr);
    // Help is checked before the argument count, so "--help" given together with other arguments
    // still prints the help and succeeds.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        QTextStream(stdout)
            << "usage: folionix scan-request\n"
               "Asks the running Folionix of this user to start a scan, as if its scan\n"
               "button were pressed. Folionix ignores the request while it is busy, while\n"
               "the image editor is open or while no scanner is selected.\n"
               "Exit code 0: the request was delivered; 1: no running Folionix.\n";
        return kExitOk;
    }
    if (!args.isEmpty()) {
        err << "folionix scan-request: takes no arguments\n";
        return kExitUsage;
    }
    if (common::SendScanRequest() != common::ScanRequestResult::Sent) {
        err << "folionix scan-request: no running Folionix found\n";
        return kExitFailure;
    }
    QTextStream(stdout) << "scan request sent\n";
    return kExitOk;
}

} // namespace cli
