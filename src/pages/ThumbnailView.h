#pragma once

#include "pages/PageList.h"
#include "pages/ThumbnailCache.h"

#include <QListView>
#include <QUuid>

#include <functional>

class QMenu;

namespace pages {

/// The thumbnail list of the scan page (`ImageEnMView`): every page of a `PageList` as a
/// thumbnail with its label above, its dimensions and the name of its file below, in
/// rows that wrap with the window. Thumbnails are made on background threads; a page
/// shows a placeholder until its thumbnail is there, and a warning icon when its pixels
/// cannot be read.
///
/// Selection: click, Ctrl+click and Shift+click as usual (shared with the list's
/// selection model, which remembers the order of selecting); a right click also selects
/// and opens the context menu; Ctrl + mouse wheel moves the current page.
///
/// Reordering: a mouse move with the left button held on a page starts a drag at once;
/// the drag is refused while the "not drag" flag is set (the window sets it while busy,
/// and the view sets it at every mouse-down when Ctrl or Shift is held, since those
/// clicks extend the selection). Only drags from this view are accepted; a drop moves
/// the selected pages, in display order, to just before the page under the mouse.
class ThumbnailView : public QListView {
    Q_OBJECT
public:
    static constexpr int kDefaultThumbSize = 260;
    static constexpr int kMinThumbSize = 80;
    static constexpr int kMaxThumbSize = 750;

    explicit ThumbnailView(PageList* list, QWidget* parent = nullptr);
    ~ThumbnailView() override;

    PageList* pageList() const { return m_list; }

    /// Thumbnail width and height in pixels, clamped to 80..750; the list is redrawn.
    /// The size is the view's icon size, which may also be set directly.
    void setThumbSize(int size);
    int thumbSize() const { return m_thumbs.size(); }

    /// Uses `flag` (the window's `NotDrag`) instead of the view's own flag; nullptr goes
    /// back to the own one. The flag must outlive the view.
    void setNotDragFlag(bool* flag);
    bool notDrag() const { return *m_notDrag; }
    void setNotDrag(bool value) { *m_notDrag = value; }

    /// Dragging is refused while `blocked` returns true (the window's jobs run); the
    /// flag is then also set at every mouse-down, whatever keys are held.
    void setDragBlocked(std::function<bool()> blocked) { m_dragBlocked = std::move(blocked); }

    /// The menu shown on a right click (not owned).
    void setContextMenu(QMenu* menu) { m_menu = menu; }

    /// Row before which pages dropped at `pos` (viewport coordinates) go; `count()` to
    /// append after the last page.
    int insertionRowAt(const QPoint& pos) const;
    /// Whether a drag carrying `mime` would be accepted now.
    bool acceptsDrag(const QMimeData* mime) const;
    /// The drag data of a drag of this view's selected pages.
    QMimeData* dragData() const;

    /// The thumbnail machinery (for tests).
    ThumbnailCache& thumbnails() { return m_thumbs; }

signals:
    /// Double-click on a page or Enter: open the current page in the editor.
    void editRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void startPageDrag();
    void showInsertionMark(int row);
    void thumbnailReady(const Page* page);

    PageList* m_list;
    ThumbnailCache m_thumbs;
    bool m_ownNotDrag = false;
    bool* m_notDrag = &m_ownNotDrag;
    std::function<bool()> m_dragBlocked;
    QMenu* m_menu = nullptr;
    const QUuid m_dragToken = QUuid::createUuid();
    bool m_pressedOnPage = false;
    int m_insertionRow = -1;
};

} // namespace pages
