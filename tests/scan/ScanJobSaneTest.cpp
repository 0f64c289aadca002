// The scan job against SANE's virtual "test" scanners (see platform/sane/config).

#include "ScanTestSupport.h"

#include "common/ClientRoutines.h"
#include "pages/PageList.h"
#include "platform/sane/internal/SaneDeviceManager.h"
#include "scan/AcquisitionFactory.h"
#include "scan/BlankPages.h"

#include <gtest/gtest.h>

using scan::ScanSettings;

namespace {

// Display names as the job lists them: vendor and model, then the SANE device name in parentheses.
// Tests find list entries by exact comparison with these strings.
const QString kTest0 = QStringLiteral("Noname frontend-tester (test:0)");
const QString kTest1 = QStringLiteral("Noname frontend-tester (test:1)");

// Members are built in declaration order, so list, host and manager exist before job, which is
// constructed from all three. Moving job above them would hand it objects that are not yet built.
class ScanJobSaneTest : public ::testing::Test {
protected:
    pages::PageList list;
    TestHost host;
    wia::internal::SaneDeviceManager manager;
    scan::ScanJob job{list, host, scan::sessionsOver(manager)};

    // The device dialog handler is global, and handlers set below capture locals of their test by
    // reference, so it is cleared after every test.
    void TearDown() override { wia::setDeviceDialogHandler(nullptr); }

    /// Chooses test:0 and puts the options this file relies on to their start values
    /// (they survive closing the device within one process).
    void chooseScanner() {
        job.FillScannerList();
        // Entry 0 is the "Scanner ..." placeholder and indexOf gives -1 for a missing name, so
        // only a positive index is a real scanner. An ASSERT failure here returns from this helper
        // only, and the test carries on.
        const int index = job.scannerItems().indexOf(kTest0);
        ASSERT_GT(index, 0);
        job.setScannerIndex(index);
        ASSERT_TRUE(job.SelectScanner());
        // "Color pattern" is the picture the size and form checks expect. The lineart and
        // blank-page tests switch the picture and the abort test turns read-delay on, so these
        // three calls undo those changes for the next test.
        setOption("test-picture", "Color pattern");
        setOption("read-return-value", "Default");
        setBool("read-delay", false);
    }
    // Reaches the opened device through the job's acquisition parameters, so it is only usable
    // after SelectScanner has succeeded.
    wia::DeviceOptions& options() { return job.AcquireParams().Wia().Device()->options(); }
    void setOption(const char* name, const QByteArray& value) {
        // The option name goes into the failure message, so a missing or refused option shows
        // which one it was.
        ASSERT_TRUE(options().setString(options().find(name), value)) << name;
    }
    void setBool(const char* name, bool value) {
        ASSERT_TRUE(options().setBoolean(options().find(name), value)) << name;
    }

    /// Small pages, so a batch of ten stays fast: A6 at 100 dpi (410 x 580 pixels).
    static ScanSettings smallPages(int colorIndex = 2) {
        // Colour index 0 gives bilevel pages, 1 grey and 2 full colour, as the lineart, feeder and
        // dialog tests show. Page sizes follow from paper inches times dpi; for example, A4's 8.3
        // x 11.7 inches give 830 x 1170 pixels at 100 dpi.
        ScanSettings s;
        s.resolution = 100;
        s.paperIndex = 10;
        s.colorIndex = colorIndex;
        return s;
    }

    QStringList labels() const {
        QStringList out;
        // Walks the list in order, so the result can be compared with pages::pageLabel(i) for each
        // row i.
        for (const pages::PageRef& p : list.pages()) {
            out << p->label();
        }
        return out;
    }
};

TEST_F(ScanJobSaneTest, ListsTheVirtualScannersAfterThePlaceholder) {
    job.FillScannerList();
    EXPECT_EQ(job.scannerItems(), (QStringList{QStringLiteral("Scanner ..."), kTest0, kTest1}));
    // Source strings hold only the real scanners, as "name||location||WIA||SCN", so source entry i
    // belongs to list entry i + 1. With nothing remembered, the placeholder stays selected and
    // scanning stays off.
    EXPECT_EQ(job.aScannerSource(), (QStringList{kTest0 + QStringLiteral("||0||WIA||SCN"),
                                                 kTest1 + QStringLiteral("||1||WIA||SCN")}));
    EXPECT_EQ(job.scannerIndex(), 0);
    EXPECT_FALSE(host.scanEnabled);
}

TEST_F(ScanJobSaneTest, SelectsTheRememberedScannerIgnoringCase) {
    // The name is stored upper-cased, so matching it to item 2 (test:1) shows the comparison
    // ignores case. A matched scanner also enables scanning.
    common::RegWriteString(common::RegRoot::CurrentUser,
                           QStringLiteral("Software\\Tarnholt\\FolionixLight\\Scanner"),
                           QStringLiteral("LastScanner"), kTest1.toUpper());
    job.FillScannerList();
    EXPECT_EQ(job.scannerIndex(), 2);
    EXPECT_TRUE(host.scanEnabled);
}

TEST_F(ScanJobSaneTest, PlaceholderAsksForAScanner) {
    job.FillScannerList();
    // Index 0 is the placeholder: the scan stops with a prompt to choose a scanner, adds nothing
    // and leaves scanning disabled.
    job.setScannerIndex(0);
    ScanSettings s = smallPages();
    job.ScanPages(s);
    EXPECT_EQ(host.services.messages, QStringList{QStringLiteral("Wählen Sie einen Scanner aus!")});
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(host.scanEnabled);
}

TEST_F(ScanJobSaneTest, FlatbedColourScanGivesOnePage) {
    chooseScanner();
    ScanSettings s;
    s.resolution = 100;
    s.paperIndex = 1; // A4: 8.3 x 11.7 inches
    job.ScanPages(s);
    // Joining the messages into the failure output shows why a scan gave no page.
    ASSERT_EQ(list.count(), 1) << host.services.messages.join('\n').toStdString();
    const pages::PageRef page = list.page(0);
    EXPECT_EQ(page->form(), pages::PixelForm::Rgb24);
    EXPECT_EQ(page->size(), QSize(830, 1170));
    EXPECT_EQ(page->params().DpiX, 100);
    EXPECT_EQ(page->params().DpiY, 100);
    // The first page of an empty list is labelled "No 001".
    EXPECT_EQ(page->label(), QStringLiteral("No 001"));
    EXPECT_TRUE(host.saveEnabled);
    EXPECT_TRUE(host.services.messages.isEmpty());
}

// A solid test picture and whether it should come out black.
struct LineartCase {
    const char* picture;
    bool black;
};
class ScanJobLineartTest : public ScanJobSaneTest,
                           public ::testing::WithParamInterface<LineartCase> {};

TEST_P(ScanJobLineartTest, GivesBilevelPagesWithZeroForBlack) {
    chooseScanner();
    setOption("test-picture", GetParam().picture);
    ScanSettings s = smallPages(0);
    job.ScanPages(s);
    ASSERT_EQ(list.count(), 1) << host.services.messages.join('\n').toStdString();
    const QImage image = list.page(0)->image();
    ASSERT_EQ(image.format(), QImage::Format_Mono);
    EXPECT_EQ(image.size(), QSize(410, 580));
    EXPECT_EQ(image.colorTable(), (QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    // In Format_Mono with black at colour index 0, eight black pixels pack into byte 0x00 and
    // eight white ones into 0xff. Byte 50 covers pixels 400 to 407, still inside the 410-pixel
    // width, and row 579 is the last of 580.
    const uchar expected = GetParam().black ? 0x00 : 0xff;
    EXPECT_EQ(image.constScanLine(0)[0], expected);
    EXPECT_EQ(image.constScanLine(579)[50], expected);
    EXPECT_EQ(list.page(0)->params().BitsPerSample, 1);
}
// Names each instance "Black" or "White" after its colour.
INSTANTIATE_TEST_SUITE_P(Pictures, ScanJobLineartTest,
                         ::testing::Values(LineartCase{"Solid black", true},
                                           LineartCase{"Solid white", false}),
                         [](const auto& info) { return info.param.black ? "Black" : "White"; });

TEST_F(ScanJobSaneTest, FeederBatchGivesEveryPageInOrderWithLabels) {
    chooseScanner();
    // Grey pages. The test scanner's feeder yields ten sheets for a freshly opened device.
    ScanSettings s = smallPages(1);
    s.feeder = true;
    job.ScanPages(s);
    ASSERT_EQ(list.count(), 10) << host.services.messages.join('\n').toStdString();
    // pageArrived is reported once per page in delivery order, and the last page ends up as the
    // current row.
    EXPECT_EQ(host.arrived, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QStringList expected;
    for (int i = 0; i < 10; ++i) {
        expected << pages::pageLabel(i);
        EXPECT_EQ(list.page(i)->form(), pages::PixelForm::Grey8);
    }
    EXPECT_EQ(labels(), expected);
    EXPECT_EQ(list.currentRow(), 9);
}

TEST_F(ScanJobSaneTest, SameEntryIsSelectedOnlyOnceForTwoScans) {
    // The test scanner's feeder counts every scan since the device was opened: a
    // flatbed scan before a feeder batch leaves nine sheets unless the device is
    // opened again.
    chooseScanner();
    ScanSettings flatbed = smallPages();
    job.ScanPages(flatbed);
    ScanSettings feeder = smallPages();
    feeder.feeder = true;
    job.ScanPages(feeder);
    // The flatbed scan uses up one sheet of the feeder count. Nine feeder pages therefore show the
    // device stayed open between the two scans rather than being selected and opened a second
    // time.
    EXPECT_EQ(list.count(), 1 + 9);
    EXPECT_EQ(job.LastScannerID(), job.scannerIndex());
}

// Inputs for one scan area: resolution, paper index, whether a frame is used, its four values in
// millimetres, and the page size expected.
struct AreaCase {
    const char* name;
    int dpi;
    int paper;
    bool frame;
    int l, o, r, u;
    QSize expected;
};
class ScanJobAreaTest : public ScanJobSaneTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(ScanJobAreaTest, ResolutionAndFrameReachTheDevice) {
    const AreaCase& c = GetParam();
    chooseScanner();
    ScanSettings s;
    s.resolution = c.dpi;
    s.paperIndex = c.paper;
    s.frameChecked = c.frame;
    s.frameL = c.l;
    s.frameO = c.o;
    s.frameR = c.r;
    s.frameU = c.u;
    s.colorIndex = 1;
    job.ScanPages(s);
    ASSERT_EQ(list.count(), 1) << host.services.messages.join('\n').toStdString();
    // Sizes are paper inches times dpi (A5's 5.8 x 8.3 inches at 100 give 580 x 830), clipped to
    // the 14.015-inch bed (A0 at 100 gives 1401 square). A frame replaces the paper. At 200 dpi,
    // left 10 and right 30 leave 356 - 40 = 316 mm across, which is 2488 pixels; top 20 and bottom
    // 40 leave 296 mm down, which is 2331 pixels.
    EXPECT_EQ(list.page(0)->size(), c.expected);
    EXPECT_EQ(list.page(0)->params().DpiX, c.dpi);
    // ScanPages writes frameChecked back: a frame whose four values are all zero is switched off
    // and the paper size is used instead, as in the zero-frame case.
    EXPECT_EQ(s.frameChecked, c.frame && (c.l > 0 || c.o > 0 || c.r > 0 || c.u > 0));
}
// The test scanner's bed is 356 x 356 mm (14.015 inches, 2803 pixels at 200 dpi).
// Its right and bottom frame values are distances from the bed's right and bottom edges.
INSTANTIATE_TEST_SUITE_P(
    Areas, ScanJobAreaTest,
    ::testing::Values(AreaCase{"A5At100", 100, 2, false, 0, 0, 0, 0, {580, 830}},
                      AreaCase{"AutoIsA4At150", 150, 0, false, 0, 0, 0, 0, {1245, 1755}},
                      AreaCase{"LetterAt300", 300, 7, false, 0, 0, 0, 0, {2550, 3300}},
                      AreaCase{"A0ClippedToTheBed", 100, 6, false, 0, 0, 0, 0, {1401, 1401}},
                      AreaCase{"FrameAt200", 200, 1, true, 10, 20, 30, 40, {2488, 2331}},
                      AreaCase{"ZeroFrameKeepsThePaper", 100, 10, true, 0, 0, 0, 0, {410, 580}}),
    [](const auto& info) { return info.param.name; });

struct BlankCase {
    const char* name;
    const char* picture;
    bool remove;
    int earlierDark; ///< black pixels of the 100 x 100 page loaded before the scan
    int pagesLeft;
};
class ScanJobBlankTest : public ScanJobSaneTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(ScanJobBlankTest, BlankPagesAreRemovedFromTheWholeList) {
    chooseScanner();
    // A page loaded earlier: the removal tests it too. 25 of its 10,000 pixels black is
    // exactly 0.25 % (blank), 26 is slightly more (kept).
    QImage earlier(100, 100, QImage::Format_Grayscale8);
    // Each dark pixel i lands in column i % 100 of row 3 while i is under 100, so 25 or 26 dark
    // pixels all sit in one row.
    earlier.fill(255);
    for (int i = 0; i < GetParam().earlierDark; ++i) {
        earlier.setPixel(i % 100, 7 * (i / 100) + 3, qRgb(0, 0, 0));
    }
    // Appended before the scan, so the removal must reach pages that were already in the list, not
    // only the new ones.
    list.appendPages({std::make_shared<pages::Page>(earlier)});
    setOption("test-picture", GetParam().picture);
    ScanSettings s = smallPages();
    s.feeder = true;
    s.removeBlankPages = GetParam().remove;
    job.ScanPages(s);
    // Removal takes out solid white and solid black pages alike, plus the earlier page when it has
    // at most 25 dark pixels. White pages with 25 dark earlier pixels leave 0 pages and with 26
    // leave 1; grid pages leave the ten scans; without removal all 11 pages stay.
    EXPECT_EQ(list.count(), GetParam().pagesLeft);
    // Save stays enabled even when removal empties the list.
    EXPECT_TRUE(host.saveEnabled);
}
INSTANTIATE_TEST_SUITE_P(
    Pictures, ScanJobBlankTest,
    ::testing::Values(BlankCase{"SolidwhiteRemoved", "Solid white", true, 0, 0},
                      BlankCase{"SolidblackRemoved", "Solid black", true, 0, 0},
                      BlankCase{"GridPagesStay", "Grid", true, 0, 10},
                      BlankCase{"SolidwhiteKept", "Solid white", false, 0, 11},
                      BlankCase{"AtThresholdRemoved", "Solid white", true, 25, 0},
                      BlankCase{"NearlyBlankKept", "Solid white", true, 26, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanJobSaneTest, AbortInAFeederBatchKeepsThePagesDelivered) {
    chooseScanner();
    // A slow scanner: about 20 ms per buffer of the backend.
    setBool("read-delay", true);
    // Makes each page slow enough that the abort requested during the batch takes effect before
    // all ten sheets are read.
    ASSERT_TRUE(options().setNumber(options().find("read-delay-duration"), 20000));
    host.onPage = [this](int index) {
        // onPage runs inside pageArrived, so the abort is requested while the batch is still
        // running, right after the third page (index 2) has been delivered.
        if (index == 2) {
            job.acAbortScanExecute();
        }
    };
    ScanSettings s = smallPages();
    s.feeder = true;
    job.ScanPages(s);
    // Pages delivered before the abort stay, so at least three remain but fewer than all ten.
    EXPECT_GE(list.count(), 3);
    EXPECT_LT(list.count(), 10);
    // Labels run without gaps up to the last kept page, and an abort reports no error message.
    EXPECT_EQ(labels().last(), pages::pageLabel(list.count() - 1));
    EXPECT_TRUE(host.services.messages.isEmpty())
        << host.services.messages.join('\n').toStdString();
    EXPECT_TRUE(host.saveEnabled);
}

TEST_F(ScanJobSaneTest, CancelledDialogAddsNoPage) {
    chooseScanner();
    int shown = 0;
    // Counting the calls shows the dialog appears exactly once per scan. Returning Cancelled must
    // end the scan with the cancel message and no page.
    wia::setDeviceDialogHandler([&shown](wia::Device&) {
        ++shown;
        return wia::Device::DialogResult::Cancelled;
    });
    ScanSettings s = smallPages();
    s.showDialog = true;
    s.colorEnabled = false;
    job.ScanPages(s);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(host.services.messages,
              QStringList{QStringLiteral("Scan Fehler: Der Scanvorgang wurde abgebrochen.")});
    // With no page added, saving stays off.
    EXPECT_FALSE(host.saveEnabled);
}

TEST_F(ScanJobSaneTest, DialogSettingsAreScannedWith) {
    chooseScanner();
    // The handler edits the device's own options. The switch to the feeder source and to grey mode
    // must reach the scan even though ScanSettings asked for neither.
    wia::setDeviceDialogHandler([](wia::Device& device) {
        wia::DeviceOptions& o = device.options();
        o.setString(o.find("mode"), "Gray");
        o.setString(o.find("source"), "Automatic Document Feeder");
        return wia::Device::DialogResult::Ok;
    });
    ScanSettings s = smallPages();
    s.showDialog = true;
    s.colorEnabled = false; // full colour is asked for, the dialog chooses grey
    job.ScanPages(s);
    // Ten pages come from the feeder source the dialog picked, although feeder is not set in the
    // settings.
    ASSERT_EQ(list.count(), 10) << host.services.messages.join('\n').toStdString();
    EXPECT_EQ(list.page(0)->form(), pages::PixelForm::Grey8);
}

} // namespace
