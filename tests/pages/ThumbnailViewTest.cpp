/*
 * Drives the thumbnail view with synthetic mouse, key, wheel and drag events, sent straight to the
 * view or its viewport, over a list of six labelled pages. The fixture fills the list, shows a 900
 * x 700 view with 120-pixel thumbnails and processes pending events so that item rectangles exist
 * before a test reads them. Drag moves and drops are handed to the view's own handlers through
 * DropTarget, and the test checks whether both were accepted. The tests cover grid geometry and
 * size clamping, and thumbnails appearing in the painted viewport. They also cover moving selected
 * pages by drag and drop, and the refusals for Ctrl, a busy flag and foreign data. Insertion
 * points, editor requests, right-click selection and Ctrl+wheel are tested too.
 */
#include "pages/ThumbnailView.h"
#include "common/TestEnvironment.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace pages;

namespace {

// A release reports no buttons held, while a press or double click reports the pressed button as
// still held, as real mouse events do.
void mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button,
           Qt::KeyboardModifiers modifiers, const QPoint& pos) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, held, modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

using testing_env::waitFor;

/// Drag events reach a view only from a running drag; the test hands them over directly.
class DropTarget : public ThumbnailView {
public:
    using ThumbnailView::dragMoveEvent;
    using ThumbnailView::dropEvent;
    using ThumbnailView::ThumbnailView;
};

/// A shown view over `n` labelled colour pages of 400 x 300 pixels.
class ThumbnailViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each page gets a different red level, 0, 20 up to 100, so pages can be told apart when
        // painted; the labels No 001 to No 006 seen later come from the list.
        for (int k = 0; k < 6; ++k) {
            QImage image(400, 300, QImage::Format_RGB888);
            image.fill(QColor(20 * k, 100, 200));
            list.appendLabelledPages(
                {std::make_shared<Page>(image, TIOParams{}, "/scans/page.png")});
        }
        view = std::make_unique<DropTarget>(&list);
        view->resize(900, 700);
        view->setThumbSize(120);
        view->show();
        // Lets the show and the layout happen before any test asks for visualRect.
        QCoreApplication::processEvents();
    }

    // The point is in viewport coordinates, which is where the mouse events are sent.
    QPoint centreOf(int row) const { return view->visualRect(list.index(row)).center(); }

    // A full click: a press and then a release at the centre of the row's cell.
    void press(int row, Qt::KeyboardModifiers modifiers, Qt::MouseButton button = Qt::LeftButton) {
        mouse(view->viewport(), QEvent::MouseButtonPress, button, modifiers, centreOf(row));
        mouse(view->viewport(), QEvent::MouseButtonRelease, button, modifiers, centreOf(row));
    }

    /// Moves a drag carrying `mime` (taken over) to `at` and drops it there.
    bool drop(QMimeData* mime, const QPoint& at) {
        // The events only borrow the mime data, so owned deletes it when drop returns.
        std::unique_ptr<QMimeData> owned(mime);
        QDragMoveEvent move(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        // Both events start ignored, so isAccepted afterwards reflects only what the view decided.
        move.ignore();
        view->dragMoveEvent(&move);
        QDropEvent dropEvent(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        dropEvent.ignore();
        view->dropEvent(&dropEvent);
        // A drop counts as done only when the view accepted both the move and the drop.
        return move.isAccepted() && dropEvent.isAccepted();
    }

    QStringList labels() const {
        QStringList out;
        for (const PageRef& p : list.pages()) {
            out << p->label();
        }
        return out;
    }

    PageList list;
    std::unique_ptr<DropTarget> view;
};

} // namespace

TEST_F(ThumbnailViewTest, ThumbnailSizeSetsTheGridAndIsClamped) {
    view->setThumbSize(80);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->iconSize(), QSize(80, 80));
    // 6 pixels of gap on the left, the 80-pixel box and its two 4-pixel frame sides.
    EXPECT_EQ(view->visualRect(list.index(0)).width(), 6 + 80 + 8);
    // Neighbouring cells sit edge to edge, with no spacing between them.
    EXPECT_EQ(view->visualRect(list.index(1)).left(), view->visualRect(list.index(0)).right() + 1);
    view->setThumbSize(20);
    // 20 is below the smallest size and is raised to 80; 2000 below is lowered to the largest,
    // 750.
    EXPECT_EQ(view->thumbSize(), 80);
    view->setThumbSize(2000);
    EXPECT_EQ(view->thumbSize(), 750);
}

TEST_F(ThumbnailViewTest, ThumbnailsAreMadeInTheBackgroundAndShown) {
    ASSERT_TRUE(waitFor([&] {
        for (const PageRef& p : list.pages()) {
            if (view->thumbnails().thumbnail(p).image.isNull()) {
                return false;
            }
        }
        return true;
    }));
    // A 400 x 300 page in a 120-pixel box keeps its 4:3 shape, giving 120 x 90.
    EXPECT_EQ(view->thumbnails().thumbnail(list.page(0)).image.size(), QSize(120, 90));
    // The painted view shows page 5's colour inside its box.
    const QImage shot = view->viewport()->grab().toImage();
    const QRect cell = view->visualRect(list.index(5));
    // Page 5 was filled with red 20 * 5 = 100, so the middle of its cell shows (100, 100, 200).
    EXPECT_EQ(QColor(shot.pixel(cell.center())), QColor(100, 100, 200));
}

TEST_F(ThumbnailViewTest, DragOfTheSelectedPagesMovesThemBeforeThePageUnderTheMouse) {
    press(4, Qt::NoModifier);
    press(5, Qt::ControlModifier);
    // The Ctrl press adds row 5 to the selection made by the plain press on row 4.
    EXPECT_EQ(list.selectedRows(), (QList<int>{4, 5}));
    press(5, Qt::NoModifier); // a plain press (the drag start) keeps dragging allowed
    // The plain press left only row 5 selected, so both rows are selected again before dragging.
    list.selectRows({4, 5});
    const QPoint target = view->visualRect(list.index(1)).topLeft() + QPoint(10, 40);
    // The point lies in the left part of row 1's cell, which means inserting before row 1.
    ASSERT_EQ(view->insertionRowAt(target), 1);
    EXPECT_TRUE(drop(view->dragData(), target));
    // No 005 and No 006 now sit just before No 002, which was at row 1, and keep their own order.
    EXPECT_EQ(labels(), (QStringList{"No 001", "No 005", "No 006", "No 002", "No 003", "No 004"}));
}

TEST_F(ThumbnailViewTest, DragStartedWithCtrlOrWhileBusyIsRefused) {
    list.selectRows({5});
    press(5, Qt::ControlModifier);
    // A Ctrl press marks the view as not dragging, so the drag data it hands out is refused.
    EXPECT_TRUE(view->notDrag());
    EXPECT_FALSE(drop(view->dragData(), centreOf(0)));
    press(5, Qt::NoModifier);
    // A later plain press clears the mark again.
    EXPECT_FALSE(view->notDrag());

    bool windowNotDrag = true; // the window is busy
    // The view reads the flag through this pointer; while it is true, the drop fails even though
    // the view itself allows dragging.
    view->setNotDragFlag(&windowNotDrag);
    list.selectRows({5});
    EXPECT_FALSE(drop(view->dragData(), centreOf(0)));
    EXPECT_EQ(list.page(0)->label(), QStringLiteral("No 001"));
    // The pointer is cleared before windowNotDrag goes out of scope.
    view->setNotDragFlag(nullptr);
}

TEST_F(ThumbnailViewTest, DropsFromElsewhereAreRefused) {
    PageList otherList;
    ThumbnailView other(&otherList);
    list.selectRows({5});
    // Drag data from another view is refused, even with row 5 selected here.
    EXPECT_FALSE(drop(other.dragData(), centreOf(0)));
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile("/tmp/x.png")});
    // Dropped file URLs are refused as well; the label check shows no page moved.
    EXPECT_FALSE(drop(files, centreOf(0)));
    EXPECT_EQ(list.page(5)->label(), QStringLiteral("No 006"));
}

TEST_F(ThumbnailViewTest, InsertionPointFollowsTheMouse) {
    const QRect first = view->visualRect(list.index(0));
    const QRect last = view->visualRect(list.index(5));
    // Near the first cell's left edge gives 0 and near its right edge gives 1; right of the last
    // cell or below every row gives the end, 6.
    EXPECT_EQ(view->insertionRowAt(first.topLeft() + QPoint(2, 20)), 0);
    EXPECT_EQ(view->insertionRowAt(QPoint(first.right() - 2, first.center().y())), 1);
    EXPECT_EQ(view->insertionRowAt(QPoint(last.right() + 50, last.center().y())), 6);
    EXPECT_EQ(view->insertionRowAt(QPoint(5, last.bottom() + 100)), 6);
}

TEST_F(ThumbnailViewTest, DoubleClickAndEnterAskForTheEditor) {
    int requests = 0;
    QObject::connect(view.get(), &ThumbnailView::editRequested, [&] { ++requests; });
    press(2, Qt::NoModifier);
    mouse(view->viewport(), QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::NoModifier,
          centreOf(2));
    // The double click asks for the editor once and the Enter key asks a second time.
    EXPECT_EQ(requests, 1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &enter);
    EXPECT_EQ(requests, 2);
}

TEST_F(ThumbnailViewTest, RightClickSelectsAndCtrlWheelMovesTheCurrentPage) {
    list.selectRows({0});
    mouse(view->viewport(), QEvent::MouseButtonPress, Qt::RightButton, Qt::NoModifier, centreOf(3));
    // The right press replaces the selection with row 3 and makes that row current.
    EXPECT_EQ(list.selectedRows(), QList<int>{3});
    EXPECT_EQ(list.currentRow(), 3);

    // One wheel notch down (angle delta -120) with Ctrl held moves the current row forward by one,
    // from 3 to 4.
    QWheelEvent wheel(centreOf(3), view->viewport()->mapToGlobal(centreOf(3)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_EQ(list.currentRow(), 4);
}
