#include "shell/StartUp.h"

#include "common/ClientRoutines.h"
#include "pages/EditorController.h"
#include "pages/PagesController.h"
#include "shell/FolionixStyle.h"
#include "shell/Localizer.h"
#include "shell/TMainFm.h"

#include <QApplication>
#include <QTimer>

namespace shell {

void PrepareApplication() {
    QApplication::setApplicationName(QStringLiteral("Tarnholts Folionix light"));
    // Fusion stands in for the "Windows10" window style; the skins colour it.
    QApplication::setStyle(new FolionixStyle);
    QApplication::setFont(TMainFm::DesignFont());
    Localizer::setLanguage(Localizer::kGerman);
    // Cache folders of instances that ended without cleaning up (a crash, a kill) go,
    // except those holding pages to recover.
    common::RemoveEndedInstanceFolders();
}

std::unique_ptr<TMainFm> CreateMainWindow() {
    auto window = std::make_unique<TMainFm>();
    window->EditorCtl().CreateDialogs();
    return window;
}

void OpenFilesAtStart(TMainFm& window, const QStringList& files) {
    if (files.isEmpty()) {
        return;
    }
    QTimer::singleShot(0, &window, [&window, files] { window.PagesCtl().loadFiles(files); });
}

} // namespace shell
