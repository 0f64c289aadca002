#pragma once

#include "gui/JobGuard.h"
#include "gui/WindowContext.h"
#include "pages/PageList.h"

#include <QObject>

#include <functional>

class QAction;
class QKeyEvent;
class QLabel;
class QListView;
class QSlider;

namespace widgets {
class ElidedLabel;
}

namespace pages {

class LoadFilesCommand;
class PageHistory;
class ThumbnailView;

/// The page list's side of the main window: "Datei öffnen", "Löschen", "Alles löschen",
/// the rotations of the scan page, "Rückgängig" and "Wiederholen" of the page list, the
/// thumbnail list's events and the page status bar. Owned by the window; every handler
/// runs on the user-interface thread. Loading and rotating run as jobs of the window's
/// job guard; a load, a rotation and each deletion are one step of the undo history.
class PagesController : public QObject {
    Q_OBJECT
public:
    /// The window's pieces this controller works with; any may be null where a test
    /// does without.
    struct Parts {
        ThumbnailView* ImageEnMView = nullptr;
        QSlider* ThumbSizeTb = nullptr;
        /// Panels 1 (page count) and 3 (last file opened) of the page status bar.
        QLabel* countPanel = nullptr;
        widgets::ElidedLabel* pathPanel = nullptr;
        QAction* acPreview = nullptr;
        QAction* acEditImage = nullptr;
        /// True while the scan page is the active one (rotations turn list pages only
        /// there); empty: always.
        std::function<bool()> scanPageActive;
        /// True while the preview window is shown.
        std::function<bool()> previewOpen;
        /// The list's undo history; null: no undo.
        PageHistory* history = nullptr;
        /// Turns the editor's image where the image page is active.
        std::function<void(int angle)> rotateInEditor;
    };

    PagesController(const gui::WindowContext& context, Parts parts, QObject* parent = nullptr);
    ~PagesController() override;

    /// The thumbnail list `ImageEnMView` over `list`.
    static ThumbnailView* CreateThumbnailView(PageList* list, QWidget* parent);

    void acImageLoadExecute();
    void acDeleteExecute();
    void acClearExecute();
    /// Degrees, positive counter-clockwise; on the image page the editor rotates.
    void RotatePages(int angle);
    void ThumbSizeTbPropertiesChange();
    void ImageEnMViewChanged();
    void ImageEnMViewClick();
    void ImageEnMViewDblClick();
    void ImageEnMViewKeyPress(QKeyEvent* event);
    /// "Rückgängig" and "Wiederholen" of the page list: the last step of the history
    /// taken back, or done again.
    void acPageUndoExecute();
    void acPageRedoExecute();
    /// Enabled while the history holds such a step and no job runs.
    void acPageUndoUpdate(QAction* action);
    void acPageRedoUpdate(QAction* action);

    /// True while files are being read.
    bool isLoading() const;
    /// Reads `files` as "Datei öffnen" does after its dialog; false when a job runs.
    bool loadFiles(const QStringList& files);

private:
    void loadFinished();

    gui::WindowContext m_context;
    Parts m_parts;
    LoadFilesCommand* m_loader;
    gui::JobGuard::JobHandle m_loadJob;
    /// The pages of one load are one batch (one undo step, one sync of the journal).
    std::unique_ptr<PageList::Batch> m_loadBatch;
};

} // namespace pages
