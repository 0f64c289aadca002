#include "OcravoMain.h"
#include "TerminationSignals.h"
#include "ocr/OcrProtocol.h"

#include <QApplication>

#include <cstdlib>

#ifdef __linux__
#include <unistd.h>
#endif

namespace {

/// Tesseract's OpenMP runtime reads its thread limit once, when it is loaded, and
/// Qt Core already pulls it in at process start (through libb2). So the limit must
/// be in the environment before the process starts: when the caller did not set it,
/// the program starts itself again with it. A value the caller chose is kept.
void ensureThreadLimit(char* argv[]) {
    if (std::getenv(ocr::kThreadLimitVariable)) {
        return;
    }
    setenv(ocr::kThreadLimitVariable, "1", 1);
#ifdef __linux__
    execv("/proc/self/exe", argv);
    // Not reached unless the new start failed; then go on, only slower.
#else
    (void)argv;
#endif
}

} // namespace

int main(int argc, char* argv[]) {
    ensureThreadLimit(argv);
    QApplication app(argc, argv);
    ocr::TerminationSignals termination;
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    ocr::TOcrMain form(arguments);
    if (form.terminateAtOnce()) {
        return form.exitCode();
    }
    form.show();
    termination.closeOnSignal(&form);
    QApplication::exec();
    return form.exitCode();
}
