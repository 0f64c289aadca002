// The scan job's mapping onto SANE options for what SANE's test backend lacks:
// a duplex source, a lineart mode, a contrast option, a resolution word list, a jam
// in the middle of a batch. The device is a stand-in (FakeSane.h).

#include "FakeSane.h"
#include "scan/ScanTestSupport.h"

#include "pages/PageList.h"
#include "platform/sane/internal/SaneDeviceManager.h"
#include "scan/AcquisitionFactory.h"

#include <gtest/gtest.h>

#include <algorithm>

using scan::ScanSettings;

namespace {

// Fixture with one fake backend built from a single device setup, a device manager over that
// backend, and a scan job over the manager, a fresh page list and a test host. Members are
// constructed in declaration order, so backend must stay above manager, and list, host and manager
// must stay above job.
class WiaFakeDeviceTest : public ::testing::Test {
protected:
    // The default `{}` gives the fake device's default configuration; the jam and flatbed-only
    // fixtures pass their own setup through here.
    explicit WiaFakeDeviceTest(fake::DeviceSetup setup = {}) : backend({setup}), manager(backend) {}

    fake::FakeBackend backend;
    wia::internal::SaneDeviceManager manager;
    pages::PageList list;
    TestHost host;
    scan::ScanJob job{list, host, scan::sessionsOver(manager)};
    // Filled by the observer that chooseScanner installs, in the order the job writes properties.
    // The value is taken with QVariant::toInt, so a value that does not convert is recorded as 0.
    std::vector<std::pair<int, int>> writes; ///< property id, value

    // Each test calls this before ScanPages. The list must have exactly one device after the entry
    // at index 0, and that device sits at index 1. The observer is attached only after
    // SelectScanner succeeds, so writes made while selecting are not recorded.
    void chooseScanner() {
        job.FillScannerList();
        ASSERT_EQ(job.scannerItems().size(), 2);
        job.setScannerIndex(1);
        ASSERT_TRUE(job.SelectScanner());
        job.AcquireParams().Wia().Device()->setWriteObserver(
            [this](wia::PropId id, const QVariant& value, bool) {
                writes.emplace_back(int(id), value.toInt());
            });
    }
    // Compares whole strings from the backend's log of option sets, so "contrast=70" does not
    // match a logged "contrast=700".
    bool logged(const std::string& set) const {
        const auto& sets = backend.log->sets;
        return std::find(sets.begin(), sets.end(), set) != sets.end();
    }
    /// The grey value of each page: tells which page of the device it was.
    QList<int> pageValues() const {
        QList<int> out;
        for (const pages::PageRef& p : list.pages()) {
            out << qGray(p->image().pixel(0, 0));
        }
        return out;
    }
    // colorIndex 0 is what the black-and-white tests pass, and 1 is the default. Paper index 10
    // together with the resolution fixes the page width checked in the resolution test.
    static ScanSettings small(int colorIndex = 1) {
        ScanSettings s;
        s.resolution = 100; // the device's nearest: 75
        s.paperIndex = 10;  // A6
        s.colorIndex = colorIndex;
        return s;
    }
};

// The list entry is built as vendor, model, then the device name in parentheses; index 1 is read
// because index 0 holds the "Scanner ..." entry seen in the device list test.
TEST_F(WiaFakeDeviceTest, ListsTheDeviceByVendorModelAndName) {
    job.FillScannerList();
    EXPECT_EQ(job.scannerItems().value(1), QStringLiteral("Acme DuplexScan (fake:duplex)"));
}

TEST_F(WiaFakeDeviceTest, FeederWithDuplexScansEveryPageOfEverySheet) {
    chooseScanner();
    ScanSettings s = small();
    s.feeder = true;
    s.duplex = true;
    job.ScanPages(s);
    // Three sheets, front and back; the device numbers its pages 1..6.
    EXPECT_EQ(pageValues(), (QList<int>{10, 20, 30, 40, 50, 60}))
        << host.services.messages.join('\n').toStdString();
    EXPECT_TRUE(logged("source=ADF Duplex"));
    // Searches from the back for the written pair; the check only needs the pair to be present,
    // and the message names what is missing.
    const auto select = std::find(writes.rbegin(), writes.rend(), std::pair<int, int>{3088, 5});
    EXPECT_NE(select, writes.rend()) << "document handling select 5 not written";
    // This write only has to appear somewhere in the list; its place relative to the other write
    // is not checked.
    EXPECT_NE(std::find(writes.begin(), writes.end(), std::pair<int, int>{3096, 0}), writes.end());
}

TEST_F(WiaFakeDeviceTest, FeederOffScansOnePageFromTheFlatbed) {
    chooseScanner();
    ScanSettings s = small();
    s.feeder = false;
    job.ScanPages(s);
    EXPECT_EQ(list.count(), 1);
    EXPECT_TRUE(logged("source=Flatbed"));
    // The document handling property read back after a flatbed scan must hold kFlatbed alone.
    EXPECT_EQ(
        job.AcquireParams().Wia().GetDeviceProperty(wia::kPropDocumentHandlingSelect)->toInt(),
        int(wia::kFlatbed));
}

TEST_F(WiaFakeDeviceTest, BlackAndWhiteWritesTheColourPropertiesInOrderAndUsesLineart) {
    chooseScanner();
    ScanSettings s = small(0);
    job.ScanPages(s);
    std::vector<std::pair<int, int>> colour;
    // Keeps only the four listed property ids, in write order, so the expectation below checks
    // both their values and their order while ignoring every other write in between.
    std::copy_if(writes.begin(), writes.end(), std::back_inserter(colour), [](const auto& w) {
        return w.first == 4110 || w.first == 4109 || w.first == 6146 || w.first == 4104;
    });
    EXPECT_EQ(colour,
              (std::vector<std::pair<int, int>>{{4110, 1}, {4109, 1}, {6146, 2}, {4104, 1}}));
    EXPECT_TRUE(logged("mode=Lineart"));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.page(0)->form(), pages::PixelForm::Bilevel);
    // The device's page 1 is all black (1 bits); the page form has 0 for black.
    EXPECT_EQ(list.page(0)->image().pixelIndex(3, 3), 0);
}

struct ContrastCase {
    // The panel's contrast slider position.
    int position;
    // The option set the backend log must contain for that position.
    const char* set;
};
class WiaContrastTest : public WiaFakeDeviceTest,
                        public ::testing::WithParamInterface<ContrastCase> {};

// Each slider step becomes 10 on the device option and 100 on property 6155. For example, position
// -3 logs "contrast=-30" and writes the pair {6155, -300}.
TEST_P(WiaContrastTest, ScalesTheSliderToTheDevicesRange) {
    chooseScanner();
    ScanSettings s = small();
    s.contrast = GetParam().position;
    job.ScanPages(s);
    EXPECT_TRUE(logged(GetParam().set)) << GetParam().set;
    EXPECT_NE(std::find(writes.begin(), writes.end(),
                        std::pair<int, int>{6155, GetParam().position * 100}),
              writes.end());
}
INSTANTIATE_TEST_SUITE_P(
    Positions, WiaContrastTest,
    ::testing::Values(ContrastCase{-10, "contrast=-100"}, ContrastCase{-3, "contrast=-30"},
                      ContrastCase{7, "contrast=70"}, ContrastCase{10, "contrast=100"}),
    [](const auto& info) { return "At" + std::to_string(info.param.position + 10); });

struct ResolutionCase {
    int panel;
    int device;
};
class WiaResolutionTest : public WiaFakeDeviceTest,
                          public ::testing::WithParamInterface<ResolutionCase> {};

// The panel value is mapped to the nearest of the device's offered resolutions. 100 becomes 75
// because it is 25 away from 75 and 50 away from 150. 250 becomes 300 because it is 50 away from
// 300 and 100 away from 150.
TEST_P(WiaResolutionTest, TakesTheNearestResolutionTheDeviceOffers) {
    chooseScanner();
    ScanSettings s = small();
    s.resolution = GetParam().panel;
    job.ScanPages(s);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.page(0)->params().DpiX, GetParam().device);
    // A6 is 4.1 inches wide.
    EXPECT_EQ(list.page(0)->size().width(), int(4.1 * GetParam().device + 1e-6));
}
INSTANTIATE_TEST_SUITE_P(Panel, WiaResolutionTest,
                         ::testing::Values(ResolutionCase{100, 75}, ResolutionCase{150, 150},
                                           ResolutionCase{250, 300}, ResolutionCase{300, 300}),
                         [](const auto& info) { return "Dpi" + std::to_string(info.param.panel); });

class WiaJamTest : public WiaFakeDeviceTest {
protected:
    // Five sheets in the feeder, with a jam after the second page.
    static fake::DeviceSetup jamming() {
        fake::DeviceSetup setup;
        setup.feederSheets = 5;
        setup.jamAfterPages = 2;
        return setup;
    }
    WiaJamTest() : WiaFakeDeviceTest(jamming()) {}
};

// The two pages delivered before the jam stay in the list, the user gets exactly one message, and
// the backend receives exactly one cancel.
TEST_F(WiaJamTest, JamInABatchKeepsTheSheetsBeforeIt) {
    chooseScanner();
    ScanSettings s = small();
    s.feeder = true;
    job.ScanPages(s);
    EXPECT_EQ(pageValues(), (QList<int>{10, 20}));
    EXPECT_EQ(host.services.messages,
              QStringList{QStringLiteral("Scan Fehler: Papierstau im Einzug.")});
    EXPECT_EQ(backend.log->cancels, 1);
}

class WiaFlatbedOnlyTest : public WiaFakeDeviceTest {
protected:
    // An empty source list, no lineart mode and no contrast option, so the scan has to cope
    // without a feeder, lineart or contrast.
    static fake::DeviceSetup flatbedOnly() {
        fake::DeviceSetup setup;
        setup.sources = {};
        setup.modes = {"Gray", "Color"};
        setup.contrast = false;
        return setup;
    }
    WiaFlatbedOnlyTest() : WiaFakeDeviceTest(flatbedOnly()) {}
};

// The panel asks for the feeder and contrast anyway. The scan must still give one page with no
// message, and the image item must end up with no contrast property at all.
TEST_F(WiaFlatbedOnlyTest, FeederAndContrastTheDeviceLacksAreLeftOut) {
    chooseScanner();
    ScanSettings s = small();
    s.feeder = true;
    s.contrast = 5;
    job.ScanPages(s);
    EXPECT_EQ(list.count(), 1) << host.services.messages.join('\n').toStdString();
    EXPECT_TRUE(host.services.messages.isEmpty());
    EXPECT_FALSE(job.AcquireParams().Wia().GetItemProperty(wia::kPropContrast).has_value());
}

TEST_F(WiaFlatbedOnlyTest, BlackAndWhiteWithoutLineartModeUsesGreyPages) {
    // No lineart mode and no depth 1: the device keeps grey, and the page is grey.
    chooseScanner();
    ScanSettings s = small(0);
    job.ScanPages(s);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.page(0)->form(), pages::PixelForm::Grey8);
}

} // namespace

TEST(WiaDeviceListTest, IsSortedIgnoringCaseAndEachEntryOpensItsOwnDevice) {
    auto setup = [](const char* name, const char* vendor) {
        fake::DeviceSetup s;
        s.name = name;
        s.vendor = vendor;
        s.model = "Scan";
        return s;
    };
    // The three devices are handed over in the order z, b, a with mixed-case vendors; the expected
    // order alpha, Beta, zeta below shows the list is sorted without regard to case.
    fake::FakeBackend backend(
        {setup("fake:z", "zeta"), setup("fake:b", "Beta"), setup("fake:a", "alpha")});
    wia::internal::SaneDeviceManager manager(backend);
    pages::PageList list;
    TestHost host;
    scan::ScanJob job{list, host, scan::sessionsOver(manager)};
    job.FillScannerList();
    ASSERT_EQ(
        job.scannerItems(),
        (QStringList{QStringLiteral("Scanner ..."), QStringLiteral("alpha Scan (fake:a)"),
                     QStringLiteral("Beta Scan (fake:b)"), QStringLiteral("zeta Scan (fake:z)")}));
    // Entries 1 to 3 must each select their own device. The ID is recovered from the entry text as
    // whatever lies after the first '(' with the final ')' removed; for example, "alpha Scan
    // (fake:a)" gives "fake:a".
    for (int entry = 1; entry <= 3; ++entry) {
        job.setScannerIndex(entry);
        ASSERT_TRUE(job.SelectScanner());
        scan::TIEWia& wia = job.AcquireParams().Wia();
        EXPECT_EQ(wia.DevicesInfo(wia.CurrentIndex).Name, job.scannerItems()[entry]);
        EXPECT_EQ(wia.DevicesInfo(wia.CurrentIndex).ID,
                  job.scannerItems()[entry].section('(', 1).chopped(1));
    }
}
