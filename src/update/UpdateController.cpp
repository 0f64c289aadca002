#include "update/UpdateController.h"

#include "common/UiServices.h"
#include "update/VendorLinks.h"

#include <QUrl>

namespace update {

UpdateController::UpdateController(const gui::WindowContext& context, QObject* parent)
    : QObject(parent), m_context(context) {
    setObjectName(QStringLiteral("UpdateController"));
}

void UpdateController::CreateUpdateWindow() {}

bool UpdateController::RunSilentUpdateCheck() {
    return false;
}

void UpdateController::ShowUpdateWindowModal() {}

void UpdateController::acShowUpdateExecute() {}

void UpdateController::acShowInfoExecute() {
    m_context.ui.openDocument(QUrl(VendorLinks::homePage()));
}

void UpdateController::acYoutubeExecute() {
    m_context.ui.openDocument(QUrl(VendorLinks::tutorialChannel()));
}

void UpdateController::dxStatusBarPanels2Click() {
    m_context.ui.openDocument(QUrl(VendorLinks::homePage()));
}

} // namespace update
