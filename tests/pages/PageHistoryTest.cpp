// Undo and redo of the page list: a table of change sequences, the list compared after
// every undo and every redo with the list as it was.

#include "PageStateSupport.h"

#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "pages/PageCommands.h"
#include "pages/PageHistory.h"
#include "pages/PageList.h"
#include "pages/PageRotation.h"

#include <QDir>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace pages;
using page_state::newPage;
using page_state::stateOf;

namespace {

/// The list as the user sees it, and which page objects it holds.
struct Snapshot {
    std::vector<page_state::PageState> state;
    std::vector<const Page*> identity;
    bool operator==(const Snapshot& o) const { return state == o.state && identity == o.identity; }
};

/// The saved mark is left out: a save that undo takes back (its "Automatisch leeren")
/// still wrote its file, so its pages stay saved.
Snapshot snapshot(const PageList& list) {
    Snapshot s{stateOf(list), {}};
    for (auto& page : s.state) {
        page.saved = false;
    }
    for (const PageRef& p : list.pages()) {
        s.identity.push_back(p.get());
    }
    return s;
}

void PrintTo(const Snapshot& s, std::ostream* out) {
    *out << s.state.size() << " pages:";
    for (const auto& p : s.state) {
        *out << ' ' << p;
    }
}

/// What one kind of change needs: the list, its history, the questions' answers and a
/// folder of image files.
struct World {
    PageList list;
    PageHistory history{list};
    common::RecordingUiServices ui;
    QTemporaryDir files;
    int seed = 0;
};

using Action = std::function<void(World&)>;

void insert(World& w) {
    w.list.appendLabelledPages(
        {newPage(QImage::Format_RGB888, ++w.seed), newPage(QImage::Format_Mono, ++w.seed, 90)});
}

void deleteSome(World& w) {
    w.list.selectRows({0, w.list.count() - 1});
    deleteSelectedPages(w.ui, w.list);
}

void clearAll(World& w) {
    deleteAllPages(w.ui, w.list);
}

void rotate(World& w, int angle) {
    const PageList::Batch batch(w.list);
    w.list.selectRows({0, w.list.count() / 2});
    PageSequence turned;
    rotateSelectedPages(w.list, angle, {}, &turned);
    w.history.recordRotation(turned, angle);
}

void move(World& w) {
    w.list.movePages({w.list.count() - 1, 1}, 0); // by drag and drop: one move
}

/// A scan batch: three sheets, then the blank-page removal takes the middle one.
void scan(World& w) {
    const PageList::Batch batch(w.list);
    int at = w.list.acquisitionInsertPosition(true);
    for (int sheet = 0; sheet < 3; ++sheet) {
        at = w.list.insertAcquiredPage(at, newPage(QImage::Format_Grayscale8, ++w.seed)) + 1;
    }
    w.list.removePages({at - 2});
}

/// "Datei öffnen" with two files, read as the window reads them, as one batch.
void load(World& w) {
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        const QString path = w.files.filePath(QStringLiteral("f%1.png").arg(++w.seed));
        QImageWriter(path).write(page_state::patterned(QImage::Format_Indexed8, 40, 30, w.seed));
        paths << path;
    }
    const PageList::Batch batch(w.list);
    LoadFilesCommand command(w.ui, w.list);
    bool done = false;
    QObject::connect(&command, &LoadFilesCommand::finished, [&] { done = true; });
    ASSERT_TRUE(command.start(paths));
    ASSERT_TRUE(testing_env::waitFor([&] { return done; }));
}

/// "Speichern" with "Automatisch leeren": the written pages are marked saved and removed
/// in one batch, as the save controller does.
void saveWithClear(World& w) {
    const PageList::Batch batch(w.list);
    const PageSequence written = w.list.pages();
    w.list.markSaved(written);
    QList<int> rows;
    for (int row = 0; row < w.list.count(); ++row) {
        rows << row;
    }
    w.list.removePages(rows);
}

struct Sequence {
    const char* name;
    std::vector<Action> steps;
};

class HistoryTableTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(HistoryTableTest, UndoAndRedoGiveBackEveryListAsItWas) {
    World w;
    ASSERT_TRUE(w.files.isValid());
    std::vector<Snapshot> states{snapshot(w.list)};
    for (const Action& step : GetParam().steps) {
        step(w);
        states.push_back(snapshot(w.list));
        ASSERT_NE(states.back(), states[states.size() - 2]) << "each step changes the list";
    }
    ASSERT_EQ(w.history.undoSteps(), static_cast<int>(GetParam().steps.size()));
    for (size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_EQ(w.history.undo(), PageHistory::Outcome::Done);
        EXPECT_EQ(snapshot(w.list), states[i - 1]) << "after undoing step " << i;
    }
    EXPECT_EQ(w.history.undo(), PageHistory::Outcome::NoStep);
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_EQ(w.history.redo(), PageHistory::Outcome::Done);
        EXPECT_EQ(snapshot(w.list), states[i]) << "after redoing step " << i;
    }
    EXPECT_FALSE(w.history.canRedo());
}

const Action kRotateLeft = [](World& w) { rotate(w, 90); };
const Action kRotate180 = [](World& w) { rotate(w, 180); };

INSTANTIATE_TEST_SUITE_P(
    Sequences, HistoryTableTest,
    ::testing::Values(
        Sequence{"InsertRotateMoveDelete", {insert, insert, kRotateLeft, move, deleteSome}},
        Sequence{"ScanLoadClear", {scan, load, clearAll}},
        Sequence{"LoadSaveWithClearInsert", {load, saveWithClear, insert}},
        Sequence{"TurnsAndMovesThenClear",
                 {insert, insert, move, kRotateLeft, kRotate180, deleteSome, clearAll}},
        Sequence{"ScanDeleteScanMove", {scan, deleteSome, scan, move}}),
    [](const auto& info) { return std::string(info.param.name); });

// A new change after an undo drops the steps that could have been redone.
TEST(PageHistoryTest, NewChangeEndsRedo) {
    World w;
    insert(w);
    insert(w);
    w.history.undo();
    EXPECT_TRUE(w.history.canRedo());
    move(w);
    EXPECT_FALSE(w.history.canRedo());
    EXPECT_EQ(w.history.redo(), PageHistory::Outcome::NoStep);
}

// At least a hundred steps; the oldest fall off, and their pages with them.
TEST(PageHistoryTest, KeepsTheLastHundredSteps) {
    World w;
    std::weak_ptr<Page> first;
    for (int i = 0; i < 60; ++i) { // 120 steps: each page added, then deleted
        w.list.appendPages({newPage(QImage::Format_Grayscale8, i, 8, 8)});
        if (i == 0) {
            first = w.list.page(0);
        }
        w.list.removePages({0});
    }
    EXPECT_EQ(w.history.undoSteps(), PageHistory::kDefaultLimit);
    EXPECT_TRUE(first.expired()) << "a page whose step fell off is freed";
    int undone = 0;
    while (w.history.undo() == PageHistory::Outcome::Done) {
        ++undone;
    }
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(w.list.count(), 0) << "back to the list after the 10th page was deleted";
    w.history.redo();
    ASSERT_EQ(w.list.count(), 1);
    EXPECT_EQ(w.list.page(0)->image(), page_state::patterned(QImage::Format_Grayscale8, 8, 8, 10));
}

// No step is taken while a batch of the list is open (a job adds pages now).
TEST(PageHistoryTest, NoUndoWhileABatchIsOpen) {
    World w;
    insert(w);
    {
        const PageList::Batch running(w.list);
        EXPECT_EQ(w.history.undo(), PageHistory::Outcome::NoStep);
        EXPECT_EQ(w.list.count(), 2);
    }
    EXPECT_EQ(w.history.undo(), PageHistory::Outcome::Done);
    EXPECT_EQ(w.list.count(), 0);
}

// The editor's write-back is no step of this history; a rotation undone afterwards turns
// back the image the editor wrote, which stays the editor's.
TEST(PageHistoryTest, UndoneRotationTurnsTheEditorsImageBack) {
    World w;
    insert(w);
    rotate(w, 90);
    const QImage edited = page_state::patterned(QImage::Format_RGB888, 33, 21, 5);
    w.list.page(0)->setImage(edited);
    w.list.imageChanged(0);
    EXPECT_EQ(w.history.undoSteps(), 2);
    ASSERT_EQ(w.history.undo(), PageHistory::Outcome::Done);
    EXPECT_EQ(w.list.page(0)->image(), rotatePageImage(edited, -90));
}

} // namespace
