#include "Commands.h"

#include <QTextStream>

namespace cli {

int runScanRequest(const QStringList&) {
    QTextStream(stderr) << "folionix scan-request: not available in this build\n";
    return kExitFailure;
}

} // namespace cli
