/*
 * Exercises the editor's dialogs and views by sending synthetic Qt mouse, key and wheel events
 * straight to widgets with QCoreApplication::sendEvent, so each handler runs at once inside the
 * call. The sections cover several areas: preview sizing, guide lines, angle label and grip of the
 * rotate dialog; the curves dialog with its preset folder of .acv files and a target that counts
 * previews; crop, zoom and pan in ImageEditorView; the preview window; and relabelling after a
 * language switch. Modal dialogs are driven by a zero-delay QTimer, whose callback runs inside the
 * dialog's own loop and ends it.
 */
#include "pages/ImageEditorView.h"
#include "pages/TImagePreviewFm.h"
#include "pages/TfmRGBKurve.h"
#include "pages/TfmRotateDlg.h"
#include "pages/ToneCurveView.h"

#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "pages/AcvFormat.h"
#include "pages/PageList.h"
#include "widgets/StepTrackBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace pages;
using testing_env::waitFor;

namespace {

// The left button counts as held for press, move and double-click, and as released only on the
// release event, matching what a real drag delivers; positions are in the widget's own
// coordinates.
void mouse(QWidget* widget, QEvent::Type type, QPointF pos,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton, held, modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

// The move to the midpoint gives motion handlers one position between the start and the end before
// the release.
void drag(QWidget* widget, QPointF from, QPointF to) {
    mouse(widget, QEvent::MouseButtonPress, from);
    mouse(widget, QEvent::MouseMove, (from + to) / 2);
    mouse(widget, QEvent::MouseMove, to);
    mouse(widget, QEvent::MouseButtonRelease, to);
}

// Press then release, so handlers on either event run.
void key(QWidget* widget, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers);
    QCoreApplication::sendEvent(widget, &release);
}

// Only the angle delta is set, in Qt's units of 120 per notch; the pixel delta is empty, so the
// view must act on the angle delta.
void wheel(QWidget* widget, QPointF pos, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

QImage colourImage(int w, int h, QRgb colour = qRgb(200, 120, 40)) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

// Counts a pixel as black up to 39 on each channel, so lines blended with the background still
// match.
bool isBlack(QRgb c) {
    return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40;
}

// ---- Rotate dialog -----------------------------------------------------------------

struct PreviewSizeCase {
    QSize image;
    QSize preview;
};

// Each case gives an image size and the expected preview size.
class RotatePreviewSizeTest : public ::testing::TestWithParam<PreviewSizeCase> {};

// The longer side becomes 350 and the shorter side is scaled by the same ratio but kept at least
// 1. For example, 3000 x 2000 gives 2000 * 350 / 3000 = 233.3, which becomes 233, while 10000 x 10
// gives 0.35, which is raised to 1. prepare must build a layer of exactly the size that
// previewSize reports.
TEST_P(RotatePreviewSizeTest, LongerSideIs350AndNoSideIsZero) {
    EXPECT_EQ(TfmRotateDlg::previewSize(GetParam().image), GetParam().preview);
    TfmRotateDlg dialog;
    dialog.prepare(colourImage(GetParam().image.width(), GetParam().image.height()));
    EXPECT_EQ(dialog.PrevImageEnView->layer().size(), GetParam().preview);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RotatePreviewSizeTest,
                         ::testing::Values(PreviewSizeCase{{3000, 2000}, {350, 233}},
                                           PreviewSizeCase{{2000, 3000}, {233, 350}},
                                           PreviewSizeCase{{1200, 1200}, {350, 350}},
                                           PreviewSizeCase{{10000, 10}, {350, 1}},
                                           PreviewSizeCase{{10, 10000}, {1, 350}}));

// On a white 600 x 800 image the guide lines are exactly one row thick at y 100, 200 and 300.
// Beside the layer they show against the background, with the rows above and below not black. Over
// the layer the row at 200 is darker than the row under it.
TEST(RotateDialogTest, GuideLinesShowAt100200And300) {
    TfmRotateDlg dialog;
    dialog.prepare(colourImage(600, 800, qRgb(255, 255, 255)));
    const QImage shot = dialog.PrevImageEnView->grab().toImage();
    ASSERT_GE(shot.height(), 301);
    // Left of the layer (350 wide in a 400 wide view) the background shows.
    for (const int y : {100, 200, 300}) {
        EXPECT_TRUE(isBlack(shot.pixel(2, y))) << y;
        EXPECT_FALSE(isBlack(shot.pixel(2, y + 1))) << y;
        EXPECT_FALSE(isBlack(shot.pixel(2, y - 1))) << y;
    }
    // Under the layer (white, opacity 230/255) the lines still show through darker.
    const int x = dialog.PrevImageEnView->width() / 2;
    // Middle column, so this pixel lies over the layer rather than the background.
    EXPECT_LT(qGray(shot.pixel(x, 200)), qGray(shot.pixel(x, 201)));
}

struct AngleCase {
    QLocale::Language language;
    int position;
    const char* label;
};

class RotateAngleTest : public ::testing::TestWithParam<AngleCase> {};

// The track bar works in tenths of a degree: -25 is -2.5 degrees, shown with the default locale's
// decimal mark (comma in German, point in English), and a whole value such as 450 shows as 45 with
// no decimal. The default locale is put back at the end so later tests see the one they started
// with.
TEST_P(RotateAngleTest, TrackBarTurnsTheLayerAndTheLabelUsesTheLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(GetParam().language));
    TfmRotateDlg dialog;
    dialog.prepare(colourImage(300, 200));
    dialog.cxTrackBar1->slider()->setValue(GetParam().position);
    EXPECT_EQ(dialog.PrevImageEnView->rotationTenths(), GetParam().position);
    EXPECT_EQ(dialog.cxLabel1->text(), QString::fromUtf8(GetParam().label));
    QLocale::setDefault(before);
}

INSTANTIATE_TEST_SUITE_P(Angles, RotateAngleTest,
                         ::testing::Values(AngleCase{QLocale::German, -25, "-2,5°"},
                                           AngleCase{QLocale::English, -25, "-2.5°"},
                                           AngleCase{QLocale::German, 450, "45°"}));

// The grip starts at the centre's x. Moving it 100 pixels left of the centre is a quarter turn
// counter-clockwise, about 900 tenths; the 1.7 pixel offset tilts it slightly, so the result is
// only required within 10 of 900. The track bar and label must then show the same value the view
// holds.
TEST(RotateDialogTest, TurningTheGripSnapsToTenthsAndMovesTheTrackBar) {
    TfmRotateDlg dialog;
    dialog.prepare(colourImage(300, 300));
    RotatePreviewView* view = dialog.PrevImageEnView;
    const QPointF centre = view->layerCentre();
    const QPointF grip = view->gripPosition();
    ASSERT_NEAR(grip.x(), centre.x(), 0.01);
    // Drag the grip to the left of the centre: a quarter turn counter-clockwise.
    mouse(view, QEvent::MouseButtonPress, grip);
    mouse(view, QEvent::MouseMove, centre + QPointF(-100, -1.7));
    mouse(view, QEvent::MouseButtonRelease, centre + QPointF(-100, -1.7));
    const int tenths = view->rotationTenths();
    EXPECT_NEAR(tenths, 900, 10);
    EXPECT_EQ(dialog.cxTrackBar1->slider()->value(), tenths);
    // One decimal only when the tenths are not whole: 900 gives 90°, while 905 would give 90.5 in
    // the locale's format.
    EXPECT_EQ(dialog.cxLabel1->text(),
              QLocale().toString(tenths / 10.0, 'f', tenths % 10 ? 1 : 0) + QStringLiteral("°"));
    // Dragging inside the layer moves it.
    drag(view, centre, centre + QPointF(20, 10));
    EXPECT_EQ(view->layerCentre(), centre + QPointF(20, 10));
}

// Setting -25 and clicking the increase button once gives -24 tenths, so angle() is -2.4 degrees.
// After RunFor returns, the preview layer is gone. The keep-size check box, unchecked at first,
// keeps its checked state through a second run that Esc rejects.
TEST(RotateDialogTest, OkGivesTheLayersAngleAndTheCheckBoxSurvives) {
    TfmRotateDlg dialog;
    EXPECT_FALSE(dialog.ImageSizeCheckBox->isChecked());
    dialog.ImageSizeCheckBox->setChecked(true);
    // Queued with zero delay so it runs only once RunFor's modal loop is going.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.cxTrackBar1->slider()->setValue(-25);
        dialog.cxTrackBar1->increaseButton()->click(); // -24
        dialog.btnOk->click();
    });
    EXPECT_EQ(dialog.RunFor(colourImage(400, 300)), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(dialog.angle(), -2.4);
    EXPECT_TRUE(dialog.keepWholeImage());
    EXPECT_FALSE(dialog.PrevImageEnView->hasLayer());
    QTimer::singleShot(0, &dialog, [&] { key(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialog.RunFor(colourImage(400, 300)), QDialog::Rejected);
    EXPECT_TRUE(dialog.ImageSizeCheckBox->isChecked());
}

// ---- Curves ------------------------------------------------------------------------

/// A curves target that counts the previews and keeps the last curves.
class RecordingTarget : public CurvesTarget {
public:
    QImage source = colourImage(20, 10);
    int previews = 0;
    ToneCurves last;
    QImage curvesSource() const override { return source; }
    // Counting calls lets a test see that many edits end in a single preview.
    void previewCurves(const ToneCurves& curves) override {
        ++previews;
        last = curves;
    }
};

class CurvesDialogTest : public ::testing::Test {
protected:
    // Presets live in a Curve subfolder of a fresh temporary directory that is removed along with
    // the fixture.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        folder = m_dir.path() + QStringLiteral("/Curve");
        QDir().mkpath(folder);
    }
    // Files are written with writeAcv, the same encoder the save tests compare the dialog's output
    // against.
    void writePreset(const QString& name, const ToneCurves& curves) {
        QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".acv"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(writeAcv(curves));
    }
    // FormCreate reads the preset folder, so any presets must be written before this is called.
    std::unique_ptr<TfmRGBKurve> makeDialog() {
        auto dialog = std::make_unique<TfmRGBKurve>(ui);
        dialog->FormCreate(folder);
        return dialog;
    }

    QString folder;
    common::RecordingUiServices ui;

private:
    QTemporaryDir m_dir;
};

// One point added to the red channel, mapping input 128 to output 180.
ToneCurves redCurve() {
    ToneCurves curves;
    curves.addPoint(ToneCurves::Red, {128, 180});
    return curves;
}

// The press adds a point at 100,100 and ten moves drag it 40 pixels up. No preview has run when
// the gesture ends, and exactly one arrives later, carrying the final curves. OK returns
// kResultOk, and the Rgb channel holds 3 points.
TEST_F(CurvesDialogTest, ChangesCoalesceAndOkKeepsTheLatest) {
    auto dialog = makeDialog();
    RecordingTarget target;
    QTimer::singleShot(0, dialog.get(), [&] {
        ToneCurveView* view = dialog->IEColorCurve1;
        const int before = target.previews;
        // A click adds a point, the drags move it: many changes, one preview.
        const QPointF p = view->toWidget({100, 100});
        mouse(view, QEvent::MouseButtonPress, p);
        for (int i = 1; i <= 10; ++i) {
            mouse(view, QEvent::MouseMove, p + QPointF(0, -4 * i));
        }
        mouse(view, QEvent::MouseButtonRelease, p + QPointF(0, -40));
        // Still the count from before the press: previews are not made during the drag.
        EXPECT_EQ(target.previews, before);
        waitFor([&] { return target.previews > before; }, 5000);
        EXPECT_EQ(target.previews, before + 1);
        EXPECT_EQ(target.last, view->curves());
        dialog->btnOk->click();
    });
    EXPECT_EQ(dialog->ShowEx(target), TfmRGBKurve::kResultOk);
    EXPECT_EQ(dialog->curves().points(ToneCurves::Rgb).size(), 3u);
    EXPECT_EQ(target.last, dialog->curves());
}

// Each way of ending without OK (Cancel, Esc and the close box) returns kResultCancel. Each leaves
// the target's last preview as identity curves, even though a red curve was set just before.
TEST_F(CurvesDialogTest, CancelEscAndCloseBoxEndWithIdentity) {
    auto dialog = makeDialog();
    RecordingTarget target;
    const std::function<void()> ends[] = {[&] { dialog->btnCancel->click(); },
                                          [&] { key(dialog.get(), Qt::Key_Escape); },
                                          [&] { dialog->close(); }};
    for (const auto& end : ends) {
        // end is captured by reference; the callback runs inside ShowEx, before the loop moves to
        // the next entry.
        QTimer::singleShot(0, dialog.get(), [&] {
            dialog->IEColorCurve1->setCurves(redCurve());
            end();
        });
        EXPECT_EQ(dialog->ShowEx(target), TfmRGBKurve::kResultCancel);
        EXPECT_TRUE(target.last.isIdentity());
    }
}

// Channel 0 starts with two end points; a click at 64,64 adds a third, which the drag then moves
// to 64,128. Dragging that point out of the box to the left removes it. An end point dragged out
// of the box stays, so the channel keeps 2 points.
TEST_F(CurvesDialogTest, CurveViewAddsMovesAndRemovesPointsButKeepsTwo) {
    ToneCurveView view;
    view.resize(400, 400);
    const QPointF p = view.toWidget({64, 64});
    mouse(&view, QEvent::MouseButtonPress, p);
    mouse(&view, QEvent::MouseMove, view.toWidget({64, 128}));
    mouse(&view, QEvent::MouseButtonRelease, view.toWidget({64, 128}));
    ASSERT_EQ(view.curves().points(0).size(), 3u);
    EXPECT_EQ(view.curves().points(0)[1], (CurvePoint{64, 128}));
    // Dragged out of the box: gone.
    mouse(&view, QEvent::MouseButtonPress, view.toWidget({64, 128}));
    mouse(&view, QEvent::MouseMove, QPointF(-30, 200));
    mouse(&view, QEvent::MouseButtonRelease, QPointF(-30, 200));
    EXPECT_EQ(view.curves().points(0).size(), 2u);
    // An end point cannot leave: the curve keeps two points.
    mouse(&view, QEvent::MouseButtonPress, view.toWidget({0, 0}));
    mouse(&view, QEvent::MouseMove, QPointF(-30, 450));
    mouse(&view, QEvent::MouseButtonRelease, QPointF(-30, 450));
    EXPECT_EQ(view.curves().points(0).size(), 2u);
}

// Alpha lists before beta and row 0 is selected. The curves stay identity until cbPreset2Click
// loads the selected preset.
TEST_F(CurvesDialogTest, PresetListIsSortedAndTheFirstSelectedButNotLoaded) {
    writePreset(QStringLiteral("beta"), redCurve());
    writePreset(QStringLiteral("Alpha"), redCurve());
    auto dialog = makeDialog();
    ASSERT_EQ(dialog->cbPreset2->count(), 2);
    EXPECT_EQ(dialog->cbPreset2->item(0)->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(dialog->cbPreset2->currentRow(), 0);
    EXPECT_TRUE(dialog->curves().isIdentity());
    dialog->cbPreset2Click();
    EXPECT_EQ(dialog->curves(), redCurve());
}

// alt.acv holds four bytes the reader refuses, and it sorts to row 0 while the valid gut is row 1.
// Loading gut first and then alt shows the format error and resets the curves to identity rather
// than keeping gut's curves. Both entries stay in the list.
TEST_F(CurvesDialogTest, RefusedPresetFileShowsAMessageAndKeepsIdentity) {
    writePreset(QStringLiteral("gut"), redCurve());
    {
        QFile old(folder + QStringLiteral("/alt.acv"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray("\0\1\0\5", 4));
    }
    auto dialog = makeDialog();
    dialog->cbPreset2->setCurrentRow(1);
    dialog->cbPreset2Click(); // a valid preset first
    dialog->cbPreset2->setCurrentRow(0);
    dialog->cbPreset2Click();
    EXPECT_EQ(ui.errors, QStringList{QStringLiteral("Unsupported file format")});
    EXPECT_TRUE(dialog->curves().isIdentity());
    EXPECT_EQ(dialog->cbPreset2->count(), 2);
}

// A cancelled prompt (nullopt) and an empty name save nothing. A name with a path part such as
// ../x is refused with an error that names it. Only the plain name Rot writes Rot.acv with the
// current curves and selects the new entry.
TEST_F(CurvesDialogTest, NewAskedNameSavesAndSelectsRefusedNamesChangeNothing) {
    auto dialog = makeDialog();
    dialog->IEColorCurve1->setCurves(redCurve());
    ui.textAnswer = std::nullopt; // cancelled
    dialog->btnAddClick();
    ui.textAnswer = QString(); // empty
    dialog->btnAddClick();
    EXPECT_EQ(dialog->cbPreset2->count(), 0);
    // value(0) gives an empty string if no prompt was shown, so this also checks that the first
    // prompt happened.
    EXPECT_EQ(ui.textPrompts.value(0),
              QStringLiteral("Kurven Name: Vergeben Sie einen eindeutigen Namen"));
    ui.textAnswer = QStringLiteral("../x");
    dialog->btnAddClick();
    ASSERT_EQ(ui.errors.size(), 1);
    EXPECT_TRUE(ui.errors[0].contains(QStringLiteral("../x")));
    EXPECT_EQ(dialog->cbPreset2->count(), 0);
    ui.textAnswer = QStringLiteral("Rot");
    dialog->btnAddClick();
    ASSERT_EQ(dialog->cbPreset2->count(), 1);
    EXPECT_EQ(dialog->cbPreset2->currentRow(), 0);
    QFile file(folder + QStringLiteral("/Rot.acv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), writeAcv(redCurve()));
}

// Delete asks first: a No answer keeps both the file and the entry, while a Yes removes both and
// reports no error.
TEST_F(CurvesDialogTest, DeleteAsksAndYesRemovesFileAndEntryNoKeepsThem) {
    writePreset(QStringLiteral("weg"), redCurve());
    auto dialog = makeDialog();
    ui.answer = false;
    dialog->btnDeleteClick();
    EXPECT_EQ(ui.questions, QStringList{QStringLiteral("Möchten Sie dies Vorlage löschen?")});
    EXPECT_EQ(dialog->cbPreset2->count(), 1);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/weg.acv")));
    ui.answer = true;
    dialog->btnDeleteClick();
    EXPECT_EQ(dialog->cbPreset2->count(), 0);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/weg.acv")));
    EXPECT_TRUE(ui.errors.isEmpty());
}

// The only preset is selected after FormCreate, so Update rewrites eins.acv with the view's red
// curve.
TEST_F(CurvesDialogTest, UpdateRewritesTheSelectedPreset) {
    writePreset(QStringLiteral("eins"), ToneCurves());
    auto dialog = makeDialog();
    dialog->IEColorCurve1->setCurves(redCurve());
    dialog->btnUpdateClick();
    QFile file(folder + QStringLiteral("/eins.acv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), writeAcv(redCurve()));
}

// ---- Editor view -------------------------------------------------------------------

class EditorViewTest : public ::testing::Test {
protected:
    // A 300 x 250 image in a 600 x 500 viewport fits at zoom 2 on both axes: 600 / 300 = 500 / 250
    // = 2.
    void SetUp() override {
        view.resize(622, 522); // a 600 x 500 viewport beside the rulers
        view.show();
        view.setImage(colourImage(300, 250), 300, 300);
    }
    QWidget* area() { return view.viewport(); }
    ImageEditorView view;
};

// One Ctrl+wheel notch steps the zoom from 2.0 to 2.5, and the image point under the pointer moves
// by less than a pixel; zoom100 sets exactly 1.
TEST_F(EditorViewTest, FitEnlargesASmallImageAndZoomKeepsThePointUnderThePointer) {
    EXPECT_DOUBLE_EQ(view.zoom(), 2.0); // 500 / 250
    const QPoint pointer(100, 80);
    const QPointF before = view.toImage(pointer);
    wheel(area(), pointer, 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.zoom(), 2.5);
    EXPECT_NEAR(view.toImage(pointer).x(), before.x(), 1.0);
    EXPECT_NEAR(view.toImage(pointer).y(), before.y(), 1.0);
    view.zoom100();
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0);
}

// Dragging from image point 10,20 to 40,60 selects that rectangle, and a press and release without
// motion leaves it alone. Right moves it by 1 and Shift+Down by 10, giving a top-left of 11,30.
// Forty Shift+Left steps would reach -389 but stop at 0. Enter emits cropCommitted with the
// selection, and Esc emits cropCancelled once.
TEST_F(EditorViewTest, DraggingInCropModeSelectsAndEnterCommits) {
    view.setCropMode(true);
    QRect committed;
    int cancelled = 0;
    QObject::connect(&view, &ImageEditorView::cropCommitted, [&](QRect r) { committed = r; });
    QObject::connect(&view, &ImageEditorView::cropCancelled, [&] { ++cancelled; });
    drag(area(), view.toViewport({10, 20}), view.toViewport({40, 60}));
    EXPECT_EQ(view.selection(), QRect(QPoint(10, 20), QPoint(40, 60)));
    // A single click keeps the selection.
    const QPointF outside = view.toViewport({200, 200});
    mouse(area(), QEvent::MouseButtonPress, outside);
    mouse(area(), QEvent::MouseButtonRelease, outside);
    EXPECT_EQ(view.selection(), QRect(QPoint(10, 20), QPoint(40, 60)));
    // Arrow keys move it by 1, with Shift by 10; never out of the image.
    key(&view, Qt::Key_Right);
    key(&view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view.selection().topLeft(), QPoint(11, 30));
    for (int i = 0; i < 40; ++i) {
        key(&view, Qt::Key_Left, Qt::ShiftModifier);
    }
    EXPECT_EQ(view.selection().left(), 0);
    key(&view, Qt::Key_Return);
    EXPECT_EQ(committed, view.selection());
    key(&view, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
}

// The bottom-right handle of 50,50,100,80 sits at 150,130; dragging it to 200,160 grows the size
// to 150 x 110. Dragging from inside at 100,100 to 110,95 moves it by 10,-5 to 60,45. A
// double-click inside commits that rectangle.
TEST_F(EditorViewTest, HandlesSizeDraggingInsideMovesAndDoubleClickCommits) {
    view.setCropMode(true);
    view.setSelection({50, 50, 100, 80});
    // Bottom-right handle to image point (200, 160).
    const QPointF corner = view.toViewport(QPointF(150, 130));
    drag(area(), corner, view.toViewport(QPointF(200, 160)));
    EXPECT_EQ(view.selection(), QRect(50, 50, 150, 110));
    drag(area(), view.toViewport({100, 100}), view.toViewport({110, 95}));
    EXPECT_EQ(view.selection(), QRect(60, 45, 150, 110));
    QRect committed;
    QObject::connect(&view, &ImageEditorView::cropCommitted, [&](QRect r) { committed = r; });
    const QPointF inside = view.toViewport({100, 100});
    mouse(area(), QEvent::MouseButtonDblClick, inside);
    EXPECT_EQ(committed, QRect(60, 45, 150, 110));
}

// At 100% a 2000 x 1500 image needs scrolling. While Control is held, a drag 100 pixels to the
// left scrolls the content 100 to the right and selects nothing. After the release, a drag selects
// again.
TEST_F(EditorViewTest, HoldingCtrlPansAndReleasingGivesTheSelectionToolBack) {
    view.zoom100();
    view.setImage(colourImage(2000, 1500), 300, 300);
    view.zoom100();
    view.setCropMode(true);
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QCoreApplication::sendEvent(&view, &ctrl);
    const int before = view.horizontalScrollBar()->value();
    drag(area(), QPointF(300, 300), QPointF(200, 300));
    EXPECT_EQ(view.horizontalScrollBar()->value(), before + 100);
    EXPECT_TRUE(view.selection().isEmpty());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &release);
    drag(area(), QPointF(100, 100), QPointF(150, 150));
    EXPECT_FALSE(view.selection().isEmpty());
}

// ---- Preview window ----------------------------------------------------------------

PageRef colourPage(QRgb colour) {
    // An 800 x 600 page of one colour, checked through its pixel at 0,0.
    return std::make_shared<Page>(colourImage(800, 600, colour));
}

// The preview starts inactive, with CurrentImage at -1, and shows a copy of the current page's
// image. Asking again for the same page copies nothing, so the later blue image does not appear.
// Once page 1 is removed and another page sits at index 1, that page's image is shown. Closing
// clears PreviewActive but keeps CurrentImage.
TEST(PreviewWindowTest, ShowsTheCurrentPageAndDoesNotCopyTheSamePageAgain) {
    PageList list;
    list.appendPages({colourPage(qRgb(255, 0, 0)), colourPage(qRgb(0, 255, 0))});
    QWidget main;
    TImagePreviewFm preview(&main);
    EXPECT_FALSE(preview.PreviewActive);
    EXPECT_EQ(preview.CurrentImage, -1);
    list.setCurrentRow(1);
    preview.acPreviewExecute(list);
    EXPECT_TRUE(preview.PreviewActive);
    EXPECT_EQ(preview.CurrentImage, 1);
    EXPECT_EQ(preview.ImageEnPreView->image().pixel(0, 0), qRgb(0, 255, 0));
    // The same page again: not copied, even though its image changed.
    list.page(1)->setImage(colourImage(800, 600, qRgb(0, 0, 255)));
    preview.acPreviewExecute(list);
    EXPECT_EQ(preview.ImageEnPreView->image().pixel(0, 0), qRgb(0, 255, 0));
    // The shown page deleted: the page now at its index is shown when clicked.
    list.appendPages({colourPage(qRgb(9, 9, 9))});
    list.removePages({1});
    list.setCurrentRow(1);
    preview.acPreviewExecute(list);
    EXPECT_EQ(preview.ImageEnPreView->image().pixel(0, 0), qRgb(9, 9, 9));
    preview.close();
    EXPECT_FALSE(preview.PreviewActive);
    EXPECT_EQ(preview.CurrentImage, 1);
}

// A 3000 x 4000 page opens below 100%. Plain wheel steps zoom in but stop at exactly 1.0. Ctrl
// with a negative delta scrolls down by 120 instead of zooming. cxButton3 returns the zoom below
// 100%.
TEST(PreviewWindowTest, ZoomStopsAt100PercentAndCtrlWheelScrolls) {
    PageList list;
    list.appendPages({std::make_shared<Page>(colourImage(3000, 4000))});
    list.setCurrentRow(0);
    QWidget main;
    TImagePreviewFm preview(&main);
    preview.acPreviewExecute(list);
    QWidget* area = preview.ImageEnPreView->viewport();
    EXPECT_LT(preview.ImageEnPreView->zoom(), 1.0);
    for (int i = 0; i < 30; ++i) {
        wheel(area, QPointF(50, 50), 120, Qt::NoModifier);
    }
    EXPECT_DOUBLE_EQ(preview.ImageEnPreView->zoom(), 1.0);
    const int top = preview.ImageEnPreView->verticalScrollBar()->value();
    wheel(area, QPointF(50, 50), -120, Qt::ControlModifier);
    EXPECT_EQ(preview.ImageEnPreView->verticalScrollBar()->value(), top + 120);
    EXPECT_DOUBLE_EQ(preview.ImageEnPreView->zoom(), 1.0);
    preview.cxButton3->click();
    EXPECT_LT(preview.ImageEnPreView->zoom(), 1.0);
}

// The window first opens at 587 x 547. The geometry it had after the move and resize when
// destroyed is the geometry the next instance for the same parent shows with.
TEST(PreviewWindowTest, PlacementComesBackAfterARestart) {
    QWidget main;
    QRect placed;
    {
        TImagePreviewFm preview(&main);
        EXPECT_EQ(preview.size(), QSize(587, 547));
        preview.show();
        preview.move(123, 77);
        preview.resize(500, 400);
        QCoreApplication::processEvents();
        placed = preview.geometry();
    }
    TImagePreviewFm again(&main);
    again.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(again.geometry(), placed);
}

// ---- Language ----------------------------------------------------------------------

TEST(EditorDialogsLanguageTest, DialogsFollowALanguageSwitch) {
    // Installing a translator posts a language change to every window, which is handled only once
    // events run, so each check waits with waitFor. Removing the translator brings back the
    // built-in German texts in all three dialogs.
    common::RecordingUiServices ui;
    TfmRGBKurve curves(ui);
    TfmRotateDlg rotate;
    QWidget main;
    TImagePreviewFm preview(&main);
    EXPECT_EQ(curves.btnReset->text(), QStringLiteral("Kanal zurücksetzen"));
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/i18n/folionix_en.qm")));
    QCoreApplication::installTranslator(&english); // posts the change to every window
    EXPECT_TRUE(
        waitFor([&] { return curves.btnReset->text() != QStringLiteral("Kanal zurücksetzen"); }));
    EXPECT_EQ(curves.windowTitle(), QStringLiteral("RGB Curve"));
    EXPECT_EQ(curves.btnReset->text(), QStringLiteral("Reset channel"));
    EXPECT_EQ(rotate.windowTitle(), QStringLiteral("Rotate image"));
    EXPECT_EQ(rotate.ImageSizeCheckBox->text(), QStringLiteral("Keep image size"));
    EXPECT_EQ(preview.cxButton1->text(), QStringLiteral("Close"));
    QCoreApplication::removeTranslator(&english);
    EXPECT_TRUE(
        waitFor([&] { return curves.btnReset->text() == QStringLiteral("Kanal zurücksetzen"); }));
    EXPECT_EQ(rotate.btnOk->text(), QStringLiteral("Übernehmen"));
}

} // namespace
