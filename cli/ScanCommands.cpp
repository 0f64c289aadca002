#include "Commands.h"

#include <QTextStream>

namespace cli {

int runDevices(const QStringList&) {
    QTextStream(stderr) << "folionix devices: not available in this build\n";
    return kExitFailure;
}

int runScan(const QStringList&) {
    QTextStream(stderr) << "folionix scan: not available in this build\n";
    return kExitFailure;
}

} // namespace cli
