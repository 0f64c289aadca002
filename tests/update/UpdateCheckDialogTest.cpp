// The update dialog on its own (offscreen): its form, the silent search, showing,
// closing with and without the pause, and what a started setup asks of the window.
#include "UpdateTestSupport.h"

#include "common/Settings.h"
#include "shell/Localizer.h"
#include "update/UpdateCheckDialog.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <ostream>

namespace {

using Port = UpdateTestServer::Port;
using testing_env::waitFor;
using update::TfmUpdateCheck;

// Each test gets a fresh dialog whose questions and opened links are recorded in services. The
// owner sits at 100,100 with 900x700, so centring can be measured against it.
class UpdateDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Removing the user store first drops an update address or other setting left by an
        // earlier test, so each test sets only what it needs.
        QFile::remove(testing_env::isolatedRoot() +
                      QStringLiteral("/config/Tarnholt/HKEY_CURRENT_USER.ini"));
        owner.setGeometry(100, 100, 900, 700);
        dialog = std::make_unique<TfmUpdateCheck>(services, &owner, testClientOptions());
    }
    // Restores German because TextsFollowTheLanguage switches languages and the other tests
    // compare German texts.
    void TearDown() override { shell::Localizer::setLanguage(shell::Localizer::kGerman); }

    UpdateTestServer& server() {
        QString error;
        // The server is shared by all tests. A start failure is recorded as a test failure, yet
        // the reference is still returned, so the caller goes on and fails at its own step.
        UpdateTestServer& s = sharedServer(&error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return s;
    }
    /// Serves `file` as the information file and runs the silent search to its end.
    void silentSearch(const QByteArray& file) {
        server().putFile(QStringLiteral("info"), file);
        common::settings::UpdateInfo.write(
            server().url(Port::Https, QStringLiteral("/files/info")).toString());
        // Connected before ShowEx starts the search, so a quick searchFinished is not missed; the
        // context object ties the connection to the dialog.
        bool finished = false;
        const auto connection =
            QObject::connect(&dialog->check(), &update::UpdateCheck::searchFinished, dialog.get(),
                             [&] { finished = true; });
        // With true, ShowEx returns 0 at once and keeps the dialog hidden while the search runs
        // on.
        EXPECT_EQ(dialog->ShowEx(true), 0);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(waitFor([&] { return finished; }));
        // The lambda holds a reference to the local finished, so the connection must end here.
        // Otherwise a later search in the same test would write to a dead stack variable.
        QObject::disconnect(connection);
    }

    QWidget owner;
    common::RecordingUiServices services;
    std::unique_ptr<TfmUpdateCheck> dialog;
};

// ---- The form ---------------------------------------------------------------------------

struct ComponentCase {
    // The geometry is relative to the group box, which must be the widget's parent; text is
    // compared for buttons only.
    const char* name;
    QRect geometry; ///< in the group box
    const char* text;
};

void PrintTo(const ComponentCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateDialogFormTest : public UpdateDialogTest,
                             public ::testing::WithParamInterface<ComponentCase> {};

// Each component is found by its object name, so renaming a widget fails this test.
TEST_P(UpdateDialogFormTest, ComponentSitsWhereTheFormPutsIt) {
    const ComponentCase& c = GetParam();
    auto* widget = dialog->findChild<QWidget*>(QLatin1String(c.name));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), dialog->cxGroupBox1);
    EXPECT_EQ(widget->geometry(), c.geometry);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
    }
}

// The buttons share the row at y 157. cxButton1 ends at 19 + 137 = 156, and btnUpdate starts 6 px
// later at 162. btnCancel ends at 330 + 75 = 405, the right edge of the log box and progress bar
// (19 + 386).
INSTANTIATE_TEST_SUITE_P(
    Components, UpdateDialogFormTest,
    ::testing::Values(ComponentCase{"ConnectLogBox", QRect(19, 24, 386, 97), ""},
                      ComponentCase{"cxProgressBar", QRect(19, 127, 386, 21), ""},
                      ComponentCase{"cxButton1", QRect(19, 157, 137, 25), "Nach Updates Suchen"},
                      ComponentCase{"btnUpdate", QRect(162, 157, 114, 25), "Update"},
                      ComponentCase{"btnCancel", QRect(330, 157, 75, 25), "Abbrechen"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateDialogTest, FormIsABorderlessDialogWithAStatusGroup) {
    EXPECT_EQ(dialog->objectName(), QStringLiteral("fmUpdateCheck"));
    // The group box leaves 5 px on each side: 5 + 426 + 5 = 436 wide and 5 + 209 + 5 = 219 high.
    EXPECT_EQ(dialog->size(), QSize(436, 219));
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Folionix Updates"));
    EXPECT_EQ(dialog->cxGroupBox1->title(), QStringLiteral("Status"));
    EXPECT_EQ(dialog->cxGroupBox1->geometry(), QRect(5, 5, 426, 209));
    EXPECT_TRUE(dialog->ConnectLogBox->isReadOnly());
    EXPECT_FALSE(dialog->btnUpdate->isEnabled());
    EXPECT_TRUE(dialog->cxButton1->isEnabled());
    EXPECT_EQ(dialog->acClose->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(dialog->actions().contains(dialog->acClose));
}

TEST_F(UpdateDialogTest, ShownCentredOnItsOwner) {
    owner.show();
    dialog->show();
    // Within a pixel: an odd difference of the sizes has no exact centre.
    EXPECT_LE((dialog->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(),
              2);
    dialog->reject();
}

TEST_F(UpdateDialogTest, TextsFollowTheLanguage) {
    // The language change reaches windows as a posted event.
    ASSERT_TRUE(shell::Localizer::setLanguage(shell::Localizer::kEnglish));
    EXPECT_TRUE(waitFor([&] { return dialog->btnCancel->text() == QStringLiteral("Cancel"); }));
    // After waiting on Cancel, the other texts are read directly, on the expectation that one
    // event renewed them all; the group title reads Status in both languages.
    EXPECT_EQ(dialog->cxButton1->text(), QStringLiteral("Search for updates"));
    EXPECT_EQ(dialog->cxGroupBox1->title(), QStringLiteral("Status"));
    ASSERT_TRUE(shell::Localizer::setLanguage(shell::Localizer::kGerman));
    EXPECT_TRUE(waitFor(
        [&] { return dialog->cxButton1->text() == QStringLiteral("Nach Updates Suchen"); }));
}

// ---- The silent search -------------------------------------------------------------------

struct SilentCase {
    // One information file served to the silent search, whether it must report a newer build, and
    // the full log text expected afterwards.
    const char* name;
    QByteArray file;
    bool newer;
    const char* log;
};

void PrintTo(const SilentCase& c, std::ostream* os) {
    *os << c.name;
}

class SilentSearchTest : public UpdateDialogTest,
                         public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentSearchTest, LogAndUpdateButtonOfAFreshDialog) {
    const SilentCase& c = GetParam();
    silentSearch(c.file);
    EXPECT_EQ(dialog->NewUpdateExist(), c.newer);
    EXPECT_EQ(dialog->btnUpdate->isEnabled(), c.newer);
    EXPECT_EQ(dialog->ConnectLogBox->toPlainText(), QString::fromUtf8(c.log));
    // Once the search has ended, the search button is usable again, whatever the result.
    EXPECT_TRUE(dialog->cxButton1->isEnabled());
}

// A Build key counts only in the section the first case uses. A build under another section, or
// one that is not a decimal number and so reads as 0, means no update. A newer build logs the
// check line, the version, the message, a blank line and the hint to click Update.
INSTANTIATE_TEST_SUITE_P(
    Files, SilentSearchTest,
    ::testing::Values(
        SilentCase{"SameBuild", "[Folionix64 3.0]\nBuild=4604\n", false,
                   "Prüfe auf Updates..\nIm Moment ist kein Update verfügbar"},
        SilentCase{"NewerBuild",
                   "[Folionix64 3.0]\nBuild=4605\nVersion=4.6.5\nUpdateMsg=Schneller, "
                   "schöner\n",
                   true,
                   "Prüfe auf Updates..\nNeuere Version: 4.6.5\nSchneller, schöner\n\nKlicken "
                   "Sie auf Update, um eine neuere Version von Folionix zu erhalten"},
        SilentCase{"BuildOnlyInAnotherSection", "[Folionix64 2.0]\nBuild=4605\n", false,
                   "Prüfe auf Updates..\nIm Moment ist kein Update verfügbar"},
        SilentCase{"BuildNotANumber", "[Folionix64 3.0]\nBuild=46o5\n", false,
                   "Prüfe auf Updates..\nIm Moment ist kein Update verfügbar"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateDialogTest, ServerDownShowsTheCheckAndTheErrorLine) {
    common::settings::UpdateInfo.write(QString::fromLatin1(testing_env::kClosedUpdateAddress));
    bool finished = false;
    QObject::connect(&dialog->check(), &update::UpdateCheck::searchFinished, dialog.get(),
                     [&] { finished = true; });
    // The return value is not checked here; the outcome is read from the log once the search ends.
    dialog->ShowEx(true);
    ASSERT_TRUE(waitFor([&] { return finished; }));
    // Qt's error text follows the language: only its number is fixed (1, refused).
    const QStringList log = dialog->ConnectLogBox->toPlainText().split(u'\n');
    // There must be exactly two lines, the check line and the error line, with nothing about a
    // newer version.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], QStringLiteral("Prüfe auf Updates.."));
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("1 "))) << log[1].toStdString();
    EXPECT_FALSE(dialog->btnUpdate->isEnabled());
}

TEST_F(UpdateDialogTest, ShowingResetsTheResultAndTheProgressButKeepsUpdateOn) {
    // After a newer build is found, show() clears the found flag and the progress bar yet leaves
    // btnUpdate enabled.
    silentSearch("[Folionix64 3.0]\nBuild=4605\n");
    ASSERT_TRUE(dialog->NewUpdateExist());
    dialog->cxProgressBar->setValue(40);
    dialog->show();
    EXPECT_FALSE(dialog->NewUpdateExist());
    EXPECT_EQ(dialog->cxProgressBar->value(), 0);
    EXPECT_TRUE(dialog->btnUpdate->isEnabled());
    dialog->reject();
}

// ---- Closing -------------------------------------------------------------------------------

TEST_F(UpdateDialogTest, CancelClosesAfterThePauseAndASecondClickChangesNothing) {
    // Counts the finished signals, so a second close started by the second click would show up as
    // 2.
    int closings = 0;
    QObject::connect(dialog.get(), &QDialog::finished, dialog.get(), [&] { ++closings; });
    dialog->show();
    QElapsedTimer clock;
    clock.start();
    dialog->btnCancel->click();
    // The first click only starts the pause, so the dialog is still visible right after it, and
    // the second click falls within the pause.
    EXPECT_TRUE(dialog->isVisible());
    dialog->btnCancel->click();
    ASSERT_TRUE(waitFor([&] { return !dialog->isVisible(); }, 5000));
    EXPECT_GE(clock.elapsed(), 900); // a coarse timer may end up to 5 % early
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(UpdateDialogTest, ShowExReturnsCancelAfterCtrlQ) {
    // Queued before ShowEx(false), this can run only inside the event loop that ShowEx runs while
    // the dialog is open. Ctrl+Q then ends that loop and ShowEx returns Rejected.
    QTimer::singleShot(0, dialog.get(), [&] { dialog->acClose->trigger(); });
    EXPECT_EQ(dialog->ShowEx(false), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(UpdateDialogTest, ClosingEndsARunningSearch) {
    // The search is started against /silent and asserted to be running before the dialog is
    // rejected.
    common::settings::UpdateInfo.write(
        server().url(Port::Https, QStringLiteral("/silent")).toString());
    dialog->show();
    dialog->acSearchForUpdates->trigger();
    ASSERT_TRUE(dialog->check().isRunning());
    EXPECT_FALSE(dialog->cxButton1->isEnabled()); // one search at a time
    dialog->reject();
    ASSERT_TRUE(waitFor([&] { return !dialog->check().isRunning(); }));
    // Rejecting the dialog ends the search and logs the cancel line last, after which the search
    // button is enabled again.
    EXPECT_TRUE(dialog->ConnectLogBox->toPlainText().endsWith(
        QStringLiteral("Die Suche nach Updates wurde abgebrochen")));
    EXPECT_TRUE(dialog->cxButton1->isEnabled());
}

// ---- Update ---------------------------------------------------------------------------------

TEST_F(UpdateDialogTest, StartedSetupClosesTheDialogAndAsksTheWindowToClose) {
    // The served script touches a marker file in a temporary folder, so the marker's appearance
    // shows that the downloaded setup was run.
    QTemporaryDir markerDir;
    ASSERT_TRUE(markerDir.isValid());
    const QString marker = markerDir.filePath(QStringLiteral("ran"));
    server().putFile(QStringLiteral("setup.sh"),
                     "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
    silentSearch("[Folionix64 3.0]\nBuild=4605\nFileName=Setup.sh\nUrl=" +
                 server().url(Port::Https, QStringLiteral("/files/setup.sh")).toEncoded() + "\n");
    bool closeAsked = false;
    QObject::connect(dialog.get(), &TfmUpdateCheck::closeProgramRequested, dialog.get(),
                     [&] { closeAsked = true; });
    dialog->show();
    // Answers Yes to the question so the setup runs; the end of the test checks that exactly this
    // one question was asked.
    services.answer = true;
    dialog->btnUpdate->click();
    ASSERT_TRUE(waitFor([&] { return closeAsked; }));
    // Once the window has been asked to close, the dialog must already be hidden, accepted and at
    // full progress.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->cxProgressBar->value(), 100);
    EXPECT_TRUE(waitFor([&] { return QFile::exists(marker); }));
    EXPECT_EQ(services.questions,
              QStringList{QStringLiteral("Möchten Sie jetzt Folionix aktualisieren?")});
}

TEST_F(UpdateDialogTest, UpdateOpensTheAnnouncedPage) {
    // This announcement names a page but no setup file, and clicking Update then opens that page
    // through services, exactly once.
    silentSearch("[Folionix64 3.0]\nBuild=4605\nUpPage=https://www.tarnholt.de/neu\n");
    dialog->btnUpdate->click();
    EXPECT_EQ(services.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.tarnholt.de/neu"))});
}

} // namespace
