// The main window's placement under a real decorating window manager: Xvfb with
// openbox, the xcb platform. Start, move and resize, close; start again three times:
// the window comes back where it was, as large as it was.
//
// This program starts its own X server and window manager before the application
// object exists (its own main below); without Xvfb or openbox every test skips.
#include "common/ClientRoutines.h"
#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "shell/Localizer.h"
#include "shell/TMainFm.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

/// Why the display could not be set up; empty when it runs.
QString g_missing;

struct XDisplay {
    QProcess server;
    QProcess windowManager;
};

/// Starts Xvfb on a free display and openbox on it, each waited for until it reports
/// that it is ready; sets DISPLAY and the xcb platform for the application to come.
QString startDisplay(XDisplay& display) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (xvfb.isEmpty() || openbox.isEmpty()) {
        return QStringLiteral("Xvfb or openbox is not installed");
    }
    // -displayfd: the server picks a free display and writes its number once it
    // accepts connections.
    display.server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("1400x1000x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
    if (!display.server.waitForStarted(10000) || !display.server.waitForReadyRead(20000)) {
        return QStringLiteral("Xvfb did not start");
    }
    const QByteArray number = display.server.readAllStandardOutput().trimmed();
    const QByteArray name = ":" + number;
    setenv("DISPLAY", name.constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // openbox runs its start-up command once it manages the screen.
    display.windowManager.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    display.windowManager.start(openbox,
                                {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                 QStringLiteral("echo openbox-ready")});
    if (!display.windowManager.waitForStarted(10000)) {
        return QStringLiteral("openbox did not start");
    }
    QByteArray said;
    while (!said.contains("openbox-ready") && display.windowManager.waitForReadyRead(20000)) {
        said += display.windowManager.readAllStandardOutput();
    }
    return said.contains("openbox-ready") ? QString() : QStringLiteral("openbox did not get ready");
}

class WindowPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_missing.isEmpty()) {
            GTEST_SKIP() << g_missing.toStdString();
        }
        QFile::remove(testing_env::isolatedRoot() +
                      QStringLiteral("/config/Tarnholt/HKEY_CURRENT_USER.ini"));
    }

    /// A new window, shown and framed by the window manager.
    std::unique_ptr<shell::TMainFm> start() {
        auto window = std::make_unique<shell::TMainFm>();
        window->SetUiServices(&ui);
        window->show();
        const bool framed = testing_env::waitFor(
            [&] {
                return window->windowHandle() && window->windowHandle()->isExposed() &&
                       window->frameGeometry().top() < window->geometry().top();
            },
            10000);
        EXPECT_TRUE(framed) << "the window manager framed the window";
        return window;
    }

    common::RecordingUiServices ui;
};

bool within(const QRect& a, const QRect& b, int pixels) {
    return std::abs(a.left() - b.left()) <= pixels && std::abs(a.top() - b.top()) <= pixels &&
           std::abs(a.width() - b.width()) <= pixels && std::abs(a.height() - b.height()) <= pixels;
}

} // namespace

TEST_F(WindowPlacementTest, KeepsPlaceAndSizeStartAfterStart) {
    auto window = start();
    const QRect wanted(150, 120, 1000, 720);
    window->setGeometry(wanted);
    ASSERT_TRUE(testing_env::waitFor([&] { return within(window->geometry(), wanted, 1); }, 10000))
        << "the window manager moved and resized the window";
    const QRect placed = window->geometry();
    const QRect outer = window->frameGeometry();
    ASSERT_TRUE(window->close());
    window.reset();

    for (int run = 1; run <= 3; ++run) {
        window = start();
        // Let the window manager finish placing it, then compare.
        testing_env::waitFor([&] { return within(window->geometry(), placed, 1); }, 3000);
        EXPECT_TRUE(within(window->geometry(), placed, 1))
            << "start " << run << ": " << window->geometry().x() << "," << window->geometry().y()
            << " " << window->geometry().width() << "x" << window->geometry().height();
        EXPECT_TRUE(within(window->frameGeometry(), outer, 1)) << "start " << run;
        ASSERT_TRUE(window->close());
        window.reset();
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || QByteArray(argv[i]).startsWith("--gtest_list_tests");
    }
    XDisplay display;
    if (!listing) {
        g_missing = startDisplay(display);
    }
    if (!g_missing.isEmpty()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    testing_env::isolateProcess();
    int result = 0;
    {
        QApplication app(argc, argv);
        shell::Localizer::setLanguage(shell::Localizer::kGerman);
        result = RUN_ALL_TESTS();
    }
    display.windowManager.kill();
    display.windowManager.waitForFinished(5000);
    display.server.terminate();
    display.server.waitForFinished(5000);
    return result;
}
