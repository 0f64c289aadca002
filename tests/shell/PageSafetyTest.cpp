// The window's safety net under the page list: the question before closing with unsaved
// pages, undo and redo of the list with their keys, actions and enable rules, and the
// recovery offer at start.

#include "WindowTestSupport.h"

#include "../pages/PageStateSupport.h"
#include "common/ClientRoutines.h"
#include "gui/JobGuard.h"
#include "gui/UndoShortcuts.h"
#include "pages/PageHistory.h"
#include "pages/PageJournal.h"
#include "pages/PageList.h"
#include "pages/RecoveryController.h"
#include "pages/internal/JournalFormat.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QShortcut>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWindow>

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>

using namespace shell;
using page_state::newPage;
using page_state::stateOf;
using window_test::waitFor;
using window_test::WindowTest;

namespace {

using PageSafetyTest = WindowTest;

void addPages(TMainFm& w, int count, int seed = 1) {
    pages::PageSequence sequence;
    for (int i = 0; i < count; ++i) {
        sequence.push_back(newPage(i % 2 ? QImage::Format_RGB888 : QImage::Format_Mono, seed + i));
    }
    w.Pages->appendLabelledPages(sequence);
}

/// A key press in the thumbnail list; the application tries the window's shortcuts
/// first, as for a key from the keyboard.
void press(TMainFm& w, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QApplication::setActiveWindow(&w);
    w.UpdateActions();
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(w.ImageEnMView, &event);
    QCoreApplication::processEvents();
}

const QString kCloseQuestion =
    QStringLiteral("Es gibt 3 Seiten, die noch nicht gespeichert wurden. Trotzdem beenden? "
                   "[Beenden|Abbrechen]");

// Closing with pages never saved asks first: "Abbrechen" keeps the window and its pages.
TEST_F(PageSafetyTest, CloseWithUnsavedPagesAsksAndCancelKeepsAll) {
    addPages(*window, 3);
    ui.choices = {1}; // "Abbrechen"
    EXPECT_FALSE(closeWindow());
    EXPECT_EQ(ui.choiceQuestions, QStringList{kCloseQuestion});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Pages->count(), 3);
    EXPECT_TRUE(ui.questions.isEmpty()) << "the close sequence did not start";
}

TEST_F(PageSafetyTest, CloseWithUnsavedPagesAsksAndQuitCloses) {
    addPages(*window, 3);
    ui.choices = {0}; // "Beenden"
    EXPECT_TRUE(closeWindow());
    EXPECT_EQ(ui.choiceQuestions, QStringList{kCloseQuestion});
    EXPECT_EQ(window->Pages->count(), 0) << "the close sequence ran";
}

// Saved pages, and a page saved and then turned again, are told apart.
TEST_F(PageSafetyTest, SavedPagesCloseWithoutQuestionUntilChanged) {
    addPages(*window, 2);
    window->Pages->markSaved(window->Pages->pages());
    EXPECT_EQ(window->UnsavedPageCount(), 0);
    window->Pages->selectRows({1});
    window->UpdateActions();
    window->acRotateRight->trigger();
    EXPECT_EQ(window->UnsavedPageCount(), 1) << "a turned page is unsaved again";
    window->Pages->markSaved(window->Pages->pages());
    EXPECT_TRUE(closeWindow());
    EXPECT_TRUE(ui.choiceQuestions.isEmpty());
}

// Ctrl+Z on the scan page takes back the list's last step, Ctrl+Y and Ctrl+Shift+Z do
// it again; on the image page the keys reach the editor's "Rückgängig" only.
TEST_F(PageSafetyTest, UndoKeysGoToTheActivePage) {
    addPages(*window, 2);
    addPages(*window, 1, 10);
    ASSERT_EQ(window->Pages->count(), 3);
    press(*window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window->Pages->count(), 2);
    press(*window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window->Pages->count(), 0);
    press(*window, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(window->Pages->count(), 2);
    press(*window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->Pages->count(), 3);

    window->cxPageControl->setCurrentWidget(window->ImageTab);
    EXPECT_EQ(window->UndoKeys().target(true), window->acUndo);
    EXPECT_EQ(window->UndoKeys().target(false), nullptr);
    int editorUndos = 0;
    QObject::connect(window->acUndo, &QAction::triggered, [&] { ++editorUndos; });
    window->acUndo->setEnabled(true); // as the editor's rule does while it has a step
    QApplication::setActiveWindow(window.get());
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    QApplication::sendEvent(window->ImageEnView1, &event);
    EXPECT_EQ(editorUndos, 1);
    EXPECT_EQ(window->Pages->count(), 3) << "the list's steps are not the editor's";
    window->cxPageControl->setCurrentWidget(window->ScanTab);
}

// One owner of each key: no action of the window carries Ctrl+Z, Ctrl+Y or
// Ctrl+Shift+Z, so Qt never sees an ambiguous shortcut.
TEST_F(PageSafetyTest, UndoKeysHaveOneOwner) {
    QList<QKeySequence> keys = gui::UndoShortcuts::redoKeys();
    keys << gui::UndoShortcuts::undoKey();
    for (const QKeySequence& key : keys) {
        int owners = 0;
        for (QAction* action : window->findChildren<QAction*>()) {
            owners += action->shortcuts().contains(key) ? 1 : 0;
        }
        for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
            owners += shortcut->key() == key ? 1 : 0;
        }
        EXPECT_EQ(owners, 1) << key.toString().toStdString();
    }
}

// The list's undo and redo sit in the scan toolbar and the context menu, with icons,
// and are on exactly while the history has a step and no job runs.
TEST_F(PageSafetyTest, UndoActionsFollowTheStackAndTheGuard) {
    for (QAction* action : {window->acPageUndo, window->acPageRedo}) {
        EXPECT_TRUE(window->PopupMenu->actions().contains(action));
        EXPECT_TRUE(window->Scanmenu->actions().contains(action));
        EXPECT_FALSE(action->icon().isNull());
    }
    EXPECT_EQ(window->acPageUndo->text(), QStringLiteral("Rückgängig"));
    EXPECT_EQ(window->acPageRedo->text(), QStringLiteral("Wiederholen"));
    window->UpdateActions();
    EXPECT_FALSE(window->acPageUndo->isEnabled());
    addPages(*window, 2);
    window->UpdateActions();
    EXPECT_TRUE(window->acPageUndo->isEnabled());
    EXPECT_FALSE(window->acPageRedo->isEnabled());
    {
        const auto job = window->Guard().tryBegin(gui::JobKind::Load);
        window->UpdateActions();
        EXPECT_FALSE(window->acPageUndo->isEnabled()) << "off while a job runs";
        press(*window, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(window->Pages->count(), 2);
    }
    window->UpdateActions();
    window->acPageUndo->trigger();
    EXPECT_EQ(window->Pages->count(), 0);
    window->UpdateActions();
    EXPECT_FALSE(window->acPageUndo->isEnabled());
    EXPECT_TRUE(window->acPageRedo->isEnabled());
}

// "Speichern" with "Automatisch leeren" is one step: "Rückgängig" brings the saved pages
// back, as saved pages.
TEST_F(PageSafetyTest, ClearAfterSaveIsOneUndoStep) {
    QTemporaryDir folder;
    addPages(*window, 3);
    const auto before = stateOf(*window->Pages);
    window->ClearAfterSave->setChecked(true);
    window->PdfTitle->setText(QStringLiteral("Brief"));
    ui.saveFile = folder.filePath(QStringLiteral("out.pdf"));
    window->UpdateActions();
    window->acSaveTo->trigger();
    ASSERT_TRUE(QFile::exists(ui.saveFile));
    EXPECT_EQ(window->Pages->count(), 0);
    window->UpdateActions();
    window->acPageUndo->trigger();
    auto expected = before;
    for (auto& page : expected) {
        page.saved = true; // the file was written: the save itself is not taken back
        page.pdfTitle = QStringLiteral("Brief");
    }
    EXPECT_EQ(stateOf(*window->Pages), expected);
    EXPECT_EQ(window->UnsavedPageCount(), 0);
}

/// A window whose pages were journaled, then left as a crash would leave them.
class RecoveryOfferTest : public WindowTest {
protected:
    /// Journals `count` pages in the window, copies its folder as an ended instance's
    /// and returns the pages' state.
    std::vector<page_state::PageState> crashWith(int count) {
        addPages(*window, count);
        window->Pages->selectRows({0});
        window->UpdateActions();
        window->acRotateLeft->trigger();
        window->Pages->markSaved({window->Pages->page(1)});
        EXPECT_TRUE(window->Journal().waitWritten(20000));
        crashed = page_state::copyAsEndedInstance(window->Journal().folder());
        return stateOf(*window->Pages);
    }
    QString crashed;
};

struct OfferCase {
    const char* name;
    int answer;
    bool restored;
    bool folderKept;
};

class RecoveryAnswerTest : public RecoveryOfferTest,
                           public ::testing::WithParamInterface<OfferCase> {};

TEST_P(RecoveryAnswerTest, AnswerDecidesWhatBecomesOfThePages) {
    const auto pagesBefore = crashWith(4);
    window->Pages->markSaved(window->Pages->pages()); // closes without a question
    ui.choices = {GetParam().answer};
    ui.choiceQuestions.clear();
    open(); // the next start
    ASSERT_TRUE(waitFor([&] { return !ui.choiceQuestions.isEmpty(); }));
    EXPECT_TRUE(ui.choiceQuestions.first().startsWith(
        QStringLiteral("Folionix wurde nicht ordnungsgemäß beendet. 4 Seiten vom ")))
        << ui.choiceQuestions.first().toStdString();
    EXPECT_TRUE(ui.choiceQuestions.first().endsWith(
        QStringLiteral(" wiederherstellen? [Wiederherstellen|Verwerfen|Später]")));
    EXPECT_TRUE(waitFor([&] { return window->RecoveryCtl().pendingRestores() == 0; }));
    if (GetParam().restored) {
        EXPECT_EQ(stateOf(*window->Pages), pagesBefore);
    } else {
        EXPECT_EQ(window->Pages->count(), 0);
    }
    EXPECT_EQ(QFileInfo::exists(crashed), GetParam().folderKept);
    ui.choices = {0};
    ui.choiceQuestions.clear();
    window->Pages->markSaved(window->Pages->pages());
    open(); // asked again only when kept
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitFor([&] { return window->RecoveryCtl().pendingRestores() == 0; }));
    EXPECT_EQ(ui.choiceQuestions.size(), GetParam().folderKept ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, RecoveryAnswerTest,
                         ::testing::Values(OfferCase{"Wiederherstellen", 0, true, false},
                                           OfferCase{"Verwerfen", 1, false, false},
                                           OfferCase{"Spaeter", 2, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The clean-up at exit spares an ended instance's folder with a journal, and removes
// one without.
TEST_F(RecoveryOfferTest, CleanUpSparesJournaledFolders) {
    crashWith(2);
    const QString plain = common::CacheFolder() + QStringLiteral("/instance-999997-PLAIN");
    QDir().mkpath(plain);
    QFile(plain + QStringLiteral("/left.tmp")).open(QIODevice::WriteOnly);
    common::ClearCacheFolder();
    EXPECT_TRUE(common::HoldsPageJournal(crashed));
    EXPECT_FALSE(QFileInfo::exists(plain));
    common::RemoveFolderTree(crashed);
}

// A journal of a newer program is named in the status bar, not asked about, and kept.
TEST_F(RecoveryOfferTest, NewerJournalIsNamedAndKept) {
    crashWith(1);
    QFile journal(crashed + u'/' + common::PageJournalFileName());
    ASSERT_TRUE(journal.open(QIODevice::ReadWrite));
    journal.write(pages::internal::encodeHeader(pages::internal::kJournalVersion + 1));
    journal.close();
    window->Pages->markSaved(window->Pages->pages());
    ui.statuses.clear();
    open();
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(ui.statuses.begin(), ui.statuses.end(),
                           [&](const QString& s) { return s.contains(crashed); });
    }));
    EXPECT_TRUE(ui.choiceQuestions.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(journal.fileName()));
    common::RemoveFolderTree(crashed);
}

} // namespace
