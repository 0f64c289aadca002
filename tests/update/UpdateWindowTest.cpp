// The update check in the main window: the start-up search with the server down, slow
// or announcing a newer build; when the announcement may open; a started setup closing
// the window; and the vendor links through the window's one opener.
#include "UpdateTestSupport.h"

#include "common/ClientRoutines.h"
#include "common/Settings.h"
#include "gui/JobGuard.h"
#include "pages/PageImage.h"
#include "pages/PageList.h"
#include "shell/PanelWidgets.h"
#include "shell/WindowTestSupport.h"
#include "update/UpdateCheckDialog.h"
#include "update/UpdateController.h"

#include <QAction>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

namespace {

using Port = UpdateTestServer::Port;
using testing_env::waitFor;
using update::TfmUpdateCheck;

// The log box text expected when a newer build is announced. Its second and third lines are the
// Version and UpdateMsg values served in NewerBuildOpensTheDialogAfterTheFirstTick.
const QString kAnnouncement =
    QStringLiteral("Prüfe auf Updates..\nNeuere Version: 4.6.5\nSchneller scannen, besser "
                   "lesen\n\nKlicken Sie auf Update, um eine neuere Version von Folionix zu "
                   "erhalten");

// Each test calls UpdateTimerTimer() itself once the timer is stopped. silentResult stays empty
// until the silent start-up check reports, which is why tests wait on has_value().
class UpdateWindowTest : public window_test::WindowTest {
protected:
    void SetUp() override {
        server(); // started before the window: its start may take longer than a tick
        WindowTest::SetUp();
        // The test ticks by hand, after pointing the check at its server.
        window->UpdateTimer->stop();
        // Before the first tick the controller holds no dialog;
        // ShowUpdateDoesNothingBeforeTheFirstTick depends on this.
        ASSERT_EQ(dialog(), nullptr);
        QObject::connect(&window->UpdateCtl(), &update::UpdateController::silentCheckFinished,
                         window.get(), [this](bool newer) { silentResult = newer; });
    }

    UpdateTestServer& server() {
        // sharedServer keeps the error of its single start, so every test reports a failed start,
        // not only the first. EXPECT rather than ASSERT lets the reference still be returned.
        QString error;
        UpdateTestServer& s = sharedServer(&error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return s;
    }
    /// Serves `file` as the information file; the window's check trusts the server.
    void serveInfo(const QByteArray& file,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        // The setting points the window's check at /files/info on the trusted listener.
        // setClientOptions makes the controller trust the test certificate and use `timeout`.
        server().putFile(QStringLiteral("info"), file);
        common::settings::UpdateInfo.write(
            server().url(Port::Https, QStringLiteral("/files/info")).toString());
        window->UpdateCtl().setClientOptions(testClientOptions(timeout));
    }
    /// Runs `inspect` on the update dialog as soon as it is shown (inside its modal
    /// loop); `inspect` closes it.
    void whenShown(std::function<void(TfmUpdateCheck&)> inspect) {
        // The dialog runs modally, so the call that opens it returns only after it closes; polling
        // from the event loop reaches it while it is shown. Parenting to the window deletes the
        // timer with the window if the dialog never shows.
        auto* poll = new QTimer(window.get());
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, inspect] {
            TfmUpdateCheck* dialog = window->UpdateCtl().updateWindow();
            if (dialog && dialog->isVisible()) {
                // Stopping before `inspect` matters because `inspect` may spin the event loop
                // while closing the dialog, and a running timer would call it a second time.
                poll->deleteLater();
                poll->stop();
                inspect(*dialog);
            }
        });
        poll->start();
    }
    TfmUpdateCheck* dialog() const { return window->UpdateCtl().updateWindow(); }

    std::optional<bool> silentResult;
};

// ---- Start-up ------------------------------------------------------------------------

TEST_F(UpdateWindowTest, ServerDownTheWindowWorksAndTheDialogShowsTheError) {
    // The test environment's address: a closed port of this machine.
    window->UpdateTimerTimer();
    // The environment's UpdateInfo address is a closed port, so the silent check fails and reports
    // false.
    ASSERT_TRUE(waitFor([&] { return silentResult.has_value(); }));
    EXPECT_FALSE(*silentResult);
    QCoreApplication::processEvents();
    // A failed silent check creates the dialog but keeps it hidden.
    EXPECT_FALSE(dialog()->isVisible());
    // The failed check leaves no job in the guard, so UpdateActions keeps loading enabled.
    EXPECT_TRUE(window->Guard().idle());
    window->UpdateActions();
    EXPECT_TRUE(window->acImageLoad->isEnabled());
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(ui.errors.isEmpty());

    QString log;
    // Set before the trigger, because trigger() returns only after `inspect` has rejected the
    // dialog.
    whenShown([&](TfmUpdateCheck& d) {
        log = d.ConnectLogBox->toPlainText();
        d.reject();
    });
    window->acShowUpdate->trigger();
    // Expected: the heading line and exactly one error line starting with "1 ".
    const QStringList lines = log.split(u'\n');
    ASSERT_EQ(lines.size(), 2) << log.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Prüfe auf Updates.."));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1 "))) << lines[1].toStdString();
}

TEST_F(UpdateWindowTest, ShowUpdateDoesNothingBeforeTheFirstTick) {
    window->acShowUpdate->trigger();
    // Without a first tick neither the controller nor the window's children hold an update dialog.
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(window->findChild<QDialog*>(QStringLiteral("fmUpdateCheck")), nullptr);
}

TEST_F(UpdateWindowTest, NewerBuildOpensTheDialogAfterTheFirstTick) {
    // Build 4605 is one above the build served in SameBuildOpensNothing, which announces nothing.
    serveInfo("[Folionix64 3.0]\nBuild=4605\nVersion=4.6.5\nUpdateMsg=Schneller scannen, "
              "besser lesen\n");
    QString log;
    bool updateOn = false;
    bool resetOnShow = false;
    whenShown([&](TfmUpdateCheck& d) {
        log = d.ConnectLogBox->toPlainText();
        updateOn = d.btnUpdate->isEnabled();
        // NewUpdateExist() is expected to be false by the time the dialog is visible.
        resetOnShow = !d.NewUpdateExist();
        d.reject();
    });
    window->UpdateTimerTimer();
    // Checked right after the tick, while the network answer is still pending.
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor); // no hourglass over the network
    // The dialog opens from the event loop after the check finishes, so the test waits for
    // `inspect` to have run.
    ASSERT_TRUE(waitFor([&] { return !log.isEmpty(); }));
    EXPECT_EQ(silentResult, true);
    EXPECT_EQ(log, kAnnouncement);
    EXPECT_TRUE(updateOn);
    EXPECT_TRUE(resetOnShow);
}

TEST_F(UpdateWindowTest, SameBuildOpensNothing) {
    serveInfo("[Folionix64 3.0]\nBuild=4604\n");
    window->UpdateTimerTimer();
    ASSERT_TRUE(waitFor([&] { return silentResult.has_value(); }));
    EXPECT_FALSE(*silentResult);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_FALSE(dialog()->btnUpdate->isEnabled());
}

TEST_F(UpdateWindowTest, AnnouncementWaitsForTheRunningJobAndTheOpenQuestion) {
    serveInfo("[Folionix64 3.0]\nBuild=4605\n");
    bool shown = false;
    whenShown([&](TfmUpdateCheck& d) {
        shown = true;
        d.reject();
    });
    // A running save job must hold the announcement back even after the silent result arrived.
    auto save = window->Guard().tryBegin(gui::JobKind::Save);
    window->UpdateTimerTimer();
    ASSERT_TRUE(waitFor([&] { return silentResult.has_value(); }));
    EXPECT_EQ(silentResult, true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    {
        // After the save ends, the open modal question still holds the dialog back. Two event
        // rounds give any queued retry a chance to show it too early. Leaving the scope finally
        // lets it open.
        const gui::JobGuard::ModalScope question(window->Guard());
        save.reset();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_FALSE(shown);
    }
    EXPECT_TRUE(waitFor([&] { return shown; }));
}

TEST_F(UpdateWindowTest, DialogAlreadyShownIsRaisedNotOpenedTwice) {
    serveInfo("[Folionix64 3.0]\nBuild=4605\n");
    int closings = 0;
    whenShown([&](TfmUpdateCheck& d) {
        // A second showing would finish the dialog again and raise the count above 1.
        QObject::connect(&d, &QDialog::finished, &d, [&] { ++closings; });
        // A second announcement and "Auf Updates prüfen" while it is open.
        window->UpdateCtl().ShowUpdateWindowModal();
        window->acShowUpdate->trigger();
        QCoreApplication::processEvents();
        d.reject();
    });
    window->UpdateTimerTimer();
    ASSERT_TRUE(waitFor([&] { return closings == 1; }));
    // Extra event rounds let a queued second opening happen before the count is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(closings, 1);
}

TEST_F(UpdateWindowTest, SlowServerLeavesTheWindowUsableAndClosingEndsTheSearch) {
    server().putFile(QStringLiteral("info"), "[Folionix64 3.0]\nBuild=4605\n");
    // /silent instead of /files/info, with a 30 second timeout, keeps the check running while the
    // test goes on.
    common::settings::UpdateInfo.write(
        server().url(Port::Https, QStringLiteral("/silent")).toString());
    window->UpdateCtl().setClientOptions(testClientOptions(std::chrono::milliseconds(30000)));
    window->UpdateTimerTimer();
    ASSERT_TRUE(dialog()->check().isRunning());
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    window->UpdateActions();
    EXPECT_TRUE(window->Guard().idle());
    EXPECT_TRUE(window->acImageLoad->isEnabled());
    // The window's opener still works while the check runs; `ui.opened` records the call.
    window->acShowInfo->trigger();
    EXPECT_EQ(ui.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.tarnholt.de"))});

    // Closing the window stops the running check, so the silent result is either absent or false.
    ASSERT_TRUE(closeWindow());
    EXPECT_FALSE(dialog()->check().isRunning());
    QCoreApplication::processEvents();
    EXPECT_FALSE(silentResult.value_or(false));
    EXPECT_FALSE(dialog()->isVisible());
}

// ---- A started setup -------------------------------------------------------------------

TEST_F(UpdateWindowTest, StartedSetupClosesTheWindowThroughItsCloseSequence) {
    QTemporaryDir markerDir;
    ASSERT_TRUE(markerDir.isValid());
    const QString marker = markerDir.filePath(QStringLiteral("ran"));
    // The served script only touches `marker`, so the marker's existence proves the downloaded
    // setup ran.
    server().putFile(QStringLiteral("setup.sh"),
                     "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
    serveInfo("[Folionix64 3.0]\nBuild=4605\nFileName=FolionixSetup.sh\nUrl=" +
              server().url(Port::Https, QStringLiteral("/files/setup.sh")).toEncoded() + "\n");
    // A page to let go lets the test see, through count() dropping to 0, that the close sequence
    // ran.
    window->Pages->appendPages({std::make_shared<pages::Page>(pages::newBilevelImage(16, 16))});
    // Answers yes to the question asked before the update starts.
    ui.answer = true;
    whenShown([&](TfmUpdateCheck& d) { d.btnUpdate->click(); });
    window->UpdateTimerTimer();
    // The window hides once the setup has started, through its normal close sequence.
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return QFile::exists(marker); }));
    EXPECT_EQ(ui.questions,
              QStringList{QStringLiteral("Möchten Sie jetzt Folionix aktualisieren?")});
    // The close sequence ran: placement and splitter stored, the pages let go.
    EXPECT_TRUE(common::LoadPlacement(QStringLiteral("MainFm")).has_value());
    EXPECT_TRUE(common::settings::SplitterState.exists());
    EXPECT_EQ(window->Pages->count(), 0);
}

// ---- Vendor links ----------------------------------------------------------------------

enum class Trigger { ShowInfo, StatusBarLink, Youtube };

struct LinkCase {
    const char* name;
    Trigger trigger;
    const char* homePage; ///< nullptr: not set
    const char* videoChannel;
    const char* opened;
};

// Lets gtest print the case's name instead of its raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class VendorLinkTest : public window_test::WindowTest,
                       public ::testing::WithParamInterface<LinkCase> {};

TEST_P(VendorLinkTest, OpensTheAddressThroughTheWindowsOpener) {
    const LinkCase& c = GetParam();
    // Null fields leave the setting unwritten, so the built-in default applies.
    if (c.homePage) {
        common::settings::HomePage.write(QString::fromUtf8(c.homePage));
    }
    if (c.videoChannel) {
        common::settings::VideoChannel.write(QString::fromUtf8(c.videoChannel));
    }
    open(); // captions are made with the window
    // The captions show only the host of the home page, or of the default when none is set.
    const QString host =
        QUrl(QString::fromUtf8(c.homePage ? c.homePage : "https://www.tarnholt.de")).host();
    EXPECT_EQ(window->acShowInfo->text(), host);
    EXPECT_EQ(window->dxStatusBarLink->text(), host);
    switch (c.trigger) {
    case Trigger::ShowInfo:
        window->acShowInfo->trigger();
        break;
    case Trigger::StatusBarLink: {
        // The link reacts to a left-button release; (2, 2) lies inside even a small label.
        const QPointF inside(2, 2);
        QMouseEvent release(QEvent::MouseButtonRelease, inside, inside, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->dxStatusBarLink, &release);
        break;
    }
    case Trigger::Youtube:
        window->acYoutube->trigger();
        break;
    }
    // Exactly one address is opened, and it comes through the window's recording UI services.
    EXPECT_EQ(ui.opened, QList<QUrl>{QUrl(QString::fromUtf8(c.opened))});
}

INSTANTIATE_TEST_SUITE_P(
    Links, VendorLinkTest,
    ::testing::Values(
        LinkCase{"InfoDefault", Trigger::ShowInfo, nullptr, nullptr, "https://www.tarnholt.de"},
        LinkCase{"InfoSet", Trigger::ShowInfo, "https://scan.example.org", nullptr,
                 "https://scan.example.org"},
        LinkCase{"StatusBarDefault", Trigger::StatusBarLink, nullptr, nullptr,
                 "https://www.tarnholt.de"},
        LinkCase{"StatusBarSet", Trigger::StatusBarLink, "https://scan.example.org", nullptr,
                 "https://scan.example.org"},
        LinkCase{"YoutubeDefault", Trigger::Youtube, nullptr, nullptr,
                 "https://www.youtube.com/@tarnholt/videos"},
        LinkCase{"YoutubeSet", Trigger::Youtube, "https://scan.example.org",
                 "https://videos.example.org/folionix", "https://videos.example.org/folionix"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
