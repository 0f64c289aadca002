// The scan controller with a TWAIN source of the simulated DSM in the real driver
// host: closing the window while the source's own dialog is open.

#include "common/ClientRoutines.h"
#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "gui/JobGuard.h"
#include "pages/PageList.h"
#include "scan/ScanController.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using testing_env::waitFor;

namespace {

const QString kSource = QStringLiteral("Dialog Flatbed");

/// The source's scripted user presses "scan" only after ten minutes: until then its
/// dialog stays open.
constexpr char kScript[] = R"([Dialog Flatbed]
width_mm = 40
height_mm = 30
user_delay_ms = 600000
)";

/// How long the source's dialog may take to open before the test gives up on it.
constexpr qint64 kOpenLimitMs = 20000;

class TwainScanControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile script(dir.filePath(QStringLiteral("sim.ini")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kScript);
        script.close();
        // Read by the driver host, which starts after this (one process per test).
        qputenv("FOLIONIX_TWAINSIM_SCRIPT", script.fileName().toLocal8Bit());
        qputenv("FOLIONIX_TWAIN_LOG", logPath().toLocal8Bit());
        combo = new QComboBox(&window);
        scan::ScanController::Parts parts;
        parts.ScannerComboBox = combo;
        parts.statusBar = window.statusBar();
        parts.aScannerSource = &aScannerSource;
        parts.LastScannerID = &lastScannerId;
        parts.JetztNicht = &jetztNicht;
        parts.imagePageActive = [] { return false; };
        parts.readPanel = [this] { return panel; };
        parts.EnableScanAction = [](bool) {};
        controller = std::make_unique<scan::ScanController>(
            gui::WindowContext{&window, list, ui, guard}, std::move(parts));
        window.show();
    }

    QString logPath() const { return dir.filePath(QStringLiteral("twain.log")); }

    QByteArray log() const {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    /// Whether the session's log says the source shows its dialog and the loop waits.
    bool dialogOpen() const {
        const QByteArray text = log();
        return text.contains("IETW_EnableSource: scan, user interface shown") &&
               text.contains("IETW_ModalEventLoop: start");
    }

    QTemporaryDir dir;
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

TEST_F(TwainScanControllerTest, ClosingWhileTheSourcesDialogIsOpenClosesWithinTenSeconds) {
    controller->FillScannerList();
    const int index = combo->findText(kSource);
    ASSERT_GT(index, 0);
    combo->setCurrentIndex(index);
    panel.showDialog = true;
    panel.resolution = 100;
    panel.colorIndex = 1;

    QElapsedTimer sinceStart;
    QElapsedTimer sinceClose;
    bool closeReady = false;
    qint64 closedAfter = -1;
    QObject::connect(&guard, &gui::JobGuard::closeReady, [&] {
        closeReady = true;
        closedAfter = sinceClose.elapsed();
    });
    // Looks at the log while the scan runs; closes once the dialog is open (or, so
    // that a source that never opens does not hold the test, after the limit).
    bool opened = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (sinceClose.isValid()) {
            return;
        }
        opened = dialogOpen();
        if (opened || sinceStart.elapsed() > kOpenLimitMs) {
            sinceClose.start();
            EXPECT_EQ(guard.requestClose().verdict, gui::Verdict::Queued);
        }
    });
    sinceStart.start();
    watch.start();
    controller->acScanStartExecute();
    watch.stop();
    ASSERT_TRUE(opened) << "the source's dialog never opened";
    ASSERT_TRUE(waitFor([&] { return closeReady; }, 15000));
    EXPECT_LE(closedAfter, 10000);
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(guard.idle());
    EXPECT_TRUE(log().contains("IETW_DisableSource")) << log().toStdString();
}

} // namespace
