#pragma once

#include "gui/JobGuard.h"
#include "gui/WindowContext.h"
#include "pages/ImageEditor.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QProgressBar;
class QWidget;

namespace pages {

class ImageEditorView;
class TImagePreviewFm;
class TfmRGBKurve;
class TfmRotateDlg;

/// The image page of the main window: the editor `ImageEnView1` over the core
/// `ImageEditor`, its actions and the hidden dialogs (curves, free rotation, preview).
/// Owned by the window; runs on the user-interface thread.
///
/// Long steps (entering and leaving with big pages, free rotation) run on the task
/// runner's threads over both cores while the window keeps painting; meanwhile the
/// editor's actions are off (`idle()` false) and `dxBarProgressItem1` shows the
/// progress. Writing back into the list is a job of kind `gui::JobKind::Edit`, refused
/// while another job reads or changes the list.
class EditorController : public QObject {
    Q_OBJECT
public:
    /// The window's pieces this controller works with; any may be null where a test
    /// does without.
    struct Parts {
        QAction* acUndo = nullptr;
        QAction* acCrop = nullptr;
        ImageEditorView* ImageEnView1 = nullptr;
        QProgressBar* dxBarProgressItem1 = nullptr;
        /// The window's fields of the same names.
        bool* is24BitColor = nullptr;
        bool* is8BitColor = nullptr;
        bool* is1BitColor = nullptr;
        Qt::CursorShape* OldCursor = nullptr;
        /// Switches the window between the scan page (false) and the image page (true).
        std::function<void(bool imagePage)> showImagePage;
        std::function<bool()> imagePageActive;
        /// The resolution of pages that carry none (`ResolutionSpin`), for the rulers.
        std::function<int()> fallbackDpi;
        /// The curve preset folder (`DM->CommonCurveSavePath`).
        std::function<QString()> curveFolder;
    };

    EditorController(const gui::WindowContext& context, Parts parts, QObject* parent = nullptr);
    ~EditorController() override;

    /// The editor widget `ImageEnView1`.
    static QWidget* CreateImageEditor(QWidget* parent);
    /// The hidden dialogs made once at start (curves, rotate, preview).
    void CreateDialogs();
    /// True while the preview window is shown.
    bool previewOpen() const;
    /// False while a long step runs.
    bool idle() const { return !m_busy; }
    const ImageEditor& editor() const { return m_editor; }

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
    /// The rotations on the image page: the editor's image by a quarter turn.
    void RotatePages(int angle);

    /// The hidden dialogs (null before `CreateDialogs`).
    TfmRGBKurve* fmRGBKurve() const;
    TfmRotateDlg* fmRotateDlg() const;
    TImagePreviewFm* ImagePreviewFm() const;

private:
    class CurvesTarget;

    /// Runs `work` with the rows spread over the task runner's pool, the window
    /// painting and the progress bar moving meanwhile; its EditError comes back as a
    /// message. Returns false when it failed.
    bool runLong(const std::function<void(const RowBands& bands)>& work);
    void showImage();
    void setCropMode(bool on);
    void commitCrop(const QRect& selection);
    void leave();
    void showFailure(const EditError& error);

    gui::WindowContext m_context;
    Parts m_parts;
    ImageEditor m_editor;
    bool m_busy = false;
    QPointer<TfmRGBKurve> m_curves;
    QPointer<TfmRotateDlg> m_rotate;
    QPointer<TImagePreviewFm> m_preview;
};

} // namespace pages
