/*
 * Starts the program: help and version are answered before any application object exists, an
 * unknown option ends with exit code 2, and otherwise the window is shown, start files are queued
 * and the event loop runs.
 */
#include "shell/FolionixApplication.h"
#include "shell/StartArguments.h"
#include "shell/StartUp.h"
#include "shell/TMainFm.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    if (const auto exitCode = shell::answerInfoOptions(argc, argv)) {
        return *exitCode;
    }
    shell::FolionixApplication app(argc, argv);
    const shell::StartArguments start =
        shell::parseStartArguments(QCoreApplication::arguments().mid(1));
    if (start.action == shell::StartArguments::Action::UsageError) {
        std::fprintf(stderr, "LFolionix: %s\n%s", qPrintable(start.error),
                     qPrintable(shell::startHelpText()));
        return 2;
    }
    shell::PrepareApplication();
    const auto mainFm = shell::CreateMainWindow();
    mainFm->show();
    // The loading is queued with a zero timer, so the files load only once the event loop below is
    // running.
    shell::OpenFilesAtStart(*mainFm, start.files);
    return app.exec();
}
