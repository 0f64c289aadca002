#include "OcravoMain.h"
#include "ParentWatch.h"
#include "TerminationSignals.h"
#include "ocr/OcrProtocol.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

constexpr char kHelpText[] =
    "usage: Ocravo64 Source=PAGES.tif Dest=OUT.pdf Info=INFO.txt PID=CALLER I=PROCESS\n"
    "                [Override=Yes] [PDFFORMAT=0]\n"
    "The OCR helper of Folionix: recognises the text of every page of a multi-page TIFF\n"
    "file and writes a PDF file with the page images and an invisible text layer. It\n"
    "shows a small progress window with a cancel button. LFolionix and 'folionix ocr'\n"
    "start it for each searchable PDF; it is not meant to be started by hand.\n"
    "Every parameter is one argument NAME=VALUE (names without regard to case):\n"
    "  Source=FILE     the page file (read, then deleted)\n"
    "  Dest=FILE       the searchable PDF to write\n"
    "  Info=FILE       the document properties, lines Author=, Creator=, Producer=,\n"
    "                  Subject=, Keywords=, Title= (read, then deleted)\n"
    "  PID=TEXT        the caller's identification; without the right one no job runs\n"
    "  I=NUMBER        the caller's process id; the job ends, writing nothing, when\n"
    "                  that process ends\n"
    "  Override=Yes    replace an existing PDF file\n"
    "  PDFFORMAT=N     the output kind (0: searchable PDF)\n"
    "Options:\n"
    "  -h, --help      show this help and end\n"
    "  -v, --version   show the version and end\n"
    "Environment:\n"
    "  FOLIONIX_OCR_LANGUAGES  recognition languages, Tesseract's names joined by '+'\n"
    "                          (default deu+eng)\n"
    "  FOLIONIX_OCR_PAGE_SEGMENTATION  Tesseract's page segmentation mode (default 3,\n"
    "                          automatic)\n"
    "  FOLIONIX_OCR_WORK_FOLDER  folder for the working files (default: the folder\n"
    "                          of Source)\n"
    "  OMP_THREAD_LIMIT        set to 1 when missing (the program starts itself again)\n"
    "Exit code 0 when the PDF file was written, 1 otherwise.\n";

/// "--help" and "--version" as the only argument: answered before the application
/// object exists, so they work without a display. The caller's job arguments are all
/// NAME=VALUE, so these never come from it.
bool answerInfoOption(int argc, char* argv[]) {
    if (argc != 2) {
        return false;
    }
    const char* option = argv[1];
    if (std::strcmp(option, "-h") == 0 || std::strcmp(option, "--help") == 0) {
        std::fputs(kHelpText, stdout);
        return true;
    }
    if (std::strcmp(option, "-v") == 0 || std::strcmp(option, "--version") == 0) {
        std::fputs("Ocravo64 " FOLIONIX_VERSION "\n", stdout);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    if (answerInfoOption(argc, argv)) {
        return EXIT_SUCCESS;
    }
    ensureThreadLimit(argv);
    QApplication app(argc, argv);
    ocr::TerminationSignals termination;
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    // The signal handler above is in place, so the parent's end cancels a job from
    // here on; a parent already gone means nobody waits for the job.
    if (!arguments.isEmpty() &&
        !ocr::watchParent(ocr::parseHelperArguments(arguments).job.callerPid)) {
        return ocr::kHelperFailed;
    }
    ocr::TOcrMain form(arguments);
    if (form.terminateAtOnce()) {
        return form.exitCode();
    }
    form.show();
    termination.closeOnSignal(&form);
    QApplication::exec();
    return form.exitCode();
}
