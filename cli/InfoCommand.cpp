#include "Commands.h"

#include <QTextStream>

namespace cli {

int runInfo(const QStringList&) {
    QTextStream(stderr) << "folionix info: not available in this build\n";
    return kExitFailure;
}

} // namespace cli
