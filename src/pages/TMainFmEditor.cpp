// The main window's image-editor handlers and the hidden dialogs (curves, free
// rotation, preview). Owned by the page-list subsystem.
#include "shell/TMainFm.h"

#include <QAction>
#include <QWidget>

namespace shell {

QWidget* TMainFm::CreateImageEditor(QWidget* parent) {
    return new QWidget(parent);
}

void TMainFm::FormCreateEditor() {}

void TMainFm::CreateDialogs() {}

void TMainFm::acEditImageExecute() {}

void TMainFm::acBackExecute(int /*tag*/) {}

void TMainFm::acPaintAbbrechenExecute() {}

void TMainFm::acZoom100Execute() {}

void TMainFm::acZoomFitExecute() {}

void TMainFm::acUndoExecute() {}

void TMainFm::acUndoUpdate() {
    acUndo->setEnabled(false);
}

void TMainFm::acCropExecute() {}

void TMainFm::acGradationExecute() {}

void TMainFm::acRotateDlgExecute() {}

void TMainFm::acPreviewExecute() {}

} // namespace shell
