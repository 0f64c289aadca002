// The scan controller with SANE's virtual "test" scanner, built without the window:
// the scanner list, a feeder batch arriving page by page, stopping it, and a close
// asked for during a scan.

#include "scan/ScanController.h"
#include "common/ClientRoutines.h"
#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "gui/JobGuard.h"
#include "pages/PageList.h"
#include "platform/sane/WiaDevice.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <gtest/gtest.h>

using testing_env::waitFor;

namespace {

const QString kTest0 = QStringLiteral("Noname frontend-tester (test:0)");

class ScanControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each change of the guard's busy state is recorded as "red" (busy) or "green" (idle), so
        // a test can check that one scan makes exactly one red-then-green cycle.
        QObject::connect(&guard, &gui::JobGuard::busyChanged,
                         [this](bool busy) { lights << (busy ? "red" : "green"); });
        // The combo box is parented to the window, so the window deletes it; the raw pointer stays
        // valid for the fixture's lifetime.
        combo = new QComboBox(&window);
        scan::ScanController::Parts parts;
        parts.ScannerComboBox = combo;
        parts.statusBar = window.statusBar();
        parts.aScannerSource = &aScannerSource;
        parts.LastScannerID = &lastScannerId;
        parts.JetztNicht = &jetztNicht;
        // These lambdas read the fixture's fields when they are called, not when they are set up,
        // so a test can change imagePage or panel after SetUp and before starting a scan.
        parts.imagePageActive = [this] { return imagePage; };
        parts.readPanel = [this] { return panel; };
        parts.EnableScanAction = [this](bool enabled) { scanEnabled = enabled; };
        controller = std::make_unique<scan::ScanController>(
            gui::WindowContext{&window, list, ui, guard}, std::move(parts));
        // The window is shown so that the progress bar and cancel button can report isVisible() as
        // true; widgets of a hidden window always report false.
        window.show();
    }
    /// The scanner list as the start-up timer fills it, with test:0 chosen, and a feeder
    /// batch of small grey pages set up in the panel.
    void chooseTestScanner() {
        controller->FillScannerList();
        // Three entries: the "Scanner ..." placeholder at index 0 and two virtual devices.
        ASSERT_EQ(combo->count(), 3);
        combo->setCurrentIndex(combo->findText(kTest0));
        panel.feeder = true;
        panel.resolution = 100;
        // indexOf gives -1 if "A6" is not among the paper size names; the cast narrows its
        // qsizetype to int.
        panel.paperIndex = int(scan::paperSizeNames().indexOf(QStringLiteral("A6")));
        panel.colorIndex = 1;
    }
    /// Makes the virtual scanner slow: about a fifth of a second per page.
    void slowScanner() {
        // The scanner must be opened first, because the options below belong to the device that
        // SelectScanner opens.
        ASSERT_TRUE(controller->SelectScanner());
        wia::Device* device = controller->job().AcquireParams().Wia().Device();
        ASSERT_NE(device, nullptr);
        wia::SaneOptions& o = device->options();
        ASSERT_TRUE(o.setBoolean(o.find("read-delay"), true));
        ASSERT_TRUE(o.setNumber(o.find("read-delay-duration"), 20000));
    }
    QPushButton* cancelButton() const { return controller->cancelButton(); }
    // findChild gives nullptr until the controller puts a progress bar into the status bar, which
    // is why the page handler below checks for null.
    QProgressBar* progressBar() const { return window.statusBar()->findChild<QProgressBar*>(); }

    QMainWindow window;
    QComboBox* combo = nullptr;
    common::RecordingUiServices ui;
    pages::PageList list;
    gui::JobGuard guard;
    scan::ScanSettings panel;
    QStringList aScannerSource;
    int lastScannerId = -1;
    bool jetztNicht = false;
    bool imagePage = false;
    bool scanEnabled = false;
    QStringList lights;
    // Declared last, so it is destroyed first, before the guard, list, services and window that it
    // refers to.
    std::unique_ptr<scan::ScanController> controller;
};

TEST_F(ScanControllerTest, ListOffersTheVirtualScannersAndRemembersTheChoice) {
    // The remembered name is stored in lower case, yet test:0 is still chosen, so the lookup must
    // ignore case.
    common::RegWriteString(common::RegRoot::CurrentUser,
                           QStringLiteral("Software\\Tarnholt\\FolionixLight\\Scanner"),
                           QStringLiteral("LastScanner"), kTest0.toLower());
    controller->FillScannerList();
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Scanner ..."));
    EXPECT_EQ(combo->currentText(), kTest0);
    EXPECT_EQ(aScannerSource.value(0), kTest0 + QStringLiteral("||0||WIA||SCN"));
    EXPECT_TRUE(scanEnabled);
}

TEST_F(ScanControllerTest, FeederBatchArrivesPageByPage) {
    chooseTestScanner();
    QList<int> counts;
    bool progressShown = false;
    bool notNowDuringScan = false;
    QObject::connect(&list, &pages::PageList::countChanged, [&](int count) {
        counts << count;
        progressShown = progressShown || (progressBar() && progressBar()->isVisible());
        // This is assigned rather than accumulated, so the check below sees the state at the tenth
        // and last page.
        notNowDuringScan = jetztNicht && guard.isRunning(gui::JobKind::Scan) && !combo->isEnabled();
    });
    controller->acScanStartExecute();
    // One countChanged per page, in order 1 to 10, shows that the pages are added one at a time
    // and not all at the end.
    EXPECT_EQ(counts, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(notNowDuringScan);
    EXPECT_FALSE(progressBar()->isVisible());
    EXPECT_FALSE(cancelButton()->isVisible());
    // Page index 9 is the tenth page; labels count from 1 with three digits, giving "No 010".
    EXPECT_EQ(list.page(9)->label(), QStringLiteral("No 010"));
    EXPECT_EQ(list.currentRow(), 9);
    EXPECT_FALSE(jetztNicht);
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(lights, (QStringList{"red", "green"}));
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

TEST_F(ScanControllerTest, AScanFromTheImagePageKeepsScanRequestsBlocked) {
    // Ctrl+N while editing: after the scan the image page is still active, so the
    // not-now flag stays true and scan requests from other programs stay blocked.
    chooseTestScanner();
    // A flatbed scan yields a single page.
    panel.feeder = false;
    imagePage = true;
    jetztNicht = true;
    controller->acScanStartExecute();
    EXPECT_EQ(list.count(), 1);
    EXPECT_TRUE(jetztNicht);
    // The first lambda decides whether a request is allowed; scanEnabled is true but jetztNicht is
    // still true, so the request is refused and the second lambda never runs.
    guard.setScanRequestHandler([this] { return scanEnabled && !jetztNicht; },
                                [this] { controller->acScanStartExecute(); });
    EXPECT_EQ(guard.scanRequest(), gui::Verdict::Refused);
    EXPECT_EQ(list.count(), 1);
}

TEST_F(ScanControllerTest, ScannenDuringABatchStartsNothing) {
    chooseTestScanner();
    // The second page arrives while the scan runs, however fast the device is.
    bool checked = false;
    QObject::connect(&list, &pages::PageList::countChanged, [&](int count) {
        // The check runs only once, at the second page, so it happens in the middle of the batch.
        if (count != 2) {
            return;
        }
        EXPECT_FALSE(guard.allows(gui::Request::ScanStart));
        // The guard refuses ScanStart here, so this second press must neither start a job nor end
        // the running one; the cancel button stays visible.
        controller->acScanStartExecute(); // as a second press would
        EXPECT_TRUE(cancelButton()->isVisible());
        EXPECT_TRUE(jetztNicht);
        checked = true;
    });
    controller->acScanStartExecute();
    EXPECT_TRUE(checked);
    EXPECT_EQ(list.count(), 10);
    EXPECT_EQ(lights, (QStringList{"red", "green"})) << "one job, one light cycle";
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

struct StopCase {
    const char* name;
    bool escape; ///< Esc, else the "Abbrechen" button
};
class ScanControllerStopTest : public ScanControllerTest,
                               public ::testing::WithParamInterface<StopCase> {};

TEST_P(ScanControllerStopTest, StopsTheBatchAfterTheSheetBeingScanned) {
    chooseTestScanner();
    slowScanner();
    window.activateWindow();
    QObject::connect(&list, &pages::PageList::countChanged, [&](int count) {
        if (count != 2) {
            return;
        }
        ASSERT_TRUE(cancelButton()->isVisible());
        if (GetParam().escape) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // The key is sent to the combo box, not to the cancel button.
            QApplication::sendEvent(combo, &press);
        } else {
            cancelButton()->click();
        }
    });
    controller->acScanStartExecute();
    // The sheet being scanned when the stop came is still finished, so at least two pages arrive
    // but fewer than the ten in the feeder.
    EXPECT_GE(list.count(), 2);
    EXPECT_LT(list.count(), 10);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    EXPECT_TRUE(guard.idle());
}
INSTANTIATE_TEST_SUITE_P(Ways, ScanControllerStopTest,
                         ::testing::Values(StopCase{"CancelButton", false},
                                           StopCase{"Escape", true}),
                         [](const auto& info) { return info.param.name; });

// Closing during a scan stops the batch after the sheet being scanned; the close goes
// ahead when the scan has ended.
TEST_F(ScanControllerTest, ACloseDuringAScanStopsTheBatchThenGoesAhead) {
    chooseTestScanner();
    slowScanner();
    gui::JobGuard::CloseAnswer answer;
    QObject::connect(&list, &pages::PageList::countChanged, [&](int count) {
        if (count == 1) {
            // The close is asked for while the first page has just arrived and the scan is still
            // running, so it is queued instead of granted.
            answer = guard.requestClose();
        }
    });
    bool closeReady = false;
    QObject::connect(&guard, &gui::JobGuard::closeReady, [&] { closeReady = true; });
    controller->acScanStartExecute();
    EXPECT_EQ(answer.verdict, gui::Verdict::Queued);
    EXPECT_EQ(answer.notice, gui::JobGuard::closeNotice(gui::JobKind::Scan, true));
    EXPECT_LT(list.count(), 10);
    // closeReady may be emitted only after acScanStartExecute returns, so waitFor keeps polling
    // until it arrives or gives up.
    EXPECT_TRUE(waitFor([&] { return closeReady; }));
}

} // namespace
