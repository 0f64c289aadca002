/*
 * Runs the page-list scenarios through the whole main window instead of the bare controller. Files
 * are chosen in a real open dialog, which a timer fills in and accepts from inside the dialog's
 * own event loop. Each test triggers the window's actions and then reads the result from the page
 * list, the status panels, the busy indicator and the thumbnail view.
 */
#include "shell/WindowTestSupport.h"

#include "ImageFixtures.h"

#include "pages/PageList.h"
#include "pages/ThumbnailView.h"
#include "shell/PanelWidgets.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

#include <tiffio.h>

using namespace shell;
using window_test::waitFor;
using window_test::WindowTest;

namespace {

/// Answers the next "open file" dialog with `files` (or cancels it for none).
void answerOpenDialog(const QStringList& files) {
    // The zero-delay timer fires only once the modal dialog runs its own event loop, because
    // triggering the open action does not return until the dialog closes.
    QTimer::singleShot(0, [files] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // ASSERT inside the lambda only leaves the lambda; the dialog then stays open until the
        // wait below times out.
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->objectName(), QStringLiteral("OpenImageDialog"));
        if (files.isEmpty()) {
            dialog->reject();
            return;
        }
        QStringList quoted;
        for (const QString& file : files) {
            // Quoted names separated by spaces select several files at once in the dialog's name
            // field. They resolve against the directory set below, so every file must share the
            // first file's folder.
            quoted << QLatin1Char('"') + QFileInfo(file).fileName() + QLatin1Char('"');
        }
        dialog->setDirectory(QFileInfo(files.first()).absolutePath());
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(quoted.join(' '));
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

class PagesWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        fixtures::TiffPage page;
        page.width = 64;
        page.height = 48;
        page.xResolution = page.yResolution = 300;
        tiff = dir.filePath("three.tif");
        ASSERT_TRUE(fixtures::writeTiff(tiff, {page, page, page}));
        jpeg = dir.filePath("photo.jpg");
        ASSERT_TRUE(fixtures::writeFile(jpeg, fixtures::jpegBytes({})));
    }

    /// Runs "Datei öffnen" with the dialog answered, until the files are read.
    void load(const QStringList& files) {
        answerOpenDialog(files);
        window->UpdateActions();
        window->acImageLoad->trigger();
        // Waits up to 20 seconds for the window's busy indicator to show Ready, which marks the
        // end of reading.
        ASSERT_TRUE(waitFor([&] { return window->BusyIndicator() == BusyState::Ready; }, 20000));
    }

    QStringList labels() const {
        QStringList out;
        for (const pages::PageRef& p : window->Pages->pages()) {
            out << p->label();
        }
        return out;
    }

    QTemporaryDir dir;
    QString tiff;
    QString jpeg;
};

} // namespace

TEST_F(PagesWindowTest, OpeningATiffAndAJpegGivesFourPagesAndShowsTheLastPath) {
    load({tiff, jpeg});
    EXPECT_EQ(labels(), (QStringList{"No 001", "No 002", "No 003", "No 004"}));
    EXPECT_EQ(window->ThumbStatusPanel(1), QStringLiteral("4"));
    EXPECT_EQ(window->ThumbStatusPanel(3), QDir::toNativeSeparators(jpeg));
    EXPECT_EQ(window->Pages->currentRow(), 3);
    // Dragging must be allowed again once loading has finished.
    EXPECT_FALSE(window->NotDrag);
}

TEST_F(PagesWindowTest, CancellingTheDialogLeavesListAndLightAsTheyWere) {
    load({});
    EXPECT_TRUE(window->Pages->isEmpty());
    EXPECT_EQ(window->BusyIndicator(), BusyState::Ready);
    // The window shows "0" in the count panel even when nothing was loaded.
    EXPECT_EQ(window->ThumbStatusPanel(1), QStringLiteral("0"));
}

TEST_F(PagesWindowTest, AFileThatCannotBeReadIsNamedInTheStatusBar) {
    const QString bad = dir.filePath("empty.png");
    ASSERT_TRUE(fixtures::writeFile(bad, QByteArray()));
    load({bad, jpeg});
    EXPECT_EQ(window->Pages->count(), 1);
    ASSERT_EQ(ui.statuses.size(), 1);
    EXPECT_TRUE(ui.statuses[0].contains(QStringLiteral("empty.png")));
    EXPECT_TRUE(ui.errors.isEmpty());
}

TEST_F(PagesWindowTest, DeleteAndClearAskAndKeepLabels) {
    load({tiff, jpeg});
    window->Pages->selectRows({1});
    ui.answer = false;
    window->acDeleteExecute();
    EXPECT_EQ(window->Pages->count(), 4);
    ui.answer = true;
    window->acDeleteExecute();
    EXPECT_EQ(labels(), (QStringList{"No 001", "No 003", "No 004"}));
    EXPECT_EQ(window->ThumbStatusPanel(1), QStringLiteral("3"));
    window->acClearExecute();
    EXPECT_EQ(ui.questions.last(), QStringLiteral("Möchten Sie alle Bilder wirklich löschen?"));
    EXPECT_TRUE(window->Pages->isEmpty());
    EXPECT_EQ(window->ThumbStatusPanel(1), QStringLiteral("0"));
}

TEST_F(PagesWindowTest, RotateLeftTurnsTheThreeSelectedPages) {
    load({tiff, jpeg});
    window->Pages->selectRows({0, 2, 3});
    window->UpdateActions();
    // Rotate left is a quarter turn, so the selected pages get the same sizes as in the controller
    // test, and the unselected page 1 stays 64 x 48.
    window->acRotateLeft->trigger();
    EXPECT_EQ(window->Pages->page(0)->size(), QSize(48, 64));
    EXPECT_EQ(window->Pages->page(1)->size(), QSize(64, 48));
    EXPECT_EQ(window->Pages->page(2)->size(), QSize(48, 64));
    EXPECT_EQ(window->Pages->page(3)->size(), QSize(16, 32));
    EXPECT_EQ(window->BusyIndicator(), BusyState::Ready);
}

TEST_F(PagesWindowTest, ThumbSizeTrackBarSetsTheThumbnailSize) {
    // Only the value is set here; the window itself must react to the slider's change for the
    // icons to follow.
    window->ThumbSizeTb->setValue(80);
    EXPECT_EQ(window->ImageEnMView->iconSize(), QSize(80, 80));
    EXPECT_EQ(static_cast<pages::ThumbnailView*>(window->ImageEnMView)->thumbSize(), 80);
}

TEST_F(PagesWindowTest, BusyLightBlocksDragging) {
    auto* view = static_cast<pages::ThumbnailView*>(window->ImageEnMView);
    // Setting the busy indicator alone is enough to switch the view's drag block on and off.
    window->SetBusyIndicator(BusyState::Busy);
    EXPECT_TRUE(view->notDrag());
    window->SetBusyIndicator(BusyState::Ready);
    EXPECT_FALSE(view->notDrag());
}
