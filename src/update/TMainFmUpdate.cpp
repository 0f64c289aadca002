// The main window's update check and the links to the vendor's web pages. Owned by
// the update subsystem.
#include "shell/TMainFm.h"

#include "update/VendorLinks.h"

#include <QDesktopServices>
#include <QUrl>

namespace shell {

void TMainFm::FormCreateUpdate() {}

void TMainFm::CreateUpdateWindow() {}

bool TMainFm::RunSilentUpdateCheck() {
    return false;
}

void TMainFm::ShowUpdateWindowModal() {}

void TMainFm::acShowUpdateExecute() {}

// An address that cannot be opened gives no message.
void TMainFm::acShowInfoExecute() {
    QDesktopServices::openUrl(QUrl(update::VendorLinks::homePage()));
}

void TMainFm::acYoutubeExecute() {
    QDesktopServices::openUrl(QUrl(update::VendorLinks::tutorialChannel()));
}

void TMainFm::dxStatusBarPanels2Click() {
    QDesktopServices::openUrl(QUrl(update::VendorLinks::homePage()));
}

} // namespace shell
