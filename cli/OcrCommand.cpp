#include "Commands.h"

#include <QTextStream>

namespace cli {

int runOcr(const QStringList&) {
    QTextStream(stderr) << "folionix ocr: not available in this build\n";
    return kExitFailure;
}

} // namespace cli
