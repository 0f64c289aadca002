/*
 * Drives EditorController through its public actions against a real PageList, JobGuard and
 * ImageEditorView, with the main window replaced by the Parts pointers and callbacks filled in
 * SetUp. Each test selects a row, opens that page with acEditImageExecute, edits it through
 * RotatePages, crop or undo, and then ends the session with acBackExecute or
 * acPaintAbbrechenExecute. It then checks what landed in the list. The controller writes the
 * fixture's booleans and cursor field through those pointers, so tests read them directly, and
 * RecordingUiServices collects the status and error texts.
 */
#include "pages/EditorController.h"

#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "gui/JobGuard.h"
#include "pages/EditorTexts.h"
#include "pages/ImageEditorView.h"
#include "pages/PageList.h"
#include "pages/PageRotation.h"

#include <QAction>
#include <QKeyEvent>
#include <QProgressBar>

#include <gtest/gtest.h>

using namespace pages;

namespace {

// A solid 24-bit image, so page sizes and colours in the tests are exact.
QImage colourImage(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

// The dpi goes into both axes of the page's parameters; the default of 200 differs from the
// fallbackDpi of 300 given in SetUp.
PageRef colourPage(int w, int h, QRgb colour, int dpi = 200) {
    TIOParams params;
    params.DpiX = params.DpiY = dpi;
    return std::make_shared<Page>(colourImage(w, h, colour), params);
}

/// The editor controller with the window's pieces it needs, without the window.
class EditorControllerTest : public ::testing::Test {
protected:
    // The controller is wired to fixture members before any page exists; then three pages of
    // widths 60, 61 and 62 (all 40 high) are appended and labelled, so each is told apart by size,
    // e.g. page 1 is 61 x 40.
    void SetUp() override {
        // Undo starts disabled so the tests can see acUndoUpdate switch it on and off.
        acUndo.setEnabled(false);
        // The crop tests set and read the checked state, which needs a checkable action.
        acCrop.setCheckable(true);
        view.resize(400, 300);
        Parts parts;
        parts.acUndo = &acUndo;
        parts.acCrop = &acCrop;
        parts.ImageEnView1 = &view;
        parts.dxBarProgressItem1 = &progress;
        parts.is24BitColor = &is24;
        parts.is8BitColor = &is8;
        parts.is1BitColor = &is1;
        parts.OldCursor = &oldCursor;
        // The image page is a flag here: showImagePage sets it and imagePageActive reads it, so
        // imagePage tells whether the editor is shown.
        parts.showImagePage = [this](bool on) { imagePage = on; };
        parts.imagePageActive = [this] { return imagePage; };
        parts.fallbackDpi = [] { return 300; };
        // The window pointer is null; the controller reaches the list, UI services and job guard
        // through the context.
        controller = std::make_unique<EditorController>(
            gui::WindowContext{nullptr, list, ui, guard}, std::move(parts));
        for (int k = 0; k < 3; ++k) {
            list.labelPage(list.appendPages({colourPage(60 + k, 40, qRgb(10 * k, 0, 0))}));
        }
    }
    using Parts = EditorController::Parts;

    PageList list;
    common::RecordingUiServices ui;
    gui::JobGuard guard;
    QAction acUndo;
    QAction acCrop;
    ImageEditorView view;
    QProgressBar progress;
    bool is24 = false;
    bool is8 = false;
    bool is1 = false;
    Qt::CursorShape oldCursor = Qt::ArrowCursor;
    bool imagePage = false;
    std::unique_ptr<EditorController> controller;
};

} // namespace

// Rotating by 90 turns 61 x 40 into 40 x 61. A load during the edit appends a page and moves the
// current row to it, yet the write-back still goes into the PageRef taken when editing started.
// The new 5 x 5 page is left alone and the view is cleared.
TEST_F(EditorControllerTest, EditTurnAndOverwriteWritesIntoTheTakenPage) {
    list.selectRows({1});
    const PageRef taken = list.page(1);
    controller->acEditImageExecute();
    ASSERT_TRUE(imagePage);
    EXPECT_TRUE(is24);
    EXPECT_FALSE(is8 || is1);
    EXPECT_EQ(view.image().size(), QSize(61, 40));
    controller->RotatePages(90);
    EXPECT_EQ(view.image().size(), QSize(40, 61));
    // A load meanwhile: new pages, the current page moves to the last new one.
    list.appendPages({colourPage(5, 5, qRgb(1, 2, 3))});
    list.selectRows({3});
    // The tests only ever pass 1 here; the call writes the edit back and leaves the editor.
    controller->acBackExecute(1);
    EXPECT_FALSE(imagePage);
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(list.page(1), taken);
    EXPECT_EQ(taken->size(), QSize(40, 61));
    EXPECT_EQ(list.page(3)->size(), QSize(5, 5));
    EXPECT_TRUE(view.image().isNull());
}

// Opening the editor while it is already open changes nothing: it keeps page 0 and its one
// rotation step instead of taking page 2.
TEST_F(EditorControllerTest, CtrlEInTheEditorChangesNothing) {
    list.selectRows({0});
    controller->acEditImageExecute();
    controller->RotatePages(180);
    ASSERT_EQ(controller->editor().stepCount(), 1);
    list.selectRows({2});
    controller->acEditImageExecute();
    EXPECT_EQ(controller->editor().page(), list.page(0));
    EXPECT_EQ(controller->editor().stepCount(), 1);
}

// The edited page was removed during the edit, so writing back appends it as the new last page
// with an empty label. The count returns to 3 and the appendedInstead text is reported as a
// status.
TEST_F(EditorControllerTest, OverwriteOfADeletedPageAppendsItWithANote) {
    list.selectRows({0});
    controller->acEditImageExecute();
    list.removePages({0});
    controller->acBackExecute(1);
    ASSERT_EQ(list.count(), 3);
    EXPECT_TRUE(list.page(2)->label().isEmpty());
    EXPECT_EQ(ui.statuses, QStringList{EditorTexts::appendedInstead()});
}

// A running Save job blocks PutBack, so acBackExecute keeps the editor open and the image serial
// unchanged. Once the handle leaves its block the job ends, and the same call writes the rotated
// image, which gives a new serial.
TEST_F(EditorControllerTest, WriteBackWaitsWhileAJobReadsTheList) {
    list.selectRows({0});
    const quint64 serial = list.page(0)->imageSerial();
    controller->acEditImageExecute();
    controller->RotatePages(90);
    {
        // The job stays running as long as this handle is in scope.
        const gui::JobGuard::JobHandle save = guard.tryBegin(gui::JobKind::Save);
        ASSERT_TRUE(save);
        EXPECT_FALSE(guard.allows(gui::Request::PutBack));
        controller->acBackExecute(1);
        EXPECT_TRUE(imagePage);
        EXPECT_EQ(list.page(0)->imageSerial(), serial);
        EXPECT_TRUE(controller->editor().isOpen());
    }
    controller->acBackExecute(1);
    EXPECT_NE(list.page(0)->imageSerial(), serial);
}

// Undo is enabled only while the editor holds a step: none after opening, one after rotating, none
// after undoing. Cancelling with acPaintAbbrechenExecute throws away the -90 step and leaves the
// page's serial as before.
TEST_F(EditorControllerTest, CancelLeavesThePageAndUndoFollowsTheSteps) {
    list.selectRows({1});
    const quint64 serial = list.page(1)->imageSerial();
    controller->acEditImageExecute();
    controller->acUndoUpdate();
    EXPECT_FALSE(acUndo.isEnabled());
    controller->RotatePages(90);
    controller->acUndoUpdate();
    EXPECT_TRUE(acUndo.isEnabled());
    controller->acUndoExecute();
    controller->acUndoUpdate();
    EXPECT_FALSE(acUndo.isEnabled());
    controller->RotatePages(-90);
    controller->acPaintAbbrechenExecute();
    EXPECT_FALSE(imagePage);
    EXPECT_EQ(list.page(1)->imageSerial(), serial);
}

// Entering crop mode saves the viewport's open-hand cursor into OldCursor. Esc leaves crop mode,
// unchecks the action and adds no step. Enter commits the 20 x 10 selection as one step, crops the
// image to that size and restores the saved cursor.
TEST_F(EditorControllerTest, CropModeCommitsWithEnterAndCancelsWithEsc) {
    list.selectRows({0});
    controller->acEditImageExecute();
    view.viewport()->setCursor(Qt::OpenHandCursor);
    acCrop.setChecked(true);
    controller->acCropExecute();
    EXPECT_EQ(oldCursor, Qt::OpenHandCursor);
    ASSERT_TRUE(view.cropMode());
    view.setSelection({5, 6, 20, 10});
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &esc);
    EXPECT_FALSE(view.cropMode());
    EXPECT_FALSE(acCrop.isChecked());
    EXPECT_EQ(controller->editor().stepCount(), 0);
    acCrop.setChecked(true);
    controller->acCropExecute();
    view.setSelection({5, 6, 20, 10});
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_FALSE(view.cropMode());
    EXPECT_EQ(controller->editor().stepCount(), 1);
    EXPECT_EQ(controller->editor().image().size(), QSize(20, 10));
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::OpenHandCursor);
}

// A 20000 x 18000 bilevel page is refused: the image page is not shown, the TooLarge failure text
// is reported once as an error, and the page's serial is unchanged.
TEST_F(EditorControllerTest, APageTooLargeForTheEditorIsRefusedWithAMessage) {
    TIOParams params;
    list.appendPages({std::make_shared<Page>(newBilevelImage(20000, 18000), params)});
    list.selectRows({3});
    const quint64 serial = list.page(3)->imageSerial();
    controller->acEditImageExecute();
    EXPECT_FALSE(imagePage);
    EXPECT_EQ(ui.errors, QStringList{EditorTexts::failure(EditFailure::TooLarge)});
    EXPECT_EQ(list.page(3)->imageSerial(), serial);
}
