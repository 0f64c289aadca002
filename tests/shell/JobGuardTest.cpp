// The window under its job guard: for every kind of running job, what each action,
// a scan request, dragging and closing do; scan requests held while a message box is
// open; the busy light until the last job ends.
#include "WindowTestSupport.h"

#include "common/ScanRequestServer.h"
#include "gui/JobGuard.h"
#include "pages/PageList.h"
#include "pages/ThumbnailView.h"

#include <QAction>
#include <QComboBox>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

using namespace shell;
using gui::JobKind;
using window_test::waitFor;
using window_test::WindowTest;

namespace {

void addPage(TMainFm& window) {
    window.Pages->appendPages({std::make_shared<pages::Page>(pages::newBilevelImage(16, 16))});
}

/// A scanner entry to choose; a scan started with it ends at once with a message.
void offerScanner(TMainFm& window) {
    window.ScannerComboBox->addItems(
        {QStringLiteral("Scanner ..."), QStringLiteral("Test scanner")});
    window.ScannerComboBox->setCurrentIndex(1);
}

/// The actions that change the page list or start a job: off while any job runs.
QList<QAction*> listActions(const TMainFm& w) {
    return {w.acScanStart,  w.acImageLoad,   w.acSaveTo,    w.acSelectSaveTo, w.acPrint,
            w.acRotateLeft, w.acRotateRight, w.acRotate180, w.acDelete,       w.acClear,
            w.acEditImage,  w.acBack,        w.acCopyBack};
}

/// Actions that never touch the pages: on whatever runs.
QList<QAction*> freeActions(const TMainFm& w) {
    return {w.acClose, w.acPreview, w.acClearKeyWords, w.acShowInfo, w.acZoom100};
}

class GuardedWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        offerScanner(*window);
        addPage(*window);
        QObject::connect(window->acScanStart, &QAction::triggered, [this] { ++scans; });
    }
    int scans = 0;
};

class JobTableTest : public GuardedWindowTest, public ::testing::WithParamInterface<JobKind> {};

const char* kindName(JobKind kind) {
    switch (kind) {
    case JobKind::Load:
        return "Load";
    case JobKind::Scan:
        return "Scan";
    case JobKind::Save:
        return "Save";
    case JobKind::OcrHandoff:
        return "OcrHandoff";
    case JobKind::BlankPages:
        return "BlankPages";
    case JobKind::Rotation:
        return "Rotation";
    case JobKind::Edit:
        return "Edit";
    case JobKind::Print:
        return "Print";
    case JobKind::PdfImport:
        return "PdfImport";
    case JobKind::Twain:
        return "Twain";
    }
    return "?";
}

bool isScan(JobKind kind) {
    return kind == JobKind::Scan || kind == JobKind::Twain;
}

} // namespace

// Running job × action: every list action is off and every free one on; a drag is
// refused; a scan request is dropped under a scan and held under anything else, and
// the held one starts exactly one scan when the job has ended.
TEST_P(JobTableTest, ActionsDragAndScanRequests) {
    window->UpdateActions();
    for (QAction* action : listActions(*window) + freeActions(*window)) {
        EXPECT_TRUE(action->isEnabled()) << "idle: " << action->objectName().toStdString();
    }
    auto job = window->Guard().tryBegin(GetParam());
    ASSERT_TRUE(job);
    EXPECT_FALSE(window->Guard().tryBegin(JobKind::Load)) << "one job at a time";
    window->UpdateActions();
    for (QAction* action : listActions(*window)) {
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    }
    for (QAction* action : freeActions(*window)) {
        EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    }
    auto* view = static_cast<pages::ThumbnailView*>(window->ImageEnMView);
    const std::unique_ptr<QMimeData> drag(view->dragData());
    EXPECT_FALSE(view->acceptsDrag(drag.get()));

    EXPECT_FALSE(window->HandleMsg());
    EXPECT_FALSE(window->HandleMsg()); // a second request collapses into the first
    EXPECT_EQ(window->Guard().scanRequestHeld(), !isScan(GetParam()));
    EXPECT_EQ(scans, 0);
    job.reset();
    const int expected = isScan(GetParam()) ? 0 : 1;
    EXPECT_TRUE(waitFor([&] { return scans == expected && !window->Guard().scanRequestHeld(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(scans, expected);
}

// Running job × close: the window stays open, the user is told whether the job is
// cancelled or awaited, a job that can be cancelled is, and the window closes once the
// job has ended.
TEST_P(JobTableTest, CloseCancelsOrWaitsThenCloses) {
    int cancels = 0;
    const bool cancellable =
        GetParam() == JobKind::Load || isScan(GetParam()) || GetParam() == JobKind::BlankPages;
    auto job =
        window->Guard().tryBegin(GetParam(), cancellable ? std::function<void()>([&] { ++cancels; })
                                                         : std::function<void()>());
    ASSERT_TRUE(job);
    EXPECT_FALSE(closeWindow());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(cancels, cancellable ? 1 : 0);
    ASSERT_FALSE(ui.statuses.isEmpty());
    EXPECT_EQ(ui.statuses.last(), gui::JobGuard::closeNotice(GetParam(), cancellable));
    EXPECT_FALSE(window->HandleMsg()) << "no scan starts under a pending close";
    job.reset();
    EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
    EXPECT_EQ(scans, 0);
    EXPECT_EQ(window->Pages->count(), 0) << "the close sequence ran";
}

INSTANTIATE_TEST_SUITE_P(EveryJob, JobTableTest, ::testing::ValuesIn(gui::kAllJobKinds),
                         [](const auto& info) { return std::string(kindName(info.param)); });

// The static table: one answer for every running job and every request.
TEST(JobGuardTableTest, EveryPairHasItsAnswer) {
    for (JobKind kind : gui::kAllJobKinds) {
        for (gui::Request request : gui::kAllRequests) {
            gui::Verdict expected = gui::Verdict::Refused;
            if (request == gui::Request::Preview) {
                expected = gui::Verdict::Allowed;
            } else if (request == gui::Request::Close) {
                expected = gui::Verdict::Queued;
            } else if (request == gui::Request::ScanRequest) {
                expected = isScan(kind) ? gui::Verdict::Refused : gui::Verdict::Queued;
            }
            EXPECT_EQ(gui::JobGuard::verdict(kind, request), expected)
                << kindName(kind) << " × " << int(request);
        }
    }
}

// A request from another program while one of our message boxes is open is decided
// only after the box has closed.
TEST_F(GuardedWindowTest, ScanRequestUnderAMessageBoxWaitsForTheBox) {
    window->SetUiServices(nullptr); // real message boxes
    auto* server = window->findChild<common::ScanRequestServer*>();
    ASSERT_NE(server, nullptr);
    int handled = 0;
    QObject::connect(server, &common::ScanRequestServer::messageReceived, [&] { ++handled; });
    int scansWhileOpen = -1;
    bool boxSeen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        boxSeen = box != nullptr;
        if (!box) {
            return;
        }
        EXPECT_EQ(common::SendScanRequest(), common::ScanRequestResult::Sent);
        EXPECT_TRUE(waitFor([&] { return handled == 1; }));
        QCoreApplication::processEvents();
        scansWhileOpen = scans;
        window->SetUiServices(&ui); // the scan's own message must not wait for a person
        box->button(QMessageBox::No)->click();
    });
    window->UpdateActions();
    window->acClear->trigger(); // "Möchten Sie alle Bilder wirklich löschen?" → Nein
    ASSERT_TRUE(boxSeen);
    EXPECT_EQ(scansWhileOpen, 0);
    EXPECT_TRUE(waitFor([&] { return scans == 1; }));
    EXPECT_EQ(window->Pages->count(), 1);
}

// "Ja" under "Alles löschen" deletes the pages the list held when the question was
// asked; the page that arrived meanwhile stays.
TEST_F(GuardedWindowTest, YesUnderClearDeletesOnlyThePagesAskedAbout) {
    ui.whileAsking = [&] { addPage(*window); };
    window->UpdateActions();
    window->acClear->trigger();
    EXPECT_EQ(window->Pages->count(), 1);
    EXPECT_EQ(window->ThumbStatusPanel(1), QStringLiteral("1"));
}

// The light goes to ready only when the last job ends; meanwhile no click frees the
// pages for dragging.
TEST_F(GuardedWindowTest, BusyLightStaysBusyUntilTheLastJobEnds) {
    auto scan = window->Guard().tryBegin(JobKind::Scan);
    auto blankPages = window->Guard().beginStep(JobKind::BlankPages);
    EXPECT_EQ(window->BusyIndicator(), BusyState::Busy);
    scan.reset();
    EXPECT_EQ(window->BusyIndicator(), BusyState::Busy);
    EXPECT_TRUE(window->NotDrag);
    auto* view = window->ImageEnMView->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    EXPECT_TRUE(window->NotDrag);
    blankPages.reset();
    EXPECT_EQ(window->BusyIndicator(), BusyState::Ready);
    EXPECT_FALSE(window->NotDrag);
}

// Work that must not come between the user and a job or a dialog (the update
// announcement) runs once the last job has ended and the last dialog has closed.
TEST(JobGuardSettledTest, WorkWaitsForTheLastJobAndTheLastDialog) {
    gui::JobGuard guard;
    int ran = 0;
    auto save = guard.tryBegin(JobKind::Save);
    guard.runWhenSettled(&guard, [&] { ++ran; });
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
    {
        const gui::JobGuard::ModalScope question(guard);
        save.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, 0);
    }
    EXPECT_TRUE(waitFor([&] { return ran == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

TEST(JobGuardSettledTest, WorkRunsFromTheEventLoopWhenNothingRuns) {
    gui::JobGuard guard;
    int ran = 0;
    guard.runWhenSettled(&guard, [&] { ++ran; });
    EXPECT_EQ(ran, 0); // not inside the caller
    EXPECT_TRUE(waitFor([&] { return ran == 1; }));
}

TEST(JobGuardSettledTest, WorkIsDroppedWithItsContextOrWhenTheWindowCloses) {
    gui::JobGuard guard;
    int ran = 0;
    auto context = std::make_unique<QObject>();
    auto print = guard.tryBegin(JobKind::Print);
    guard.runWhenSettled(context.get(), [&] { ++ran; });
    context.reset();
    print.reset();
    QCoreApplication::processEvents();

    bool closeReady = false;
    QObject::connect(&guard, &gui::JobGuard::closeReady, [&] { closeReady = true; });
    auto load = guard.tryBegin(JobKind::Load, [] {});
    guard.runWhenSettled(&guard, [&] { ++ran; });
    EXPECT_EQ(guard.requestClose().verdict, gui::Verdict::Queued);
    load.reset();
    EXPECT_TRUE(waitFor([&] { return closeReady; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}
