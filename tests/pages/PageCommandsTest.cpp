/*
 * Tests the page commands on a real PageList, with recording UI services answering the questions.
 * It covers deleting the selected or all pages, rotating the selection and loading files through
 * LoadFilesCommand while the event loop runs. The command tests set the selection with selectRows
 * and judge the result by labels, sizes, resolution and a marked corner pixel. The loading tests
 * connect the finished and fileOpened signals before start, wait with waitFor, and check the
 * recorded status lines and errors.
 */
#include "pages/PageCommands.h"
#include "common/TestEnvironment.h"
#include "pages/PageList.h"

#include "common/UiServices.h"

#include "ImageFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <tiffio.h>

using namespace pages;

namespace {

/// Answers the commands' questions as a person would, and records what they showed.
struct FakeHost {
    // Records the questions, status lines and errors; its answer and whileAsking members decide
    // what a question returns and what happens while it is open.
    common::RecordingUiServices recording;
    // Paths that run() hands to LoadFilesCommand::start.
    QStringList files;
    // Paths reported by fileOpened, in order.
    QStringList lastOpened;
};

using testing_env::waitFor;

/// n labelled pages; page k is k + 10 pixels wide and 5 high.
void fill(PageList& list, int n) {
    // Each page is appended alone, so each gets its own label. The widths 10 + k and the unequal
    // 300 x 150 resolution make a turn and a swap visible.
    for (int k = 0; k < n; ++k) {
        QImage image = newBilevelImage(10 + k, 5);
        image.setPixel(0, 0, 0);
        TIOParams params;
        params.DpiX = 300;
        params.DpiY = 150;
        list.appendLabelledPages({std::make_shared<Page>(image, params)});
    }
}

QStringList labels(const PageList& list) {
    QStringList out;
    for (const PageRef& p : list.pages()) {
        out << p->label();
    }
    return out;
}

TEST(PageCommandsTest, DeleteAsksFirstAndRemovesOnlyTheSelectedPages) {
    PageList list;
    fill(list, 4);
    FakeHost host;
    deleteSelectedPages(host.recording, list); // no current page: not even a question
    EXPECT_TRUE(host.recording.questions.isEmpty());

    list.selectRows({1});
    // A No answer must leave all four pages.
    host.recording.answer = false;
    deleteSelectedPages(host.recording, list);
    EXPECT_EQ(host.recording.questions,
              QStringList{"Möchten Sie die ausgewählten Bilder wirklich löschen?"});
    EXPECT_EQ(list.count(), 4);

    host.recording.answer = true;
    deleteSelectedPages(host.recording, list);
    // Row 1 held No 002; the other pages keep their labels and are not renumbered.
    EXPECT_EQ(labels(list), (QStringList{"No 001", "No 003", "No 004"}));
}

TEST(PageCommandsTest, ClearAsksFirst) {
    PageList list;
    fill(list, 3);
    FakeHost host;
    // Declining leaves all three pages.
    host.recording.answer = false;
    deleteAllPages(host.recording, list);
    EXPECT_EQ(list.count(), 3);
    host.recording.answer = true;
    deleteAllPages(host.recording, list);
    EXPECT_EQ(host.recording.questions.last(),
              QStringLiteral("Möchten Sie alle Bilder wirklich löschen?"));
    EXPECT_TRUE(list.isEmpty());
}

TEST(PageCommandsTest, RotateTurnsExactlyTheSelectedPages) {
    PageList list;
    fill(list, 5);
    list.selectRows({0, 2, 4});
    int repaints = 0;
    EXPECT_TRUE(rotateSelectedPages(list, 90, [&] { ++repaints; }));
    for (int row = 0; row < 5; ++row) {
        const PageRef page = list.page(row);
        const bool turned = row % 2 == 0;
        // Turned rows swap width and height, e.g. row 2 goes from 12 x 5 to 5 x 12, and their x
        // resolution takes the old y value 150.
        EXPECT_EQ(page->size(), turned ? QSize(5, 10 + row) : QSize(10 + row, 5)) << row;
        EXPECT_EQ(page->form(), PixelForm::Bilevel) << row;
        EXPECT_EQ(page->params().DpiX, turned ? 150 : 300) << row;
        // The black corner pixel went from top left to bottom left (a turn to the left).
        const QImage image = page->image();
        EXPECT_EQ(image.pixelIndex(0, turned ? image.height() - 1 : 0), 0) << row;
    }
    EXPECT_EQ(repaints, 3) << "one repaint after each turned page";
}

TEST(PageCommandsTest, RotateWithoutCurrentPageTurnsNothing) {
    PageList list;
    fill(list, 2);
    int repaints = 0;
    // With nothing selected the call still returns true, turns no page and never repaints.
    EXPECT_TRUE(rotateSelectedPages(list, 180, [&] { ++repaints; }));
    EXPECT_EQ(list.page(0)->image().pixelIndex(0, 0), 0);
    EXPECT_EQ(repaints, 0);
}

// The question runs an event loop; pages that arrive while it is open are not the
// ones the user agreed to delete.
TEST(PageCommandsTest, YesDeletesOnlyThePagesThatExistedWhenAsked) {
    PageList list;
    fill(list, 3);
    FakeHost host;
    // The two pages appended during the question get No 004 and No 005, and the clear spares them.
    host.recording.whileAsking = [&] { fill(list, 2); };
    deleteAllPages(host.recording, list);
    EXPECT_EQ(labels(list), (QStringList{"No 004", "No 005"}));

    list.selectRows({0});
    // A page labelled No 003 arrives and the selected No 004 moves from row 0 to the end. The
    // order becomes No 005, No 003, No 004, so the delete has to follow the page, not its row.
    host.recording.whileAsking = [&] {
        fill(list, 1);
        list.movePages({0}, list.count()); // the selected page moved to the end
    };
    deleteSelectedPages(host.recording, list);
    EXPECT_EQ(labels(list), (QStringList{"No 005", "No 003"}));
}

class LoadFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures::TiffPage page;
        page.width = 30;
        m_tiff = m_dir.filePath("three.tif");
        // Three identical 30 x 8 single-channel pages in one file.
        ASSERT_TRUE(fixtures::writeTiff(m_tiff, {page, page, page}));
        m_jpeg = m_dir.filePath("photo.jpg");
        ASSERT_TRUE(fixtures::writeFile(m_jpeg, fixtures::jpegBytes({})));
        m_bad = m_dir.filePath("broken.tif");
        // Only a 4-byte TIFF header with nothing after it, so no page can be read.
        ASSERT_TRUE(fixtures::writeFile(m_bad, QByteArray("II*\0", 4)));
    }

    bool run(LoadFilesCommand& command, FakeHost& host) {
        bool finished = false;
        // Both signals are connected before start, so no signal sent early is lost.
        QObject::connect(&command, &LoadFilesCommand::finished, [&] { finished = true; });
        QObject::connect(&command, &LoadFilesCommand::fileOpened,
                         [&](const QString& path) { host.lastOpened << path; });
        // False when start refuses or when finished does not arrive within 30 seconds.
        return command.start(host.files) && waitFor([&] { return finished; }, 30000);
    }

    QTemporaryDir m_dir;
    QString m_tiff;
    QString m_jpeg;
    QString m_bad;
};

TEST_F(LoadFilesTest, ThreePageTiffThenJpegGiveFourLabelledPages) {
    PageList list;
    fill(list, 1);
    list.selectRows({0}); // a current page does not make new pages go before it
    FakeHost host;
    host.files = {m_tiff, m_jpeg};
    LoadFilesCommand command(host.recording, list);
    ASSERT_TRUE(run(command, host));
    // One existing page, then three TIFF pages and one JPEG page appended at the end; the last one
    // becomes selected and current at row 4.
    EXPECT_EQ(labels(list), (QStringList{"No 001", "No 002", "No 003", "No 004", "No 005"}));
    EXPECT_EQ(list.page(4)->sourcePath(), m_jpeg);
    EXPECT_EQ(host.lastOpened.last(), m_jpeg);
    EXPECT_EQ(list.selectedRows(), QList<int>{4});
    EXPECT_EQ(list.currentRow(), 4);
    EXPECT_TRUE(host.recording.statuses.isEmpty());
}

TEST_F(LoadFilesTest, AnUnreadableFileIsNamedAndTheOthersStillLoad) {
    PageList list;
    FakeHost host;
    host.files = {m_jpeg, m_bad, m_tiff};
    LoadFilesCommand command(host.recording, list);
    ASSERT_TRUE(run(command, host));
    // The broken file adds no page: one JPEG page plus three TIFF pages.
    EXPECT_EQ(list.count(), 4);
    ASSERT_EQ(host.recording.statuses.size(), 1);
    // The status gives only the file name, not its full path, and the failure raises no error.
    EXPECT_EQ(host.recording.statuses[0],
              QStringLiteral("Die Datei \"broken.tif\" konnte nicht gelesen werden."));
    EXPECT_TRUE(host.recording.errors.isEmpty());
}

// A JPEG closed early decodes in part: its page is added, and the status bar names it so
// the user can look at what is missing.
TEST_F(LoadFilesTest, ADamagedJpegIsAddedAndNamedInTheStatusBar) {
    fixtures::JpegRecipe recipe;
    recipe.width = 256;
    recipe.height = 256;
    recipe.colour = [](int x, int y) { return qRgb(x, y, 255 - (x + y) / 2); };
    const QByteArray whole = fixtures::jpegBytes(recipe);
    const QString cut = m_dir.filePath("cut.jpg");
    // Halved and closed with an end-of-image marker, so it decodes only in part.
    ASSERT_TRUE(fixtures::writeFile(cut, whole.left(whole.size() / 2) + QByteArray("\xFF\xD9", 2)));
    PageList list;
    FakeHost host;
    host.files = {m_jpeg, cut};
    LoadFilesCommand command(host.recording, list);
    ASSERT_TRUE(run(command, host));
    // Both files add a page; the damage is reported as a status line, not as an error.
    EXPECT_EQ(list.count(), 2);
    ASSERT_EQ(host.recording.statuses.size(), 1);
    EXPECT_EQ(host.recording.statuses[0],
              QStringLiteral("Beschädigt oder unvollständig, geladen so weit lesbar: cut.jpg"));
    EXPECT_TRUE(host.recording.errors.isEmpty());
}

TEST_F(LoadFilesTest, NoFilesStartNothing) {
    PageList list;
    fill(list, 2);
    FakeHost host; // no files: the dialog was cancelled
    LoadFilesCommand command(host.recording, list);
    // An empty list makes start return false without starting anything or touching the list.
    EXPECT_FALSE(command.start({}));
    EXPECT_FALSE(command.isRunning());
    EXPECT_EQ(list.count(), 2);
}

TEST_F(LoadFilesTest, PagesArriveWhileTheEventLoopKeepsRunning) {
    fixtures::JpegRecipe recipe;
    recipe.width = 800;
    recipe.height = 1100;
    const QString big = m_dir.filePath("big.jpg");
    ASSERT_TRUE(fixtures::writeFile(big, fixtures::jpegBytes(recipe)));
    PageList list;
    FakeHost host;
    // A hundred copies of one 800 x 1100 JPEG keep the load running long enough to watch it.
    host.files = QStringList(100, big);
    LoadFilesCommand command(host.recording, list);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // The 5 ms timer counts how often the event loop ran during the load.
    timer.start(5);
    std::vector<int> countsSeen;
    QObject::connect(&list, &PageList::countChanged, [&](int n) { countsSeen.push_back(n); });
    ASSERT_TRUE(run(command, host));
    EXPECT_EQ(list.count(), 100);
    // Pages came one file at a time, and the loop served its timer meanwhile.
    EXPECT_EQ(countsSeen.size(), 100u);
    // More than ten ticks show the loop was served again and again while files loaded.
    EXPECT_GT(ticks, 10);
}

} // namespace
