#include "shell/FolionixApplication.h"
#include "shell/FolionixStyle.h"
#include "shell/Localizer.h"
#include "shell/TMainFm.h"

int main(int argc, char* argv[]) {
    shell::FolionixApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnholts Folionix light"));
    // Fusion stands in for the "Windows10" window style; the skins colour it.
    QApplication::setStyle(new shell::FolionixStyle);
    QApplication::setFont(shell::TMainFm::DesignFont());
    shell::Localizer::setLanguage(shell::Localizer::kGerman);

    shell::TMainFm mainFm;
    mainFm.CreateDialogs();
    mainFm.show();
    return app.exec();
}
