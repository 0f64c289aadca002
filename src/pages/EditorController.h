#pragma once

#include "gui/WindowContext.h"

#include <QObject>

class QAction;
class QWidget;

namespace pages {

/// The image page of the main window: the editor `ImageEnView1`, its actions and the
/// hidden dialogs (curves, free rotation, preview). Owned by the window; runs on the
/// user-interface thread. A write-back of an edited page into the list runs as a job of
/// kind `gui::JobKind::Edit`.
class EditorController : public QObject {
    Q_OBJECT
public:
    struct Parts {
        QAction* acUndo = nullptr;
    };

    EditorController(const gui::WindowContext& context, Parts parts, QObject* parent = nullptr);

    /// The editor widget `ImageEnView1`.
    static QWidget* CreateImageEditor(QWidget* parent);
    /// The hidden dialogs made once at start (curves, rotate, preview).
    void CreateDialogs();
    /// True while the preview window is shown.
    bool previewOpen() const;

    void acEditImageExecute();
    /// tag 1 (`acBack`) replaces the page, tag 2 (`acCopyBack`) appends a new one.
    void acBackExecute(int tag);
    void acPaintAbbrechenExecute();
    void acZoom100Execute();
    void acZoomFitExecute();
    void acUndoExecute();
    void acUndoUpdate();
    void acCropExecute();
    void acGradationExecute();
    void acRotateDlgExecute();
    void acPreviewExecute();

private:
    gui::WindowContext m_context;
    Parts m_parts;
};

} // namespace pages
