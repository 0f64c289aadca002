// A machine without scanners: SANE loads no backend (tests/data/sane-none).

#include "ScanTestSupport.h"

#include "pages/PageList.h"
#include "platform/sane/internal/SaneDeviceManager.h"
#include "scan/AcquisitionFactory.h"

#include <gtest/gtest.h>

namespace {

TEST(NoScannerTest, ListHoldsOnlyThePlaceholderAndScanningStaysOff) {
    pages::PageList list;
    TestHost host;
    host.scanEnabled = true;
    wia::internal::SaneDeviceManager manager;
    // The job gets its sessions from a device manager that finds no devices.
    scan::ScanJob job(list, host, scan::sessionsOver(manager));
    job.FillScannerList();
    EXPECT_EQ(job.scannerItems(), QStringList{QStringLiteral("Scanner ...")});
    EXPECT_TRUE(job.aScannerSource().isEmpty());
    EXPECT_EQ(job.scannerIndex(), 0);
    // Filling an empty list switches scanning off on the host, even though it was on before.
    EXPECT_FALSE(host.scanEnabled);
    scan::ScanSettings settings;
    // Scanning with no scanner chosen only shows a message and adds no page.
    job.ScanPages(settings);
    EXPECT_EQ(host.services.messages, QStringList{QStringLiteral("Wählen Sie einen Scanner aus!")});
    EXPECT_EQ(list.count(), 0);
}

TEST(NoScannerTest, WithoutTheServiceEveryAccessFails) {
    // A session built without a service answers each call shown with zero, no value or false.
    scan::TIEWia session(nullptr);
    EXPECT_EQ(session.DevicesInfoCount(), 0);
    EXPECT_FALSE(session.ConnectTo(0));
    EXPECT_FALSE(session.GetDeviceProperty(wia::kPropDeviceName).has_value());
    EXPECT_FALSE(session.SetItemProperty(wia::kPropXResolution, 300));
    EXPECT_FALSE(session.Transfer(nullptr, false));
}

} // namespace
