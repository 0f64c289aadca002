// "Update" against a real web server on loopback: which setups are downloaded and
// started, which are refused, where the file goes, and what is left afterwards. The
// test's setup is a small shell script that writes a marker file when it runs.
#include "UpdateTestSupport.h"

#include "common/ClientRoutines.h"
#include "common/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

using Port = UpdateTestServer::Port;
using testing_env::waitFor;

// The page expected to be opened when a setup is refused or cannot be fetched and the DownloadPage
// setting is unset. SetUp deletes the stored settings, so every test starts without it.
const QString kDownloadPage = QStringLiteral("https://www.tarnholt.de");
const QString kPleaseDownload =
    QStringLiteral("Bitte downloade und installiere das Setup von www.tarnholt.de");
const QString kInstallQuestion = QStringLiteral("Möchten Sie jetzt Folionix aktualisieren?");

// Returns an empty string when the file cannot be opened. A marker that does not exist yet then
// simply compares unequal to "started\n", and the wait goes on polling.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // An ASSERT inside a void helper only leaves writeFile. The calling test keeps running, with
    // the failure already recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

class UpdateDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        server = &sharedServer(&error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // Deleting the stored settings gives each test fresh values, for example no LastLook,
        // DownloadPage or UpdateInfo left over from an earlier test on the same isolated root.
        QFile::remove(testing_env::isolatedRoot() +
                      QStringLiteral("/config/Tarnholt/HKEY_CURRENT_USER.ini"));
        ASSERT_TRUE(m_markerDir.isValid());
        marker = m_markerDir.filePath(QStringLiteral("setup-ran"));
        // The setup is a shell script that writes "started" and a newline into the marker. The
        // path is single-quoted so that a space in the temporary path does not split it.
        setup = "#!/bin/sh\necho started > '" + QFile::encodeName(marker) + "'\n";
        server->putFile(QStringLiteral("setup.sh"), setup);
        // The UpdateCheck is built only after the settings file is gone, so it never sees the
        // previous test's values.
        check = std::make_unique<update::UpdateCheck>(host, testClientOptions());
        // The server is shared between tests, so its request log keeps growing. This baseline lets
        // requests() show only what this test caused.
        m_seen = server->requests().size();
    }

    /// Serves an information file announcing build 4605 with `keys` ("Url=...\n" lines)
    /// and runs the search; the announcement must come.
    void announce(const QByteArray& keys) {
        // Build 4605 sits in the section the search looks at. The `keys` are appended after the
        // Version line, so each of them must end in a newline.
        server->putFile(QStringLiteral("info"),
                        "[Folionix64 3.0]\nBuild=4605\nVersion=4.6.5\n" + keys);
        common::settings::UpdateInfo.write(
            server->url(Port::Https, QStringLiteral("/files/info")).toString());
        std::optional<bool> newer;
        // The lambda writes into the local `newer`. Using check.get() as context ties the
        // connection to the check, and the disconnect below stops a later search from writing into
        // this finished stack frame.
        const auto connection = QObject::connect(check.get(), &update::UpdateCheck::searchFinished,
                                                 check.get(), [&](bool found) { newer = found; });
        ASSERT_TRUE(check->SearchForUpdates());
        ASSERT_TRUE(waitFor([&] { return newer.has_value(); }));
        QObject::disconnect(connection);
        // On failure the joined log (entries separated by '|') is printed, which names the line
        // the search ended with.
        ASSERT_EQ(newer, true) << host.log.join(u'|').toStdString();
        // The baseline moves past the information request, so requests() in the tests lists only
        // what "Update" caused.
        m_seen = server->requests().size();
    }
    /// Presses "Update" and waits until the download (if any) has ended.
    void pressUpdate() {
        check->acDownloadExecute();
        // Waits until isRunning() turns false. This covers both a finished or aborted download and
        // the case where no download was started at all.
        ASSERT_TRUE(waitFor([&] { return !check->isRunning(); }));
    }
    // Lower-case hex SHA-256, 64 characters. The tests build their Sha256= values from it,
    // unchanged, upper-cased or cut short.
    QString digest(const QByteArray& bytes) const {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
    /// Every file below the update folders of the temporary folder.
    QStringList updateFiles() const {
        QStringList files;
        const QDir temp(common::TempFolder());
        // Only folders named update-* directly in the temporary folder are searched. Their whole
        // subtree is walked, hidden and system files included, so any leftover setup shows up in
        // the list.
        for (const QString& folder : temp.entryList({QStringLiteral("update-*")}, QDir::Dirs)) {
            QDirIterator it(temp.filePath(folder), QDir::Files | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                files << it.next();
            }
        }
        return files;
    }
    /// The requests the server logged during this test since the announcement.
    QStringList requests() const { return server->requests().mid(m_seen); }
    /// Waits until the setup has written its marker (it runs on its own).
    bool setupRan() {
        // Passes 10000 as the wait limit, because the setup runs as a separate process and writes
        // its marker only after it has started.
        return waitFor([&] { return readAll(marker) == QStringLiteral("started\n"); }, 10000);
    }

    // Points at the shared server returned by sharedServer. The fixture does not own it.
    UpdateTestServer* server = nullptr;
    RecordingUpdateHost host;
    std::unique_ptr<update::UpdateCheck> check;
    QString marker;
    // The exact bytes served as setup.sh. They are also hashed for the digest cases and compared
    // against the downloaded file.
    QByteArray setup;

private:
    // The marker lives in its own temporary folder, which is removed with the fixture. A later
    // test therefore never finds an old marker.
    QTemporaryDir m_markerDir;
    // The length of the server's request log at the last baseline. requests() skips that many
    // entries.
    qsizetype m_seen = 0;
};

// ---- Which setups run ----------------------------------------------------------------

enum class Digest { None, Right, RightUpperCase, Wrong, Invalid };

// One row of the trust table: the server port the setup is fetched from, the kind of Sha256 key
// announced, and the two outcomes expected.
struct DownloadCase {
    const char* name;
    Port port;
    Digest digest;
    bool fetched;  ///< the setup is requested from the server
    bool verified; ///< the question is asked; Yes starts the setup
};

// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const DownloadCase& c, std::ostream* os) {
    *os << c.name;
}

class SetupTrustTest : public UpdateDownloadTest,
                       public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(SetupTrustTest, OnlyAVerifiedSetupIsOfferedAndStarted) {
    const DownloadCase& c = GetParam();
    // Every case announces the same setup.sh under the file name FolionixSetup.sh. Only the port
    // and the Sha256 key differ between cases.
    QByteArray keys = "Url=" + server->url(c.port, QStringLiteral("/files/setup.sh")).toEncoded() +
                      "\nFileName=FolionixSetup.sh\n";
    switch (c.digest) {
    case Digest::None:
        break;
    case Digest::Right:
        keys += "Sha256=" + digest(setup).toLatin1() + "\n";
        break;
    case Digest::RightUpperCase:
        // The correct digest in upper-case hex. The table expects it to be accepted just like the
        // lower-case form.
        keys += "Sha256=" + digest(setup).toUpper().toLatin1() + "\n";
        break;
    case Digest::Wrong:
        // A well-formed 64-character digest of other content. The setup is downloaded, found not
        // to match, and deleted.
        keys += "Sha256=" + digest("another setup").toLatin1() + "\n";
        break;
    case Digest::Invalid:
        // The first 40 of the 64 hex characters, a digest of the wrong length. The table expects
        // it to be refused before anything is requested.
        keys += "Sha256=" + digest(setup).left(40).toLatin1() + "\n";
        break;
    }
    announce(keys);
    // The host answers Yes to the install question, so a verified setup goes on to start.
    host.services.answer = true;
    pressUpdate();

    // The GET is counted rather than just checked, so a second download of the same setup would
    // also fail the test.
    EXPECT_EQ(requests().filter(QStringLiteral("GET /files/setup.sh")).size(), c.fetched ? 1 : 0);
    if (c.verified) {
        EXPECT_EQ(host.services.questions, QStringList{kInstallQuestion});
        EXPECT_TRUE(setupRan());
        EXPECT_EQ(host.closeRequests, 1);
        EXPECT_TRUE(host.opened.isEmpty());
        EXPECT_TRUE(host.services.messages.isEmpty());
        const QFileInfo local(check->state().LocalFile);
        EXPECT_EQ(local.fileName(), QStringLiteral("FolionixSetup.sh"));
        EXPECT_TRUE(local.path().startsWith(common::TempFolder() + QStringLiteral("/update-")));
        // Executable for its owner only, in a folder nobody else enters.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // Of the owner-execute bit and all group and other bits, only owner-execute may be set.
        EXPECT_EQ(local.permissions() & (QFile::ExeOwner | others), QFile::ExeOwner);
        // The folder holding the setup must grant group and others no access at all.
        EXPECT_EQ(QFileInfo(local.path()).permissions() & others, QFile::Permissions());
        EXPECT_EQ(host.progress.last(), 100);
    } else {
        EXPECT_TRUE(host.services.questions.isEmpty());
        EXPECT_FALSE(QFile::exists(marker));
        EXPECT_EQ(host.closeRequests, 0);
        EXPECT_EQ(host.opened, QList<QUrl>{QUrl(kDownloadPage)});
        EXPECT_EQ(host.services.messages, QStringList{kPleaseDownload});
        // Even a setup that was downloaded and then refused, as in the wrong-digest cases, must
        // leave no file behind.
        EXPECT_EQ(updateFiles(), QStringList());
        EXPECT_TRUE(check->state().LocalFile.isEmpty());
    }
}

// HTTPS alone or a matching digest is enough to start the setup. Plain HTTP without a digest is
// not even requested. A malformed digest stops the download before any request. With an untrusted
// certificate, no GET ever reaches the log.
INSTANTIATE_TEST_SUITE_P(
    Setups, SetupTrustTest,
    ::testing::Values(
        DownloadCase{"HttpsWithoutDigest", Port::Https, Digest::None, true, true},
        DownloadCase{"HttpsWithRightDigest", Port::Https, Digest::RightUpperCase, true, true},
        DownloadCase{"HttpWithRightDigest", Port::Http, Digest::Right, true, true},
        DownloadCase{"HttpsWithWrongDigest", Port::Https, Digest::Wrong, true, false},
        DownloadCase{"HttpWithWrongDigest", Port::Http, Digest::Wrong, true, false},
        DownloadCase{"HttpWithoutDigest", Port::Http, Digest::None, false, false},
        DownloadCase{"HttpsWithInvalidDigest", Port::Https, Digest::Invalid, false, false},
        DownloadCase{"HttpsUntrustedCertificate", Port::HttpsUntrusted, Digest::None, false,
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// The wrong-digest case from the table. Here it is checked that the refusal is the last line of
// the log.
TEST_F(UpdateDownloadTest, WrongDigestIsNamedInTheLog) {
    announce("Url=" + server->url(Port::Https, QStringLiteral("/files/setup.sh")).toEncoded() +
             "\nFileName=FolionixSetup.sh\nSha256=" + digest("another setup").toLatin1() + "\n");
    pressUpdate();
    EXPECT_EQ(host.log.last(), QStringLiteral("Die Prüfsumme des Setups stimmt nicht mit der "
                                              "Update-Information überein; das Setup wurde "
                                              "gelöscht"));
}

TEST_F(UpdateDownloadTest, NoStartsNothing) {
    announce("Url=" + server->url(Port::Https, QStringLiteral("/files/setup.sh")).toEncoded() +
             "\nFileName=FolionixSetup.sh\n");
    // The host answers No, so the setup is downloaded but must neither run nor cause a close
    // request.
    host.services.answer = false;
    pressUpdate();
    EXPECT_EQ(host.services.questions, QStringList{kInstallQuestion});
    EXPECT_EQ(host.closeRequests, 0);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(host.opened.isEmpty());
}

TEST_F(UpdateDownloadTest, FailedDownloadOpensTheDownloadPage) {
    // A configured DownloadPage replaces the default page that is opened when the download fails.
    common::settings::DownloadPage.write(QStringLiteral("https://downloads.example/folionix"));
    announce("Url=" + server->url(Port::Https, QStringLiteral("/status/404")).toEncoded() +
             "\nFileName=FolionixSetup.sh\n");
    pressUpdate();
    // The HTTP status is logged as code plus reason phrase.
    EXPECT_EQ(host.log.last(), QStringLiteral("404 Not Found"));
    EXPECT_EQ(host.opened, QList<QUrl>{QUrl(QStringLiteral("https://downloads.example/folionix"))});
    EXPECT_EQ(host.services.messages, QStringList{kPleaseDownload});
    EXPECT_EQ(updateFiles(), QStringList());
}

TEST_F(UpdateDownloadTest, AddressOfAnotherSchemeDownloadsNothing) {
    // An ftp address is rejected before any connection is made, so the server logs no request at
    // all.
    announce("Url=ftp://127.0.0.1:" + QByteArray::number(server->port(Port::Http)) +
             "/files/setup.sh\nFileName=FolionixSetup.sh\n");
    pressUpdate();
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(host.opened, QList<QUrl>{QUrl(kDownloadPage)});
    EXPECT_EQ(host.services.messages, QStringList{kPleaseDownload});
    EXPECT_TRUE(host.services.questions.isEmpty());
}

TEST_F(UpdateDownloadTest, SetupThatCannotStartLeavesTheProgramRunning) {
    // Plain text announced as a .exe is downloaded and confirmed. Starting it then fails, the
    // failure is logged, and the program is not asked to close.
    server->putFile(QStringLiteral("notaprogram"), "just some text\n");
    announce("Url=" + server->url(Port::Https, QStringLiteral("/files/notaprogram")).toEncoded() +
             "\nFileName=FolionixSetup.exe\n");
    pressUpdate();
    EXPECT_EQ(host.services.questions, QStringList{kInstallQuestion});
    EXPECT_EQ(host.closeRequests, 0);
    EXPECT_TRUE(host.log.last().startsWith(QStringLiteral("Das Setup konnte nicht gestartet "
                                                          "werden: ")))
        << host.log.last().toStdString();
}

// The request to /silent is logged, but no answer comes, so the download stays running until it is
// aborted.
TEST_F(UpdateDownloadTest, AbortedDownloadLeavesNoFile) {
    announce("Url=" + server->url(Port::Https, QStringLiteral("/silent")).toEncoded() +
             "\nFileName=FolionixSetup.sh\n");
    check->acDownloadExecute();
    ASSERT_TRUE(check->isRunning());
    ASSERT_TRUE(waitFor([&] { return !requests().isEmpty(); }));
    // While the download hangs, the partly written setup file already exists inside an update
    // folder.
    EXPECT_EQ(updateFiles().size(), 1); // the file being written
    check->abort();
    ASSERT_TRUE(waitFor([&] { return !check->isRunning(); }));
    // After the abort, that partial file and its folder are both gone.
    EXPECT_EQ(updateFiles(), QStringList());
    EXPECT_EQ(host.log.last(), QStringLiteral("Der Download wurde abgebrochen"));
    EXPECT_TRUE(host.opened.isEmpty());
    EXPECT_TRUE(host.services.messages.isEmpty());
}

TEST_F(UpdateDownloadTest, EarlierUpdateFolderGoesBeforeANewDownload) {
    // A leftover update folder with a nested file stands in for an earlier download.
    const QString earlier = common::TempFolder() + QStringLiteral("/update-Ab12Cd");
    ASSERT_TRUE(QDir().mkpath(earlier + QStringLiteral("/sub")));
    writeFile(earlier + QStringLiteral("/sub/OldSetup.sh"), "old");
    announce("Url=" + server->url(Port::Https, QStringLiteral("/files/setup.sh")).toEncoded() +
             "\nFileName=FolionixSetup.sh\n");
    host.services.answer = false;
    // Even with the answer No, the earlier folder is removed, and only the new setup remains among
    // the update files.
    pressUpdate();
    EXPECT_FALSE(QFileInfo::exists(earlier));
    EXPECT_EQ(updateFiles(), QStringList{check->state().LocalFile});
}

// ---- File names and pages from the server ---------------------------------------------

TEST_F(UpdateDownloadTest, PathInTheFileNameStaysInsideTheUpdateFolder) {
    // Where "../../x" would lead from an update folder, and beside it.
    const QString outside = QDir::cleanPath(common::TempFolder() + QStringLiteral("/../x"));
    const QString beside = common::TempFolder() + QStringLiteral("/x");
    writeFile(outside, "keep");
    writeFile(beside, "keep");
    // The file name tries to climb two folders up from the update folder.
    announce("Url=" + server->url(Port::Https, QStringLiteral("/files/setup.sh")).toEncoded() +
             "\nFileName=../../x\n");
    host.services.answer = false;
    pressUpdate();
    EXPECT_EQ(readAll(outside), QStringLiteral("keep"));
    EXPECT_EQ(readAll(beside), QStringLiteral("keep"));
    const QFileInfo local(check->state().LocalFile);
    // Only the last path component, "x", is kept.
    EXPECT_EQ(local.fileName(), QStringLiteral("x"));
    // The setup's folder sits directly in the temporary folder, so the file stayed inside a fresh
    // update folder.
    EXPECT_EQ(QFileInfo(local.path()).path(), common::TempFolder());
    EXPECT_EQ(readAll(local.filePath()), QString::fromUtf8(setup));
    // `outside` lies above the temporary folder, so the test removes it itself.
    QFile::remove(outside);
}

struct NameCase {
    const char* name;
    const char* fileName;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedFileNameTest : public UpdateDownloadTest,
                            public ::testing::WithParamInterface<NameCase> {};

TEST_P(RefusedFileNameTest, DownloadsNothingAndDeletesNothing) {
    // A hidden file named like the refused name stands next to the update folders, to show that a
    // refused name neither overwrites nor deletes it.
    const QString hidden = common::TempFolder() + QStringLiteral("/.profile");
    writeFile(hidden, "keep");
    announce("Url=" + server->url(Port::Https, QStringLiteral("/files/setup.sh")).toEncoded() +
             "\nFileName=" + GetParam().fileName + "\n");
    pressUpdate();
    // The name is checked before the download, so no request is made.
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(readAll(hidden), QStringLiteral("keep"));
    EXPECT_EQ(updateFiles(), QStringList());
    EXPECT_EQ(host.log.last(), QStringLiteral("Der Dateiname des Setups ist ungültig: ") +
                                   QString::fromLatin1(GetParam().fileName));
    EXPECT_TRUE(host.services.questions.isEmpty());
    QFile::remove(hidden);
}

// ".profile" is hidden. "setup/.." ends in the parent-folder component. "../setup/" ends in a
// slash and so has an empty last component.
INSTANTIATE_TEST_SUITE_P(Names, RefusedFileNameTest,
                         ::testing::Values(NameCase{"HiddenFile", ".profile"},
                                           NameCase{"ParentFolder", "setup/.."},
                                           NameCase{"FolderOnly", "../setup/"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One row of the page table: the keys announced after the Url line, the page expected to be
// opened, and the last log line.
struct PageCase {
    const char* name;
    const char* keys;
    // When this is set, it is the only URL expected in host.opened.
    const char* opened; ///< nullptr: nothing opened
    const char* line;   ///< the last log line afterwards
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdatePageTest : public UpdateDownloadTest, public ::testing::WithParamInterface<PageCase> {};

// Even though the announcement carries a Url, none of these cases may download anything.
TEST_P(UpdatePageTest, OpensOnlyWebPagesAndDownloadsNothing) {
    const PageCase& c = GetParam();
    announce(QByteArray("Url=") +
             server->url(Port::Https, QStringLiteral("/files/setup.sh")).toEncoded() + "\n" +
             c.keys);
    pressUpdate();
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(host.opened, c.opened ? QList<QUrl>{QUrl(QLatin1String(c.opened))} : QList<QUrl>());
    EXPECT_EQ(host.log.last(), QString::fromUtf8(c.line));
    EXPECT_TRUE(host.services.messages.isEmpty());
    EXPECT_TRUE(host.services.questions.isEmpty());
    EXPECT_EQ(updateFiles(), QStringList());
}

// An https UpPage is opened instead of downloading the setup. A file: page is only named in the
// log. With neither an UpPage nor a FileName, nothing is opened and the "click Update" line stays
// last.
INSTANTIATE_TEST_SUITE_P(
    Pages, UpdatePageTest,
    ::testing::Values(
        PageCase{"WebPage", "UpPage=https://www.tarnholt.de/neu\nFileName=Setup.sh\n",
                 "https://www.tarnholt.de/neu",
                 "Klicken Sie auf Update, um eine neuere Version von Folionix zu erhalten"},
        PageCase{"LocalFile", "UpPage=file:///etc/passwd\nFileName=Setup.sh\n", nullptr,
                 "Die Update-Seite ist keine Web-Adresse und wird nicht geöffnet: "
                 "file:///etc/passwd"},
        PageCase{"NoPageAndNoFileName", "", nullptr,
                 "Klicken Sie auf Update, um eine neuere Version von Folionix zu erhalten"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
