// The scan job with the platform's own acquisition interfaces: the simulated TWAIN DSM
// (FOLIONIX_TWAIN_DSM names it for these tests) in the real driver host, beside SANE's
// virtual "test" scanners.

#include "ScanTestSupport.h"
#include "twain/TwainTestSupport.h"

#include "common/ClientRoutines.h"
#include "pages/PageList.h"
#include "scan/AcquisitionFactory.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using scan::ScanSettings;

namespace {

// The names of the simulator's default sources, listed when no script is set.
const QString kFlatbed = QStringLiteral("Folionix Sim Flatbed Scanner");
const QString kFeeder = QStringLiteral("Folionix Sim Feeder Scanner");

/// Small sources, so batches stay fast. Set before the driver host starts (each test
/// runs in a process of its own), which hands it to the simulator.
constexpr char kScript[] = R"([Small Feeder]
sheets = 3
duplex = yes
picture = numbered
width_mm = 60
height_mm = 80

[Jamming Feeder]
sheets = 8
fault = jam
fault_after = 4
width_mm = 40
height_mm = 50

[Slow Feeder]
sheets = 10
picture = numbered
width_mm = 40
height_mm = 50
rate = 100000

[Narrow Strips]
picture = grid
width_mm = 40
height_mm = 30
strip_rows = 7

[Partial Strips]
picture = grid
width_mm = 40
height_mm = 30
strip_rows = 7
strips = partial

[Unknown Size]
picture = grid
width_mm = 40
height_mm = 30
strip_rows = 7
size = unknown

[Native Flatbed]
picture = grid
width_mm = 40
height_mm = 30
mechanisms = native
)";

// Pages land in `list`. `host` records messages, the indices of arriving pages, and an optional
// per-page hook.
class TwainScanJobTest : public ::testing::Test {
protected:
    pages::PageList list;
    TestHost host;

    /// A job over the programs' own interfaces, as after a start of the program.
    std::unique_ptr<scan::ScanJob> newJob() {
        // The real acquisition factory is passed, so the job opens TWAIN sources through the
        // driver host and SANE devices directly.
        return std::make_unique<scan::ScanJob>(list, host, scan::createAcquisitionSessions);
    }

    // Gives -1 when the name is not listed. Index 0 is the "Scanner ..." placeholder, so callers
    // treat only values above 0 as a device.
    static int indexOf(scan::ScanJob& job, const QString& name) {
        return int(job.scannerItems().indexOf(name));
    }
};

// Writes kScript before the job exists. The driver host starts later and reads the script path
// from the environment.
class ScriptedTwainScanJobTest : public TwainScanJobTest {
protected:
    QTemporaryDir dir;
    std::unique_ptr<scan::ScanJob> job;

    void SetUp() override {
        const QString path = dir.filePath(QStringLiteral("sim.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kScript);
        file.close();
        // This must come before newJob(), because the environment is read when the driver host
        // starts.
        qputenv("FOLIONIX_TWAINSIM_SCRIPT", path.toLocal8Bit());
        job = newJob();
    }

    // Refills the list, then selects by name. The assertion rejects both -1 and the placeholder at
    // 0, and prints the list on failure.
    void choose(const QString& name) {
        job->FillScannerList();
        const int index = indexOf(*job, name);
        ASSERT_GT(index, 0) << job->scannerItems().join('\n').toStdString();
        job->setScannerIndex(index);
        ASSERT_TRUE(job->SelectScanner());
    }

    // A 75 dpi feeder batch. As the tests below show, colorIndex 0 yields bilevel pages and 1
    // yields 8-bit grey.
    static ScanSettings feeder(int colorIndex) {
        ScanSettings s;
        s.resolution = 75;
        s.colorIndex = colorIndex;
        s.feeder = true;
        return s;
    }
};

TEST_F(TwainScanJobTest, TwainAndSaneSourcesFormOneListSortedWithoutRegardToCase) {
    const auto job = newJob();
    job->FillScannerList();
    // One list: the placeholder first, then every device sorted without regard to case. This puts
    // "Folionix ..." before "Noname ..." and the feeder before the flatbed.
    EXPECT_EQ(job->scannerItems(),
              (QStringList{QStringLiteral("Scanner ..."), kFeeder, kFlatbed,
                           QStringLiteral("Noname frontend-tester (test:0)"),
                           QStringLiteral("Noname frontend-tester (test:1)")}));
    // aScannerSource has no placeholder, so its entry 0 matches scannerItems entry 1.
    EXPECT_EQ(job->aScannerSource().mid(0, 2),
              (QStringList{kFeeder + QStringLiteral("||1||TWN||SCN"),
                           kFlatbed + QStringLiteral("||0||TWN||SCN")}));
}

TEST_F(TwainScanJobTest, EachEntryOpensItsOwnDevice) {
    const auto job = newJob();
    job->FillScannerList();
    ScanSettings s;
    s.resolution = 75;
    s.colorIndex = 1;
    // The flatbed source: one page of the full bed; SANE's test:0 one colour page.
    job->setScannerIndex(indexOf(*job, kFlatbed));
    ASSERT_TRUE(job->ScanPages(s)) << host.services.messages.join('\n').toStdString();
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.page(0)->form(), pages::PixelForm::Grey8);
    EXPECT_EQ(list.page(0)->params().DpiX, 75);
    job->setScannerIndex(indexOf(*job, QStringLiteral("Noname frontend-tester (test:0)")));
    ASSERT_TRUE(job->ScanPages(s)) << host.services.messages.join('\n').toStdString();
    ASSERT_EQ(list.count(), 2);
    // Differing page sizes show that the second scan came from SANE's test:0, not again from the
    // flatbed.
    EXPECT_NE(list.page(0)->size(), list.page(1)->size());
}

// The first job lives in its own scope and is destroyed before the second is built, so only the
// stored text carries the choice over.
TEST_F(TwainScanJobTest, TheRememberedTwainScannerIsChosenAgainAfterARestart) {
    {
        const auto first = newJob();
        first->FillScannerList();
        first->setScannerIndex(indexOf(*first, kFeeder));
        ASSERT_TRUE(first->SelectScanner());
        // What the window keeps when it closes: the chosen entry's text.
        common::SetLastScanner(first->scannerItems()[first->scannerIndex()]);
    }
    const auto second = newJob();
    second->FillScannerList();
    // FillScannerList alone must restore the choice: no setScannerIndex is called on the second
    // job.
    ASSERT_GT(second->scannerIndex(), 0);
    EXPECT_EQ(second->scannerItems()[second->scannerIndex()], kFeeder);
}

struct NoDsmCase {
    const char* name;
    const char* dsm; ///< FOLIONIX_TWAIN_DSM for the driver host
};
// Each case runs in its own process, so setting FOLIONIX_TWAIN_DSM does not reach the other cases.
class TwainNoDsmTest : public TwainScanJobTest, public ::testing::WithParamInterface<NoDsmCase> {};

TEST_P(TwainNoDsmTest, OnlySaneDevicesAreListedAndNothingIsSaid) {
    // This is set before the job, since the driver host reads it when it starts.
    qputenv("FOLIONIX_TWAIN_DSM", GetParam().dsm);
    const auto job = newJob();
    job->FillScannerList();
    EXPECT_EQ(job->scannerItems(),
              (QStringList{QStringLiteral("Scanner ..."),
                           QStringLiteral("Noname frontend-tester (test:0)"),
                           QStringLiteral("Noname frontend-tester (test:1)")}));
    // A missing or unusable DSM is silent: no message reaches the user.
    EXPECT_TRUE(host.services.messages.isEmpty());
}

// Three ways to lack a DSM: switched off by "none", a path to no file, and a library built without
// the entry point.
INSTANTIATE_TEST_SUITE_P(Dsm, TwainNoDsmTest,
                         ::testing::Values(NoDsmCase{"SwitchedOff", "none"},
                                           NoDsmCase{"MissingFile", "/nonexistent/libtwaindsm.so"},
                                           NoDsmCase{"LibraryWithoutEntry",
                                                     FOLIONIX_NO_DSM_ENTRY_PATH}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedTwainScanJobTest, DuplexFeederGivesFrontAndBackOfEverySheetInOrder) {
    choose(QStringLiteral("Small Feeder"));
    ScanSettings s = feeder(0);
    s.resolution = 100;
    s.duplex = true;
    ASSERT_TRUE(job->ScanPages(s)) << host.services.messages.join('\n').toStdString();
    ASSERT_EQ(list.count(), 6);
    // Pages arrive one by one in ascending order, front and back of each sheet alternating from 0
    // to 5.
    EXPECT_EQ(host.arrived, (QList<int>{0, 1, 2, 3, 4, 5}));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(list.page(i)->form(), pages::PixelForm::Bilevel);
        EXPECT_EQ(list.page(i)->params().DpiX, 100);
        // Labels follow the page's position in the list.
        EXPECT_EQ(list.page(i)->label(), pages::pageLabel(i));
    }
    EXPECT_TRUE(host.services.messages.isEmpty());
}

TEST_F(ScriptedTwainScanJobTest, AJamKeepsTheSheetsBeforeItAndSaysWhy) {
    choose(QStringLiteral("Jamming Feeder"));
    ScanSettings s = feeder(1);
    // The scan reports failure, yet the four pages before the jam stay in the list.
    EXPECT_FALSE(job->ScanPages(s));
    EXPECT_EQ(list.count(), 4);
    // Exactly one message: the condition's text behind the job's "Scan Fehler: " prefix.
    EXPECT_EQ(
        host.services.messages,
        QStringList{QStringLiteral("Scan Fehler: Transfer failed because of a feeder error")});
}

TEST_F(ScriptedTwainScanJobTest, AbortEndsTheBatchAfterTheSheetInProgress) {
    choose(QStringLiteral("Slow Feeder"));
    // The hook runs as each page arrives. Aborting at index 2 (the third page) happens mid-batch,
    // because the script's rate setting slows the ten sheets.
    host.onPage = [this](int index) {
        if (index == 2) {
            job->acAbortScanExecute();
        }
    };
    ScanSettings s = feeder(1);
    // An abort is not a failure: the call still returns true and no message is shown.
    EXPECT_TRUE(job->ScanPages(s));
    // At least the three pages up to the abort are kept, and fewer than all ten sheets.
    EXPECT_GE(list.count(), 3);
    EXPECT_LT(list.count(), 10);
    EXPECT_TRUE(host.services.messages.isEmpty())
        << host.services.messages.join('\n').toStdString();
}

struct StreamCase {
    const char* name;
    const char* source;
    // When true, only the top half of the expected grid page is compared.
    bool halfRows; ///< the source's strips end after half of the page
};

class TwainStreamedPageTest : public ScriptedTwainScanJobTest,
                              public ::testing::WithParamInterface<StreamCase> {};

// The expected picture is rebuilt from the same 40 × 30 mm grid at 100 dpi in grey, the form
// colorIndex 1 gives.
TEST_P(TwainStreamedPageTest, ThePageInTheListIsTheSourcesPage) {
    choose(QString::fromLatin1(GetParam().source));
    ScanSettings s;
    s.resolution = 100;
    s.colorIndex = 1;
    ASSERT_TRUE(job->ScanPages(s)) << host.services.messages.join('\n').toStdString();
    ASSERT_EQ(list.count(), 1);
    const QImage whole = twaintest::expectedPage(
        twaintest::sheetGeometry(twainsim::Picture::Grid, 40, 30, 100), twain::TWPT_GRAY);
    // The integer halving matches the rows the partial source delivers before its strips stop.
    const int rows = GetParam().halfRows ? whole.height() / 2 : whole.height();
    EXPECT_TRUE(
        twaintest::samePixels(list.page(0)->image(), whole.copy(0, 0, whole.width(), rows)));
    EXPECT_EQ(list.page(0)->params().DpiY, 100);
}

// Four ways a page arrives: strips of an announced size, strips that cover only part of it, a size
// known only at the end, and a native transfer.
INSTANTIATE_TEST_SUITE_P(
    Memory, TwainStreamedPageTest,
    ::testing::Values(StreamCase{"StripsOfAnnouncedPage", "Narrow Strips", false},
                      StreamCase{"PartialStripsAreCropped", "Partial Strips", true},
                      StreamCase{"SizeUnknownUntilTheEnd", "Unknown Size", false},
                      StreamCase{"NativeTransfer", "Native Flatbed", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
