// Scanning from the main window with SANE's virtual "test" scanner: the scanner list,
// a feeder batch arriving page by page, stopping it, and closing during a scan.

#include "shell/WindowTestSupport.h"

#include "common/ClientRoutines.h"
#include "pages/PageList.h"
#include "scan/MainWindowScan.h"
#include "shell/PanelWidgets.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

using window_test::waitFor;
using window_test::WindowTest;

namespace {

// The display text of the first virtual test device, as both the scanner list and the devices
// command show it.
const QString kTest0 = QStringLiteral("Noname frontend-tester (test:0)");

class MainWindowScanTest : public WindowTest {
protected:
    /// The scanner list as the start-up timer fills it, with test:0 chosen, and a feeder
    /// batch of small grey pages set up in the panel.
    void chooseTestScanner() {
        window->FillScannerList();
        // Three items: the placeholder plus the two virtual test devices.
        ASSERT_EQ(window->ScannerComboBox->count(), 3);
        window->ScannerComboBox->setCurrentIndex(window->ScannerComboBox->findText(kTest0));
        ASSERT_TRUE(window->acScanStart->isEnabled());
        window->FeederCheckBox->setChecked(true);
        window->ResolutionSpin->setValue(100);
        window->ScanSizeComboBox->setCurrentIndex(
            window->ScanSizeComboBox->findText(QStringLiteral("A6")));
        window->ColorComboBox->setCurrentIndex(1);
    }
    /// Makes the virtual scanner slow: about a fifth of a second per page.
    void slowScanner() {
        // The device only exists in the job's acquire parameters once SelectScanner has succeeded,
        // so the options can be set only after it.
        ASSERT_TRUE(window->SelectScanner());
        wia::Device* device =
            scan::MainWindowScan::of(window.get())->job().AcquireParams().Wia().Device();
        ASSERT_NE(device, nullptr);
        wia::DeviceOptions& o = device->options();
        ASSERT_TRUE(o.setBoolean(o.find("read-delay"), true));
        ASSERT_TRUE(o.setNumber(o.find("read-delay-duration"), 20000));
    }
    QPushButton* cancelButton() const {
        // The button is found by its German caption. Callers dereference the result directly, so
        // it must exist in the status bar.
        for (QPushButton* b : window->dxStatusBar->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Abbrechen")) {
                return b;
            }
        }
        return nullptr;
    }
    QProgressBar* progressBar() const { return window->dxStatusBar->findChild<QProgressBar*>(); }
};

TEST_F(MainWindowScanTest, ListOffersTheVirtualScannersAndRemembersTheChoice) {
    // The stored name is lower-cased, yet the list must still select the matching entry, so the
    // remembered choice is compared without regard to case.
    common::RegWriteString(common::RegRoot::CurrentUser,
                           QStringLiteral("Software\\Tarnholt\\FolionixLight\\Scanner"),
                           QStringLiteral("LastScanner"), kTest0.toLower());
    window->FillScannerList();
    EXPECT_EQ(window->ScannerComboBox->itemText(0), QStringLiteral("Scanner ..."));
    EXPECT_EQ(window->ScannerComboBox->currentText(), kTest0);
    // A source string is the display text, then the device index and two tags, all joined by "||".
    EXPECT_EQ(window->aScannerSource.value(0), kTest0 + QStringLiteral("||0||WIA||SCN"));
    EXPECT_TRUE(window->acScanStart->isEnabled());
}

TEST_F(MainWindowScanTest, FeederBatchArrivesPageByPage) {
    chooseTestScanner();
    QList<int> counts;
    bool progressShown = false;
    // The progress bar is sampled inside the per-page signal so that its visibility during the
    // scan is recorded.
    QObject::connect(window->Pages, &pages::PageList::countChanged, [&](int count) {
        counts << count;
        progressShown = progressShown || (progressBar() && progressBar()->isVisible());
    });
    window->acScanStart->trigger();
    // The checks right after trigger() show that it only returns once the whole batch has ended,
    // with each page announced separately.
    EXPECT_EQ(counts, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(progressShown);
    EXPECT_FALSE(progressBar()->isVisible());
    EXPECT_FALSE(cancelButton()->isVisible());
    // Page labels number the pages with three digits.
    EXPECT_EQ(window->Pages->page(9)->label(), QStringLiteral("No 010"));
    EXPECT_EQ(window->Pages->currentRow(), 9);
    EXPECT_EQ(window->ThumbStatusPanel(1), QStringLiteral("10"));
    EXPECT_TRUE(window->acSaveTo->isEnabled());
    // JetztNicht is the guard that is true while a scan runs (see the next test) and false again
    // afterwards.
    EXPECT_FALSE(window->JetztNicht);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

TEST_F(MainWindowScanTest, ScannenDuringABatchStartsNothingAndKeepsTheScanGuarded) {
    chooseTestScanner();
    // The second page arrives while the scan runs, however fast the device is.
    bool checked = false;
    // The handler runs in the middle of the batch. A second Scannen and Ctrl+N must both be
    // ignored there.
    QObject::connect(window->Pages, &pages::PageList::countChanged, [&](int count) {
        if (count != 2) {
            return;
        }
        EXPECT_FALSE(window->ScannerComboBox->isEnabled());
        window->acScanStart->trigger();
        QKeyEvent ctrlN(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier);
        QApplication::sendEvent(window->ImageEnMView, &ctrlN);
        EXPECT_TRUE(cancelButton()->isVisible());
        EXPECT_TRUE(window->JetztNicht);
        EXPECT_EQ(window->BusyIndicator(), shell::BusyState::Busy);
        EXPECT_TRUE(window->NotDrag);
        // UpdateActions recomputes which actions are enabled, and saving must stay off while the
        // guard is set.
        window->UpdateActions(); // as when the window is idle between two sheets
        EXPECT_FALSE(window->acSaveTo->isEnabled());
        EXPECT_FALSE(window->acSelectSaveTo->isEnabled());
        checked = true;
    });
    window->acScanStart->trigger();
    EXPECT_TRUE(checked);
    // Still ten pages, so the repeated trigger did not start a second batch.
    EXPECT_EQ(window->Pages->count(), 10);
    EXPECT_TRUE(window->acScanStart->isEnabled());
    EXPECT_TRUE(window->ScannerComboBox->isEnabled());
    EXPECT_EQ(window->BusyIndicator(), shell::BusyState::Ready);
    window->UpdateActions();
    EXPECT_TRUE(window->acSaveTo->isEnabled());
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

struct StopCase {
    const char* name;
    bool escape; ///< Esc, else the "Abbrechen" button
};
class MainWindowStopTest : public MainWindowScanTest,
                           public ::testing::WithParamInterface<StopCase> {};

TEST_P(MainWindowStopTest, StopsTheBatchAfterTheSheetBeingScanned) {
    chooseTestScanner();
    slowScanner();
    window->activateWindow();
    // The stop is requested once the second page is in. The sheet already under way may still
    // arrive, so any count from 2 to 9 passes.
    QObject::connect(window->Pages, &pages::PageList::countChanged, [&](int count) {
        if (count != 2) {
            return;
        }
        ASSERT_TRUE(cancelButton()->isVisible());
        if (GetParam().escape) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(window->ImageEnMView, &press);
        } else {
            cancelButton()->click();
        }
    });
    window->acScanStart->trigger();
    EXPECT_GE(window->Pages->count(), 2);
    EXPECT_LT(window->Pages->count(), 10);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    // The pages scanned before the stop are kept and can be saved.
    EXPECT_TRUE(window->acSaveTo->isEnabled());
}
INSTANTIATE_TEST_SUITE_P(Ways, MainWindowStopTest,
                         ::testing::Values(StopCase{"CancelButton", false},
                                           StopCase{"Escape", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(MainWindowScanTest, ClosingDuringAScanWaitsForTheSheetThenCloses) {
    chooseTestScanner();
    slowScanner();
    bool refused = false;
    QObject::connect(window->Pages, &pages::PageList::countChanged, [&](int count) {
        if (count == 1) {
            // close() refuses while a sheet is being scanned and returns false. The window then
            // closes by itself once that sheet is done.
            refused = !window->close();
        }
    });
    window->acScanStart->trigger();
    EXPECT_TRUE(refused);
    EXPECT_LT(window->Pages->count(), 10);
    // waitFor keeps polling until the deferred close has hidden the window.
    EXPECT_TRUE(waitFor([this] { return !window->isVisible(); }));
}

} // namespace
