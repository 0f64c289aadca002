#include "Commands.h"

#include <QTextStream>

namespace cli {

int runPdf(const QStringList&) {
    QTextStream(stderr) << "folionix pdf: not available in this build\n";
    return kExitFailure;
}

} // namespace cli
