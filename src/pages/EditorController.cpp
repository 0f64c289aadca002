#include "pages/EditorController.h"

#include <QAction>
#include <QWidget>

namespace pages {

EditorController::EditorController(const gui::WindowContext& context, Parts parts, QObject* parent)
    : QObject(parent), m_context(context), m_parts(parts) {
    setObjectName(QStringLiteral("EditorController"));
}

QWidget* EditorController::CreateImageEditor(QWidget* parent) {
    return new QWidget(parent);
}

void EditorController::CreateDialogs() {}

bool EditorController::previewOpen() const {
    return false;
}

void EditorController::acEditImageExecute() {}

void EditorController::acBackExecute(int /*tag*/) {}

void EditorController::acPaintAbbrechenExecute() {}

void EditorController::acZoom100Execute() {}

void EditorController::acZoomFitExecute() {}

void EditorController::acUndoExecute() {}

void EditorController::acUndoUpdate() {
    if (m_parts.acUndo) {
        m_parts.acUndo->setEnabled(false);
    }
}

void EditorController::acCropExecute() {}

void EditorController::acGradationExecute() {}

void EditorController::acRotateDlgExecute() {}

void EditorController::acPreviewExecute() {}

} // namespace pages
