#include "shell/FolionixApplication.h"
#include "shell/StartUp.h"
#include "shell/TMainFm.h"

int main(int argc, char* argv[]) {
    shell::FolionixApplication app(argc, argv);
    shell::PrepareApplication();
    const auto mainFm = shell::CreateMainWindow();
    mainFm->show();
    return app.exec();
}
