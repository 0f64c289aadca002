#include "Commands.h"

#include <QTextStream>

namespace cli {

int runTiff(const QStringList&) {
    QTextStream(stderr) << "folionix tiff: not available in this build\n";
    return kExitFailure;
}

} // namespace cli
