/*
 * Shows the page list as a wrapping grid of thumbnails and lets the user reorder the pages by
 * dragging. The delegate lays out each cell as label, framed box, size text and file name, and
 * asks the view's ThumbnailCache for the image on every paint. The cache's ready signal makes the
 * view repaint only that page's cell. Drags carry this view's token and are accepted only when it
 * matches and nothing blocks dragging. During a drag, an insertion row is worked out from the
 * pointer and painted as a bar, and a drop moves the sorted selected rows there.
 */
#include "pages/ThumbnailView.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace pages {

namespace {

constexpr int kGap = 6;   ///< above, below and to the left of each thumbnail
constexpr int kFrame = 4; ///< selection frame around the thumbnail box
constexpr int kInset = 4; ///< between the box and the page image
constexpr int kShadow = 4;
constexpr int kIconSize = 48;
const QColor kBoxColour(Qt::white);
const QColor kSelectedBoxColour(192, 192, 192); // silver
const QColor kFrameColour(128, 128, 128);       // grey
const QColor kInnerBorderColour(160, 160, 160);
const char* const kDragMimeType = "application/x-folionix-pages";

/// Paints one page: label, box with thumbnail, info text and file name.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
    ThumbnailDelegate(ThumbnailView* view, ThumbnailCache* thumbs)
        : QStyledItemDelegate(view), m_view(view), m_thumbs(thumbs) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const int text = option.fontMetrics.height();
        const QSize box = m_view->iconSize() + QSize(2 * kFrame, 2 * kFrame);
        // The cell is a gap, the label line, the framed box, two text lines (size and file name)
        // and a gap; the width has a gap only on the left, as the view's spacing is 0. An icon
        // size of 200 with 16-pixel text gives 214 x 268.
        return {kGap + box.width(), kGap + text + box.height() + 2 * text + kGap};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const PageRef page = m_view->pageList()->page(index.row());
        if (!page) {
            return;
        }
        painter->save();
        const int text = option.fontMetrics.height();
        const QSize thumbBox = m_view->iconSize();
        const QRect cell = option.rect;
        const QRect labelRect(cell.x() + kGap, cell.y() + kGap, thumbBox.width() + 2 * kFrame,
                              text);
        const QRect frame(labelRect.x(), labelRect.bottom() + 1, thumbBox.width() + 2 * kFrame,
                          thumbBox.height() + 2 * kFrame);
        // The box sits kFrame inside the frame, so a selected page shows a grey ring of that width
        // around a silver box.
        const QRect box = frame.adjusted(kFrame, kFrame, -kFrame, -kFrame);
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            painter->fillRect(frame, kFrameColour);
        }
        painter->fillRect(box, selected ? kSelectedBoxColour : kBoxColour);
        paintThumbnail(painter, page, box);
        // The dotted focus rectangle is drawn on the frame, shrunk by one pixel so its right and
        // bottom lines stay inside it.
        if (index == m_view->currentIndex() && m_view->hasFocus()) {
            painter->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
            painter->drawRect(frame.adjusted(0, 0, -1, -1));
        }
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(labelRect, Qt::AlignCenter, page->label());
        const QRect infoRect(frame.x(), frame.bottom() + 1, frame.width(), text);
        const QSize pixels = page->size();
        painter->drawText(infoRect, Qt::AlignCenter,
                          QStringLiteral("%1 × %2").arg(pixels.width()).arg(pixels.height()));
        const QRect bottomRect = infoRect.translated(0, text);
        // Only the file name part is shown, elided in the middle to fit the frame's width.
        const QString name = QFileInfo(page->sourcePath()).fileName();
        painter->drawText(bottomRect, Qt::AlignCenter,
                          option.fontMetrics.elidedText(name, Qt::ElideMiddle, bottomRect.width()));
        painter->restore();
    }

private:
    void paintThumbnail(QPainter* painter, const PageRef& page, const QRect& box) const {
        // Asking on each paint is what starts background work for a missing thumbnail; ready later
        // repaints this cell.
        const ThumbnailCache::Lookup lookup = m_thumbs->thumbnail(page);
        // The thumbnail at the current size comes first, then an older one scaled; with neither, a
        // warning icon shows a failure and a file icon shows that the thumbnail is still being
        // made.
        const QImage image = !lookup.image.isNull() ? lookup.image : lookup.older;
        if (image.isNull()) {
            const auto icon = lookup.failed ? QStyle::SP_MessageBoxWarning : QStyle::SP_FileIcon;
            const QRect iconRect(box.center() - QPoint(kIconSize / 2, kIconSize / 2),
                                 QSize(kIconSize, kIconSize));
            m_view->style()->standardIcon(icon).paint(painter, iconRect);
            return;
        }
        // The area leaves room on the right and at the bottom for the shadow.
        const QRect area = box.adjusted(kInset, kInset, -kInset - kShadow, -kInset - kShadow);
        // The size comes from the page, not the thumbnail, so an older thumbnail lands at the same
        // place and size. A 2480 x 3508 page in a 188 x 188 area fits as 132 x 188, offset (188 -
        // 132) / 2 = 28 pixels.
        const QSize fitted =
            page->size().scaled(area.size(), Qt::KeepAspectRatio).expandedTo({1, 1});
        const QRect target(area.x() + (area.width() - fitted.width()) / 2,
                           area.y() + (area.height() - fitted.height()) / 2, fitted.width(),
                           fitted.height());
        // Soft shadow: a few translucent steps to the lower right.
        for (int i = kShadow; i > 0; --i) {
            // Alpha rises from 18 at offset 4 to 36 at offset 1, and the overlapping steps darken
            // towards the image.
            painter->fillRect(target.translated(i, i), QColor(0, 0, 0, 18 + 6 * (kShadow - i)));
        }
        // Smoothing is switched on only when the image is actually scaled.
        painter->setRenderHint(QPainter::SmoothPixmapTransform, image.size() != fitted);
        painter->drawImage(target, image);
        // The grey line covers the image's edge pixels, and the black one lies just outside them.
        painter->setPen(kInnerBorderColour);
        painter->drawRect(target.adjusted(0, 0, -1, -1));
        painter->setPen(Qt::black);
        painter->drawRect(target.adjusted(-1, -1, 0, 0));
    }

    ThumbnailView* m_view;
    ThumbnailCache* m_thumbs;
};

} // namespace

ThumbnailView::ThumbnailView(PageList* list, QWidget* parent) : QListView(parent), m_list(list) {
    setModel(list);
    setSelectionModel(list->selectionModel());
    // The delegate keeps a pointer to the member cache, which lives as long as the view.
    setItemDelegate(new ThumbnailDelegate(this, &m_thumbs));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragEnabled(false); // drags start in mouseMoveEvent, at once
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The icon size is the thumbnail box (the window persists it); thumbnails are made
    // to fit its longer side.
    connect(this, &QAbstractItemView::iconSizeChanged, this, [this](const QSize& size) {
        m_thumbs.setSize(std::max(size.width(), size.height()));
        scheduleDelayedItemsLayout(); // uniform item sizes are cached by the view
        viewport()->update();
    });
    // This comes after the connect, so the handler also sets the cache's size for the default icon
    // size.
    setIconSize(QSize(kDefaultThumbSize, kDefaultThumbSize));
    connect(&m_thumbs, &ThumbnailCache::ready, this, &ThumbnailView::thumbnailReady);
}

ThumbnailView::~ThumbnailView() = default;

void ThumbnailView::setThumbSize(int size) {
    size = std::clamp(size, kMinThumbSize, kMaxThumbSize);
    setIconSize(QSize(size, size));
}

void ThumbnailView::setNotDragFlag(bool* flag) {
    // Passing null returns to the view's own flag.
    m_notDrag = flag ? flag : &m_ownNotDrag;
}

// Scans rows in display order and returns the first whose cell lies in a lower line than the
// point, or in the same line with its centre to the right; count means after the last page. A
// point in the right half of row 3's cell gives 4 when row 4 shares the line.
int ThumbnailView::insertionRowAt(const QPoint& pos) const {
    const int count = m_list->count();
    for (int row = 0; row < count; ++row) {
        const QRect rect = visualRect(m_list->index(row));
        const bool aboveRow = pos.y() < rect.top();
        const bool leftInRow = pos.y() <= rect.bottom() && pos.x() < rect.center().x();
        if (aboveRow || leftInRow) {
            return row;
        }
    }
    return count;
}

bool ThumbnailView::acceptsDrag(const QMimeData* mime) const {
    // Only data holding this view's m_dragToken is accepted, so drags with another token, or none,
    // are ignored.
    return !notDrag() && !(m_dragBlocked && m_dragBlocked()) && mime &&
           mime->data(QLatin1String(kDragMimeType)) == m_dragToken.toByteArray();
}

QMimeData* ThumbnailView::dragData() const {
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kDragMimeType), m_dragToken.toByteArray());
    return mime;
}

void ThumbnailView::mousePressEvent(QMouseEvent* event) {
    // Ctrl and Shift clicks extend the selection; while work is under way no click
    // frees the pages for dragging.
    setNotDrag((event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) ||
               (m_dragBlocked && m_dragBlocked()));
    const QModelIndex index = indexAt(event->position().toPoint());
    // This arms a drag for the next mouse move while the left button is held on a page.
    m_pressedOnPage = index.isValid() && event->button() == Qt::LeftButton;
    if (event->button() == Qt::RightButton) {
        // A right click also selects: the page under the mouse becomes the selection,
        // unless it belongs to the selection already.
        if (index.isValid() && !selectionModel()->isSelected(index)) {
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
        event->accept();
        return;
    }
    // Left clicks go on to QListView, which handles the selection.
    QListView::mousePressEvent(event);
}

void ThumbnailView::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressedOnPage && (event->buttons() & Qt::LeftButton)) {
        m_pressedOnPage = false;
        // The flag is cleared first so that one press starts at most one drag; there is no
        // distance threshold.
        startPageDrag();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void ThumbnailView::startPageDrag() {
    if (selectedIndexes().isEmpty()) {
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData());
    // exec blocks until the drag ends; dropEvent does the moving.
    drag->exec(Qt::MoveAction);
    // End of drag, dropped or not.
    showInsertionMark(-1);
}

void ThumbnailView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (indexAt(event->position().toPoint()).isValid() && event->button() == Qt::LeftButton) {
        emit editRequested();
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void ThumbnailView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit editRequested();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ThumbnailView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QListView::wheelEvent(event);
        return;
    }
    // Ctrl + wheel: one page per notch, forwards when the wheel turns towards the user.
    const int delta = event->angleDelta().y();
    if (delta != 0 && !m_list->isEmpty()) {
        // Without a current row (-1), counting starts at 0, so a first notch forwards selects row
        // 1.
        const int current = std::max(0, m_list->currentRow());
        const int row = std::clamp(current + (delta < 0 ? 1 : -1), 0, m_list->count() - 1);
        m_list->setCurrentRow(row);
        scrollTo(m_list->index(row));
    }
    event->accept();
}

void ThumbnailView::contextMenuEvent(QContextMenuEvent* event) {
    if (m_menu) {
        m_menu->exec(event->globalPos());
    }
    event->accept();
}

void ThumbnailView::dragEnterEvent(QDragEnterEvent* event) {
    // Handling the enter as a move shows the insertion mark at once.
    dragMoveEvent(event);
}

void ThumbnailView::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptsDrag(event->mimeData())) {
        showInsertionMark(-1);
        event->ignore();
        return;
    }
    showInsertionMark(insertionRowAt(event->position().toPoint()));
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ThumbnailView::dragLeaveEvent(QDragLeaveEvent* event) {
    showInsertionMark(-1);
    event->accept();
}

void ThumbnailView::dropEvent(QDropEvent* event) {
    // With no pages there is nothing to move, so the drop is refused.
    if (!acceptsDrag(event->mimeData()) || m_list->isEmpty()) {
        showInsertionMark(-1);
        event->ignore();
        return;
    }
    QList<int> rows = m_list->selectedRows();
    std::sort(rows.begin(), rows.end()); // moved in display order
    m_list->movePages(rows, insertionRowAt(event->position().toPoint()));
    showInsertionMark(-1);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ThumbnailView::showInsertionMark(int row) {
    // Repainting only on a change keeps frequent drag-move events cheap.
    if (row != m_insertionRow) {
        m_insertionRow = row;
        viewport()->update();
    }
}

void ThumbnailView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (m_insertionRow < 0 || m_list->isEmpty()) {
        return;
    }
    // A bar in the gap before the page the drop goes in front of (after the last one).
    const bool after = m_insertionRow >= m_list->count();
    const QRect rect = visualRect(m_list->index(after ? m_list->count() - 1 : m_insertionRow));
    // After the last page, the bar stands at that cell's right edge; otherwise it stands in the
    // middle of the left gap. Its 3-pixel width is centred on x and it is inset by kGap at the top
    // and bottom.
    const int x = after ? rect.right() + 1 : rect.left() + kGap / 2;
    QPainter painter(viewport());
    painter.fillRect(QRect(x - 1, rect.top() + kGap, 3, rect.height() - 2 * kGap),
                     palette().color(QPalette::Highlight));
}

void ThumbnailView::thumbnailReady(const Page* page) {
    // rowOf can give a negative row for a page no longer in the list; only a listed page's cell is
    // repainted.
    const int row = m_list->rowOf(page);
    if (row >= 0) {
        update(m_list->index(row));
    }
}

} // namespace pages
