// How the scan job copes with drivers that misbehave: each case is a stand-in device
// (tests/platform/FakeSane.h) whose options and faults the case spells out, with the
// outcome the user must get.

#include "FakeSane.h"
#include "ScanTestSupport.h"

#include "common/Settings.h"
#include "pages/PageList.h"
#include "platform/sane/internal/SaneDeviceManager.h"
#include "scan/AcquisitionFactory.h"

#include <sane/sane.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using scan::ScanSettings;

namespace {

/// A scan job over stand-in devices in this process.
class StandIn {
public:
    explicit StandIn(std::vector<fake::DeviceSetup> setups)
        : backend(std::move(setups)), manager(backend) {}

    fake::FakeBackend backend;
    wia::internal::SaneDeviceManager manager;
    pages::PageList list;
    TestHost host;
    scan::ScanJob job{list, host, scan::sessionsOver(manager)};

    /// Lists the devices and chooses entry `index`.
    bool choose(int index = 1) {
        job.FillScannerList();
        job.setScannerIndex(index);
        return job.SelectScanner();
    }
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
    QString messages() const { return host.services.messages.join('\n'); }
};

/// A small grey scan: A6 at the device's 75 dpi.
ScanSettings small(bool feeder = false) {
    ScanSettings s;
    s.resolution = 75;
    s.paperIndex = 10;
    s.colorIndex = 1;
    s.feeder = feeder;
    return s;
}

struct FaultCase {
    const char* name;
    std::function<void(fake::DeviceSetup&)> device; ///< the device's options and faults
    std::function<void(ScanSettings&)> panel;
    QList<int> pages;    ///< the page values that must arrive
    const char* message; ///< the one message shown, or nullptr
    std::function<void(StandIn&)> check = nullptr;
};

class ScanFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ScanFaultTest, GivesTheUserTheRightOutcome) {
    const FaultCase& c = GetParam();
    fake::DeviceSetup setup;
    c.device(setup);
    StandIn s({setup});
    ASSERT_TRUE(s.choose());
    ScanSettings settings = small();
    c.panel(settings);
    s.job.ScanPages(settings);
    EXPECT_EQ(s.pageValues(), c.pages) << s.messages().toStdString();
    if (c.message) {
        EXPECT_EQ(s.host.services.messages,
                  QStringList{QStringLiteral("Scan Fehler: ") + QString::fromUtf8(c.message)});
    } else {
        EXPECT_TRUE(s.host.services.messages.isEmpty()) << s.messages().toStdString();
        EXPECT_TRUE(s.host.saveEnabled);
    }
    // However the transfer ended, the device's batch was ended too.
    EXPECT_GE(s.backend.log->cancels, 1);
    if (c.check) {
        c.check(s);
    }
}

auto feeder = [](ScanSettings& s) { s.feeder = true; };
auto duplex = [](ScanSettings& s) {
    s.feeder = true;
    s.duplex = true;
};
auto flatbed = [](ScanSettings&) {};

INSTANTIATE_TEST_SUITE_P(
    Devices, ScanFaultTest,
    ::testing::Values(
        // A line shorter than its pixels need: refused, not read past.
        FaultCase{"StrideShorterThanThePixels",
                  [](fake::DeviceSetup& d) { d.strideShort = 7; },
                  flatbed,
                  {},
                  "Der Scanner liefert ein nicht unterstütztes Bildformat."},
        // A hand scanner: the height comes with the data.
        FaultCase{"UnknownLength",
                  [](fake::DeviceSetup& d) { d.unknownLength = 123; },
                  flatbed,
                  {10},
                  nullptr,
                  [](StandIn& s) { EXPECT_EQ(s.list.page(0)->size().height(), 123); }},
        // Reads that bring nothing for a while are waited through.
        FaultCase{"EmptyReadsBeforeTheData",
                  [](fake::DeviceSetup& d) { d.emptyReads = 6; },
                  flatbed,
                  {10},
                  nullptr},
        // The end of the feeder, told at the first read of a sheet that is not there.
        FaultCase{"FeederEndsWithNoDocsAtTheFirstRead",
                  [](fake::DeviceSetup& d) { d.feederEnd = fake::FeederEnd::NoDocsAtRead; },
                  feeder,
                  {10, 20, 30},
                  nullptr},
        FaultCase{"FeederEndsWithAnEmptyPage",
                  [](fake::DeviceSetup& d) { d.feederEnd = fake::FeederEnd::EofAtRead; },
                  feeder,
                  {10, 20, 30},
                  nullptr},
        FaultCase{"EmptyFeederAtTheFirstSheet",
                  [](fake::DeviceSetup& d) {
                      d.feederEnd = fake::FeederEnd::NoDocsAtRead;
                      d.feederSheets = 0;
                  },
                  feeder,
                  {},
                  "Im Einzug liegt kein Papier."},
        // Every switch a driver may offer for both sides.
        FaultCase{"DuplexBySource",
                  [](fake::DeviceSetup&) {},
                  duplex,
                  {10, 20, 30, 40, 50, 60},
                  nullptr,
                  [](StandIn& s) { EXPECT_TRUE(s.logged("source=ADF Duplex")); }},
        FaultCase{"DuplexByAdfMode",
                  [](fake::DeviceSetup& d) {
                      d.sources = {"Flatbed", "ADF"};
                      d.duplex = fake::DuplexKind::AdfMode;
                  },
                  duplex,
                  {10, 20, 30, 40, 50, 60},
                  nullptr,
                  [](StandIn& s) { EXPECT_TRUE(s.logged("adf-mode=Duplex")); }},
        FaultCase{"DuplexByBooleanOption",
                  [](fake::DeviceSetup& d) {
                      d.sources = {"Flatbed", "ADF"};
                      d.duplex = fake::DuplexKind::BoolOption;
                  },
                  duplex,
                  {10, 20, 30, 40, 50, 60},
                  nullptr,
                  [](StandIn& s) { EXPECT_TRUE(s.logged("duplex=1")); }},
        FaultCase{"OneSideWhenDuplexIsOff",
                  [](fake::DeviceSetup& d) {
                      d.sources = {"Flatbed", "ADF"};
                      d.duplex = fake::DuplexKind::AdfMode;
                  },
                  feeder,
                  {10, 20, 30},
                  nullptr},
        // A scan area counted in pixels at the resolution, not millimetres.
        FaultCase{"ScanAreaInPixels",
                  [](fake::DeviceSetup& d) {
                      d.pixelArea = true;
                      d.resolutions = {150, 300};
                  },
                  [](ScanSettings& s) { s.resolution = 150; },
                  {10},
                  nullptr,
                  [](StandIn& s) {
                      // A6 is 4.1 x 5.8 inches.
                      EXPECT_EQ(s.list.page(0)->size(), QSize(615, 870));
                  }},
        // True grey before a dithered one listed first.
        FaultCase{"TrueGreyBeforeDitheredGrey",
                  [](fake::DeviceSetup& d) {
                      d.modes = {"Black & White", "Gray[Error Diffusion]", "True Gray", "Color"};
                  },
                  flatbed,
                  {10},
                  nullptr,
                  [](StandIn& s) {
                      EXPECT_TRUE(s.logged("mode=True Gray"));
                      EXPECT_FALSE(s.logged("mode=Gray[Error Diffusion]"));
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

/// The statuses a first read may answer, in words. This table once hung on SANE's
/// test backend (its cancel right after a failed first read can deadlock); it runs on
/// the stand-in.
struct FailureCase {
    SANE_Status status;
    const char* name;
    const char* message;
};
class ScanJobFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ScanJobFailureTest, DeviceStatusIsShownInWords) {
    fake::DeviceSetup setup;
    setup.firstReadStatus = GetParam().status;
    StandIn s({setup});
    ASSERT_TRUE(s.choose());
    ScanSettings settings = small();
    s.job.ScanPages(settings);
    EXPECT_EQ(s.list.count(), 0);
    EXPECT_EQ(s.host.services.messages,
              QStringList{QStringLiteral("Scan Fehler: ") + QString::fromUtf8(GetParam().message)});
    EXPECT_FALSE(s.host.saveEnabled);
    EXPECT_EQ(s.backend.log->cancels, 1);
}
INSTANTIATE_TEST_SUITE_P(
    Statuses, ScanJobFailureTest,
    ::testing::Values(
        FailureCase{SANE_STATUS_JAMMED, "JAMMED", "Papierstau im Einzug."},
        FailureCase{SANE_STATUS_COVER_OPEN, "COVER_OPEN", "Die Abdeckung des Scanners ist offen."},
        FailureCase{SANE_STATUS_NO_DOCS, "NO_DOCS", "Im Einzug liegt kein Papier."},
        FailureCase{SANE_STATUS_IO_ERROR, "IO_ERROR", "Die Verbindung zum Scanner ist gestört."},
        FailureCase{SANE_STATUS_DEVICE_BUSY, "DEVICE_BUSY", "Der Scanner ist belegt."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanStallTest, ReadsThatNeverBringDataEndAsAHungScanner) {
    fake::DeviceSetup setup;
    setup.emptyReads = -1;
    StandIn s({setup});
    ASSERT_TRUE(s.choose());
    s.job.AcquireParams().Wia().StallLimit = std::chrono::milliseconds(300);
    ScanSettings settings = small();
    s.job.ScanPages(settings);
    EXPECT_EQ(s.list.count(), 0);
    EXPECT_EQ(s.host.services.messages,
              QStringList{QStringLiteral("Scan Fehler: Der Scanner antwortet nicht mehr.")});
    EXPECT_EQ(s.backend.log->cancels, 1);
}

TEST(ScanProgressTest, APageOfUnknownLengthReportsItsBytes) {
    fake::DeviceSetup setup;
    setup.unknownLength = 2000;
    setup.modes = {"Color"};
    StandIn s({setup});
    ASSERT_TRUE(s.choose());
    QList<scan::ScanProgress> reports;
    struct Host : TestHost {
        QList<scan::ScanProgress>* reports;
        void progress(const scan::ScanProgress& p) override { reports->append(p); }
    };
    Host host;
    host.reports = &reports;
    scan::ScanJob job{s.list, host, scan::sessionsOver(s.manager)};
    job.FillScannerList();
    job.setScannerIndex(1);
    ScanSettings settings = small();
    settings.colorIndex = 2;
    ASSERT_TRUE(job.ScanPages(settings));
    ASSERT_EQ(s.list.count(), 1);
    const auto unknown = std::count_if(reports.begin(), reports.end(),
                                       [](const scan::ScanProgress& p) { return p.percent < 0; });
    EXPECT_GE(unknown, 2);
    // The bytes grow, at least past the first megabyte, never past the whole page (3
    // bytes a pixel, 307 pixels wide, rows padded to 4 bytes, 2000 rows, and the header).
    std::int64_t last = 0;
    for (const scan::ScanProgress& p : reports) {
        if (p.percent < 0) {
            EXPECT_GT(p.bytes, last);
            last = p.bytes;
        }
    }
    EXPECT_GE(last, std::int64_t(1) << 20);
    EXPECT_LE(last, std::int64_t(924) * 2000 + 1024);
}

TEST(ScanSelectionTest, AScannerThatCannotBeOpenedLeavesTheOneBeforeCurrent) {
    fake::DeviceSetup good;
    good.name = "fake:a";
    good.vendor = "Acme";
    fake::DeviceSetup broken;
    broken.name = "fake:b";
    broken.vendor = "Bravo";
    broken.openStatus = SANE_STATUS_DEVICE_BUSY;
    StandIn s({good, broken});
    ASSERT_TRUE(s.choose(1));
    s.job.setScannerIndex(2);
    EXPECT_FALSE(s.job.SelectScanner());
    EXPECT_EQ(s.host.services.messages,
              QStringList{QStringLiteral("Der Scanner konnte nicht geöffnet werden.")});
    // The first scanner is still open and chosen again; going back to it selects nothing.
    EXPECT_EQ(s.job.scannerIndex(), 1);
    EXPECT_EQ(s.job.LastScannerID(), 1);
    EXPECT_EQ(s.job.AcquireParams().Wia().Device()->info().ID, QStringLiteral("fake:a"));
    ScanSettings settings = small();
    s.job.ScanPages(settings);
    EXPECT_EQ(s.list.count(), 1);
    // Nothing but the two chosen devices was ever opened, entry 0 least of all.
    EXPECT_EQ(s.backend.opened, (std::vector<QByteArray>{"fake:a", "fake:b"}));
}

TEST(ScanSelectionTest, PropertiesOfNoScannerOpenNoDevice) {
    StandIn s({fake::DeviceSetup{}});
    s.job.FillScannerList();
    EXPECT_FALSE(s.job.AcquireParams().Wia().GetItemProperty(wia::kPropXResolution));
    EXPECT_FALSE(s.job.AcquireParams().Wia().SetItemProperty(wia::kPropXResolution, 300));
    EXPECT_TRUE(s.backend.opened.empty());
}

struct RememberedCase {
    const char* name;
    const char* remembered;
    std::vector<std::pair<const char*, const char*>> devices; ///< device name, model
    int chosen;
};
class RememberedScannerTest : public ::testing::TestWithParam<RememberedCase> {};

TEST_P(RememberedScannerTest, IsFoundAgainByVendorAndModelWhenItsNameIsGone) {
    std::vector<fake::DeviceSetup> setups;
    for (const auto& [name, model] : GetParam().devices) {
        fake::DeviceSetup d;
        d.name = name;
        d.vendor = "Acme";
        d.model = model;
        setups.push_back(d);
    }
    StandIn s(setups);
    common::settings::LastScanner.write(QString::fromUtf8(GetParam().remembered));
    s.job.FillScannerList();
    EXPECT_EQ(s.job.scannerIndex(), GetParam().chosen)
        << s.job.scannerItems().join('|').toStdString();
}
INSTANTIATE_TEST_SUITE_P(
    Names, RememberedScannerTest,
    ::testing::Values(
        RememberedCase{"SameName", "Acme S1 (fake:usb:001:005)", {{"fake:usb:001:005", "S1"}}, 1},
        RememberedCase{"PluggedInAgain",
                       "Acme S1 (fake:usb:001:005)",
                       {{"fake:usb:001:009", "S1"}, {"fake:usb:001:004", "S2"}},
                       1},
        RememberedCase{"TwoOfTheSameModel",
                       "Acme S1 (fake:usb:001:005)",
                       {{"fake:usb:001:007", "S1"}, {"fake:usb:001:009", "S1"}},
                       0},
        RememberedCase{
            "OtherModelOnly", "Acme S1 (fake:usb:001:005)", {{"fake:usb:001:009", "S2"}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanJobReentryTest, ASecondScanWhileOneRunsReturnsFalseAtOnce) {
    StandIn s({fake::DeviceSetup{}});
    ASSERT_TRUE(s.choose());
    int secondAnswers = 0;
    s.host.onPage = [&s, &secondAnswers](int) {
        ScanSettings other = small();
        other.colorIndex = 2;
        secondAnswers += s.job.ScanPages(other) ? 100 : 1;
    };
    ScanSettings settings = small(true);
    EXPECT_TRUE(s.job.ScanPages(settings));
    EXPECT_EQ(secondAnswers, 3); // one false for each of the three sheets
    EXPECT_EQ(s.pageValues(), (QList<int>{10, 20, 30}));
    EXPECT_TRUE(s.host.services.messages.isEmpty()) << s.messages().toStdString();
}

TEST(ScanJobExceptionTest, AFailureWhileTakingASheetStillEndsTheDevicesBatch) {
    StandIn s({fake::DeviceSetup{}});
    ASSERT_TRUE(s.choose());
    s.host.onPage = [](int index) {
        if (index == 1) {
            throw std::runtime_error("the list is full");
        }
    };
    ScanSettings settings = small(true);
    EXPECT_FALSE(s.job.ScanPages(settings));
    EXPECT_EQ(s.host.services.messages,
              QStringList{QStringLiteral("Scan Fehler: the list is full")});
    EXPECT_EQ(s.list.count(), 2);
    EXPECT_EQ(s.backend.log->cancels, 1);
}

TEST(ScanBackPressureTest, AtMostTwoDecodedSheetsWaitForTheWindow) {
    // The window takes sheet 1 slowly. The device may meanwhile deliver sheet 2 and
    // start sheet 3 (which waits before it is decoded), but no more: at every start of
    // sheet k, the window must have taken all but two of the sheets before it.
    std::mutex mutex;
    std::condition_variable started;
    int starts = 0;
    int taken = 0;
    int mostWaiting = 0;
    fake::DeviceSetup setup;
    setup.feederSheets = 6;
    setup.onStart = [&](int page) {
        std::lock_guard<std::mutex> lock(mutex);
        starts = page;
        mostWaiting = std::max(mostWaiting, (page - 1) - taken);
        started.notify_all();
    };
    StandIn s({setup});
    ASSERT_TRUE(s.choose());
    s.host.onPage = [&](int index) {
        std::unique_lock<std::mutex> lock(mutex);
        if (index == 0) {
            // Gives the device every chance to run ahead (it must stop at sheet 3).
            started.wait_for(lock, std::chrono::seconds(2), [&] { return starts >= 4; });
        }
        ++taken;
    };
    ScanSettings settings = small(true);
    ASSERT_TRUE(s.job.ScanPages(settings));
    EXPECT_EQ(s.list.count(), 6);
    EXPECT_LE(mostWaiting, scan::kMaxWaitingSheets);
    EXPECT_EQ(mostWaiting, scan::kMaxWaitingSheets); // the device did run ahead that far
}

TEST(ScanDialogSideTest, TheFeederSideChosenInTheDialogIsKept) {
    fake::DeviceSetup setup;
    setup.sources = {"Flatbed", "ADF Front", "ADF Back"};
    StandIn s({setup});
    ASSERT_TRUE(s.choose());
    wia::setDeviceDialogHandler([](wia::Device& device) {
        wia::DeviceOptions& o = device.options();
        o.setString(o.find("source"), "ADF Back");
        return wia::Device::DialogResult::Ok;
    });
    ScanSettings settings = small(true);
    settings.showDialog = true;
    settings.colorEnabled = false;
    s.job.ScanPages(settings);
    wia::setDeviceDialogHandler(nullptr);
    EXPECT_EQ(s.list.count(), 3) << s.messages().toStdString();
    // After the dialog's choice nothing sets the source to another feeder side.
    const auto& sets = s.backend.log->sets;
    const auto chosen = std::find(sets.begin(), sets.end(), "source=ADF Back");
    ASSERT_NE(chosen, sets.end());
    EXPECT_EQ(std::find(chosen, sets.end(), "source=ADF Front"), sets.end());
    EXPECT_EQ(sets.back(), "source=ADF Back");
}

} // namespace
