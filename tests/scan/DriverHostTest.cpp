// Drivers that crash or hang, run where they run for the user: inside the real driver
// host (folionix-scanner), loaded by libsane as the stand-in backend "fnxfake"
// (tests/platform/FakeSaneBackend.cpp), behind the window's scan controller. The
// pages delivered before stay, the user gets the message, the window keeps handling
// its events throughout, and the next scan starts a fresh host.

#include "FakeSane.h"

#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "gui/JobGuard.h"
#include "pages/PageList.h"
#include "scan/HostConnection.h"
#include "scan/ScanController.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using testing_env::waitFor;

namespace {

const QString kTest0 = QStringLiteral("Noname frontend-tester (test:0)");

/// A SANE configuration with SANE's test scanners and the stand-in backend's devices,
/// for the driver host this process starts.
void useStandInDevices(const QTemporaryDir& dir, const std::vector<fake::DeviceSetup>& setups) {
    const QString source = QStringLiteral(FOLIONIX_SOURCE_DIR "/platform/sane/config/");
    QFile dll(dir.filePath(QStringLiteral("dll.conf")));
    ASSERT_TRUE(dll.open(QIODevice::WriteOnly));
    dll.write("test\nfnxfake\n");
    dll.close();
    ASSERT_TRUE(QFile::copy(source + QStringLiteral("test.conf"),
                            dir.filePath(QStringLiteral("test.conf"))));
    ASSERT_TRUE(fake::writeBackendConfig(dir.path(), setups));
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(dir.path()));
    qputenv("LD_LIBRARY_PATH", QByteArray(FOLIONIX_FAKE_BACKEND_DIR));
}

fake::DeviceSetup failing(const char* name, int crashAt, int hangAt) {
    fake::DeviceSetup d;
    d.name = name;
    d.vendor = "Acme";
    d.model = "Failing";
    d.sources = {"Flatbed", "ADF Front"};
    d.modes = {"Gray", "Color"};
    d.resolutions = {75, 150};
    d.feederSheets = 5;
    d.crashAtPage = crashAt;
    d.hangAtPage = hangAt;
    return d;
}

/// Measures the longest time between two ticks of a timer on this thread.
class Responsiveness {
public:
    Responsiveness() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_clock.isValid()) {
                m_longest = std::max(m_longest, m_clock.restart());
            } else {
                m_clock.start();
            }
        });
        m_timer.start();
    }
    qint64 longestGapMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

class DriverHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        combo = new QComboBox(&window);
        scan::ScanController::Parts parts;
        parts.ScannerComboBox = combo;
        parts.statusBar = window.statusBar();
        parts.aScannerSource = &aScannerSource;
        parts.LastScannerID = &lastScannerId;
        parts.JetztNicht = &jetztNicht;
        parts.readPanel = [this] { return panel; };
        controller = std::make_unique<scan::ScanController>(
            gui::WindowContext{&window, list, ui, guard}, std::move(parts));
        window.show();
        panel.resolution = 75;
        panel.paperIndex = int(scan::paperSizeNames().indexOf(QStringLiteral("A6")));
        panel.colorIndex = 1;
    }
    void TearDown() override { scan::HostConnection::instance().setLimits({}); }

    void choose(const QString& name) {
        if (combo->count() == 0) {
            controller->FillScannerList();
        }
        const int index = combo->findText(name);
        ASSERT_GT(index, 0) << name.toStdString();
        combo->setCurrentIndex(index);
        controller->ScannerChanged(index);
    }
    QProgressBar* progressBar() const { return window.statusBar()->findChild<QProgressBar*>(); }

    QTemporaryDir config;
    QMainWindow window;
    QComboBox* combo = nullptr;
    common::RecordingUiServices ui;
    pages::PageList list;
    gui::JobGuard guard;
    scan::ScanSettings panel;
    QStringList aScannerSource;
    int lastScannerId = -1;
    bool jetztNicht = false;
    std::unique_ptr<scan::ScanController> controller;
};

struct FailureCase {
    const char* name;
    int crashAt;
    int hangAt;
    const char* message;
};
class DriverFailureTest : public DriverHostTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DriverFailureTest, KeepsTheSheetsBeforeTellsTheUserAndTheNextScanWorks) {
    useStandInDevices(config, {failing("failing", GetParam().crashAt, GetParam().hangAt)});
    // A driver that hangs is given one second of silence, then two to give up.
    scan::HostConnection::instance().setLimits({std::chrono::milliseconds(30000),
                                                std::chrono::milliseconds(1000),
                                                std::chrono::milliseconds(2000)});
    choose(QStringLiteral("Acme Failing (fnxfake:failing)"));
    panel.feeder = true;
    Responsiveness responsiveness;
    controller->acScanStartExecute();
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(ui.messages,
              QStringList{QStringLiteral("Scan Fehler: ") + QString::fromUtf8(GetParam().message)});
    EXPECT_LT(responsiveness.longestGapMs(), 1000);
    EXPECT_TRUE(guard.idle());

    // The same scanner once more, from the flatbed: a fresh host opens it again.
    panel.feeder = false;
    controller->acScanStartExecute();
    EXPECT_EQ(list.count(), 3) << ui.messages.join('\n').toStdString();
    // And SANE's test scanner.
    choose(kTest0);
    controller->acScanStartExecute();
    EXPECT_EQ(list.count(), 4) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(ui.messages.size(), 1);
}
INSTANTIATE_TEST_SUITE_P(Drivers, DriverFailureTest,
                         ::testing::Values(FailureCase{"CrashInTheThirdSheet", 3, 0,
                                                       "Der Scanner-Treiber ist abgestürzt."},
                                           FailureCase{"HangInTheThirdSheet", 0, 3,
                                                       "Der Scanner antwortet nicht mehr."}),
                         [](const auto& info) { return info.param.name; });

TEST_F(DriverHostTest, ClosingDuringAHangClosesWithinTheDriversTimeLimit) {
    useStandInDevices(config, {failing("hang", 0, 3)});
    choose(QStringLiteral("Acme Failing (fnxfake:hang)"));
    panel.feeder = true;
    // The close comes while the third sheet hangs half-way: its progress has reached half.
    QElapsedTimer sinceClose;
    bool closeReady = false;
    qint64 closedAfter = -1;
    QObject::connect(&guard, &gui::JobGuard::closeReady, [&] {
        closeReady = true;
        closedAfter = sinceClose.elapsed();
    });
    QObject::connect(progressBar(), &QProgressBar::valueChanged, [&](int value) {
        if (list.count() == 2 && value >= 50 && !sinceClose.isValid()) {
            sinceClose.start();
            EXPECT_EQ(guard.requestClose().verdict, gui::Verdict::Queued);
        }
    });
    Responsiveness responsiveness;
    controller->acScanStartExecute();
    ASSERT_TRUE(sinceClose.isValid()) << "the close was never asked for";
    ASSERT_TRUE(waitFor([&] { return closeReady; }, 15000));
    EXPECT_LE(closedAfter, 10000);
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    EXPECT_LT(responsiveness.longestGapMs(), 1000);
}

/// The open descriptors of process `pid`.
QStringList openDescriptors(long long pid) {
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
}

TEST_F(DriverHostTest, TheHostInheritsNothingItDoesNotNeed) {
    controller->FillScannerList();
    const long long pid = scan::HostConnection::instance().hostPid();
    ASSERT_GT(pid, 0);
    // Its standard input and output, our standard error, and its socket: nothing else.
    QStringList fds = openDescriptors(pid);
    fds.sort();
    EXPECT_EQ(fds, (QStringList{"0", "1", "2", "3"}));
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid)), QStringLiteral("/"));
    // A session of its own: a terminal's Ctrl+C does not reach it.
    EXPECT_EQ(::getsid(pid_t(pid)), pid);
    EXPECT_NE(::getsid(0), pid);
}

TEST(DriverHostProgramTest, HearsOfTheVirtualScannersOnItsCommandLine) {
    QTemporaryDir dir;
    const QString recorded = dir.filePath(QStringLiteral("arguments"));
    const QString script = dir.filePath(QStringLiteral("host.sh"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho \"$@\" > '" + QFile::encodeName(recorded) + "'\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    scan::HostConnection::setProgram(script);
    for (const char* value : {"1", "0"}) {
        qputenv(scan::kVirtualScannersVariable, value);
        QFile::remove(recorded);
        // Not a real host: it ends at once, and the request fails.
        EXPECT_NE(scan::HostConnection::instance().call(scan::host::Service::Wia,
                                                        scan::host::Request::ListDevices, {}),
                  scan::ScanStatus::Good);
        QFile args(recorded);
        ASSERT_TRUE(args.open(QIODevice::ReadOnly)) << value;
        EXPECT_EQ(args.readAll().trimmed(),
                  QByteArray(value) == "1" ? QByteArray("--virtual-scanners") : QByteArray());
    }
}

} // namespace
