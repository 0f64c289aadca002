// The page list's controller as the window uses it, built without the window: files
// chosen through the UI services, the job guard's light, the page status bar.
#include "pages/PagesController.h"

#include "ImageFixtures.h"
#include "common/Settings.h"
#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "gui/JobGuard.h"
#include "pages/PageList.h"
#include "pages/ThumbnailView.h"
#include "widgets/ElidedLabel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_env::waitFor;

namespace {

class PagesControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the remembered open folder, so each test's first dialog starts in the documents
        // folder.
        common::settings::OpenImageFolder.write(QString());
        // Records each busy change as "red" or "green", so tests can check how the job light
        // moved.
        QObject::connect(&guard, &gui::JobGuard::busyChanged,
                         [this](bool busy) { lights << (busy ? "red" : "green"); });
        view = std::make_unique<pages::ThumbnailView>(&list);
        view->setNotDragFlag(&notDrag);
        // Hands the controller the widgets it updates: thumbnail view, size slider, count and path
        // panels, and the edit action.
        pages::PagesController::Parts parts;
        parts.ImageEnMView = view.get();
        parts.ThumbSizeTb = &thumbSize;
        parts.countPanel = &countPanel;
        parts.pathPanel = &pathPanel;
        parts.acEditImage = &acEditImage;
        controller = std::make_unique<pages::PagesController>(
            gui::WindowContext{nullptr, list, ui, guard}, std::move(parts));

        // Three identical 64 x 48 pages in one TIFF, plus a JPEG whose default size the rotation
        // test shows to be 32 x 16.
        fixtures::TiffPage page;
        page.width = 64;
        page.height = 48;
        page.xResolution = page.yResolution = 300;
        tiff = dir.filePath("three.tif");
        ASSERT_TRUE(fixtures::writeTiff(tiff, {page, page, page}));
        jpeg = dir.filePath("photo.jpg");
        ASSERT_TRUE(fixtures::writeFile(jpeg, fixtures::jpegBytes({})));
    }

    /// Runs "Datei öffnen" with `files` chosen, until they are read.
    void load(const QStringList& files) {
        // The recording UI services answer the next file dialog with these names; an empty list
        // acts as a cancel.
        ui.openFiles = files;
        controller->acImageLoadExecute();
        // Loading runs as a job, so this waits up to 20 seconds for the guard to go idle.
        ASSERT_TRUE(waitFor([&] { return guard.idle(); }, 20000));
    }

    QStringList labels() const {
        QStringList out;
        for (const pages::PageRef& p : list.pages()) {
            out << p->label();
        }
        return out;
    }

    common::RecordingUiServices ui;
    pages::PageList list;
    gui::JobGuard guard;
    bool notDrag = false;
    std::unique_ptr<pages::ThumbnailView> view;
    QSlider thumbSize;
    QLabel countPanel;
    widgets::ElidedLabel pathPanel;
    QAction acEditImage;
    std::unique_ptr<pages::PagesController> controller;
    QStringList lights;
    QTemporaryDir dir;
    QString tiff;
    QString jpeg;
};

} // namespace

TEST_F(PagesControllerTest, OpeningATiffAndAJpegGivesFourPagesAndShowsTheLastPath) {
    load({tiff, jpeg});
    // Three TIFF pages plus one JPEG page, numbered in load order; the current row is the last
    // page added.
    EXPECT_EQ(labels(), (QStringList{"No 001", "No 002", "No 003", "No 004"}));
    EXPECT_EQ(countPanel.text(), QStringLiteral("4"));
    EXPECT_EQ(pathPanel.text(), QDir::toNativeSeparators(jpeg));
    EXPECT_EQ(pathPanel.toolTip(), QDir::toNativeSeparators(jpeg));
    EXPECT_EQ(list.currentRow(), 3);
    EXPECT_EQ(lights, (QStringList{"red", "green"}));
    ASSERT_EQ(ui.fileRequests.size(), 1);
    EXPECT_EQ(ui.fileRequests[0].name, QStringLiteral("OpenImageDialog"));
}

TEST_F(PagesControllerTest, CancellingTheDialogLeavesListAndLightAsTheyWere) {
    load({});
    EXPECT_TRUE(list.isEmpty());
    // Only "green" is recorded: the light is set without ever going red, and the count panel stays
    // blank.
    EXPECT_EQ(lights, QStringList{"green"});
    EXPECT_EQ(countPanel.text(), QString());
}

TEST_F(PagesControllerTest, AFileThatCannotBeReadIsNamedInTheStatusBar) {
    const QString bad = dir.filePath("empty.png");
    ASSERT_TRUE(fixtures::writeFile(bad, QByteArray()));
    // The empty PNG cannot be read, yet the JPEG after it still loads. The failure goes to the
    // status bar, not to an error dialog.
    load({bad, jpeg});
    EXPECT_EQ(list.count(), 1);
    ASSERT_EQ(ui.statuses.size(), 1);
    EXPECT_TRUE(ui.statuses[0].contains(QStringLiteral("empty.png")));
    EXPECT_TRUE(ui.errors.isEmpty());
}

// The first dialog starts in the documents folder; then in the folder of the last
// files chosen, also after a restart (a new controller).
TEST_F(PagesControllerTest, OpenDialogStartsInDocumentsThenRemembersItsFolder) {
    load({tiff});
    load({jpeg});
    ASSERT_EQ(ui.fileRequests.size(), 2);
    EXPECT_EQ(ui.fileRequests[0].folder,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // Both fixtures share one folder, so the second dialog starts where the TIFF was chosen.
    EXPECT_EQ(ui.fileRequests[1].folder, QFileInfo(tiff).absolutePath());
    EXPECT_EQ(common::settings::OpenImageFolder.read(), QFileInfo(tiff).absolutePath());
    EXPECT_TRUE(common::settings::SavePdfFolder.read().isEmpty())
        << "the save dialog keeps its own folder";
}

TEST_F(PagesControllerTest, DeleteAndClearAskAndKeepLabels) {
    load({tiff, jpeg});
    list.selectRows({1});
    // A refused question must leave the list unchanged.
    ui.answer = false;
    controller->acDeleteExecute();
    EXPECT_EQ(list.count(), 4);
    ui.answer = true;
    controller->acDeleteExecute();
    // The remaining pages keep their labels instead of being renumbered.
    EXPECT_EQ(labels(), (QStringList{"No 001", "No 003", "No 004"}));
    EXPECT_EQ(countPanel.text(), QStringLiteral("3"));
    controller->acClearExecute();
    EXPECT_EQ(ui.questions.last(), QStringLiteral("Möchten Sie alle Bilder wirklich löschen?"));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(countPanel.text(), QStringLiteral("0"));
}

TEST_F(PagesControllerTest, RotateLeftTurnsTheThreeSelectedPages) {
    load({tiff, jpeg});
    list.selectRows({0, 2, 3});
    lights.clear();
    controller->RotatePages(90);
    // Selected TIFF pages become 48 x 64, the unselected page 1 keeps 64 x 48, and the JPEG goes
    // from 32 x 16 to 16 x 32.
    EXPECT_EQ(list.page(0)->size(), QSize(48, 64));
    EXPECT_EQ(list.page(1)->size(), QSize(64, 48));
    EXPECT_EQ(list.page(2)->size(), QSize(48, 64));
    EXPECT_EQ(list.page(3)->size(), QSize(16, 32));
    EXPECT_EQ(lights, (QStringList{"red", "green"}));
}

TEST_F(PagesControllerTest, RotateWithoutCurrentPageOnlyBlinksTheLight) {
    load({tiff});
    list.clearSelection();
    lights.clear();
    controller->RotatePages(180);
    // With nothing selected the page is unchanged, but the light still turns red and back to
    // green.
    EXPECT_EQ(list.page(0)->size(), QSize(64, 48));
    EXPECT_EQ(lights, (QStringList{"red", "green"}));
}

TEST_F(PagesControllerTest, ThumbSizeTrackBarSetsTheThumbnailSize) {
    thumbSize.setRange(80, 750);
    thumbSize.setValue(80);
    controller->ThumbSizeTbPropertiesChange();
    // The slider's value becomes both sides of the square icon size.
    EXPECT_EQ(view->iconSize(), QSize(80, 80));
    EXPECT_EQ(view->thumbSize(), 80);
}

// While a job runs the pages stay where they are, whatever the mouse does.
TEST_F(PagesControllerTest, AnyRunningJobBlocksDragging) {
    load({tiff});
    std::unique_ptr<QMimeData> drag(view->dragData());
    EXPECT_TRUE(view->acceptsDrag(drag.get()));
    // The job stays held while `job` lives, so the drag and the click below both happen during a
    // running job.
    const auto job = guard.tryBegin(gui::JobKind::Save);
    EXPECT_FALSE(view->acceptsDrag(drag.get()));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    EXPECT_TRUE(notDrag) << "a plain click does not free the pages while a job runs";
}

TEST_F(PagesControllerTest, EnterAndDoubleClickOpenTheEditor) {
    int edits = 0;
    QObject::connect(&acEditImage, &QAction::triggered, [&] { ++edits; });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return and the view's edit request both trigger the edit action, once each.
    controller->ImageEnMViewKeyPress(&enter);
    emit view->editRequested();
    EXPECT_EQ(edits, 2);
}

// A long path is shortened in the middle and never widens what holds it.
TEST(ElidedLabelTest, ALongPathIsElidedInTheMiddleWithTheWholePathAsTooltip) {
    widgets::ElidedLabel label;
    const QString path = QStringLiteral("/home/user/") + QString(250, QLatin1Char('x')) +
                         QStringLiteral("/ende.tif");
    label.setText(path);
    label.resize(200, 20);
    EXPECT_EQ(label.text(), path);
    EXPECT_EQ(label.toolTip(), path);
    // shownText is what is painted and must fit the 200-pixel width, while text() and the tooltip
    // keep the full path.
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.shownText()), 200);
    EXPECT_TRUE(label.shownText().startsWith(QStringLiteral("/home/")));
    EXPECT_TRUE(label.shownText().endsWith(QStringLiteral("ende.tif")));
    EXPECT_LT(label.sizeHint().width(), 300);
    // A zero minimum width lets a layout shrink the label as far as it likes.
    EXPECT_EQ(label.minimumSizeHint().width(), 0);
}
