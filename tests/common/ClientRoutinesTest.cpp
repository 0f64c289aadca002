/*
 * Tests the common client routines against an isolated settings root and the user's cache
 * location. They cover the settings store: typed values, case-sensitive keys, silent write
 * failures and the machine store overriding the common data folder. They cover path and
 * environment helpers, and the private temporary, cache and per-instance folders with their modes,
 * link refusal, locks and clean-up of ended instances. They also cover RunAndWait's exit codes,
 * arguments, time limit and event processing. Fixtures reset the store file or the temporary
 * folder around each test so no state leaks between tests.
 */
#include "common/ClientRoutines.h"

#include "common/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace common;

namespace {

// A nested backslash path with a blank in it, so the store must keep both intact.
const QString kTestKey = QStringLiteral("Software\\Tarnholt\\Test\\Nested Key");

// ASSERT in a void helper only returns from the helper; the calling test continues but is marked
// failed.
void writeFile(const QString& path, const QByteArray& data = "x") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

// The user store is one INI file below the isolated root; removing it empties the store.
QString settingsFile() {
    return testing_env::isolatedRoot() + QStringLiteral("/config/Tarnholt/HKEY_CURRENT_USER.ini");
}

/// Each test starts with an empty user store.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(settingsFile()); }
};

// ---- Settings store ----

TEST_F(SettingsStoreTest, MissingKeyAndMissingValueReadAsTypeDefaults) {
    // Reads every type of the same value name and expects each type's default.
    const auto expectDefaults = [](const QString& key) {
        EXPECT_EQ(RegReadString(RegRoot::CurrentUser, key, QStringLiteral("v")), QString());
        EXPECT_EQ(RegReadInteger(RegRoot::CurrentUser, key, QStringLiteral("v")), 0);
        EXPECT_EQ(RegReadFloat(RegRoot::CurrentUser, key, QStringLiteral("v")), 0.0);
        EXPECT_FALSE(RegReadBool(RegRoot::CurrentUser, key, QStringLiteral("v")));
    };
    expectDefaults(kTestKey); // no key
    // Writing another value creates the key while `v` stays missing.
    RegWriteString(RegRoot::CurrentUser, kTestKey, QStringLiteral("other"), QStringLiteral("x"));
    ASSERT_TRUE(RegKeyExists(RegRoot::CurrentUser, kTestKey));
    expectDefaults(kTestKey); // key without the value
}

TEST_F(SettingsStoreTest, ReadsDoNotCreateKeys) {
    // A read of a missing key must leave no trace: neither the key nor the store file.
    RegReadString(RegRoot::CurrentUser, kTestKey, QStringLiteral("v"));
    EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, kTestKey));
    EXPECT_FALSE(QFile::exists(settingsFile()));
}

TEST_F(SettingsStoreTest, TypedValuesRoundTripUnderTheExactKeySpelling) {
    // Non-ASCII letters, comma, equals sign, semicolon and percent sign are characters an INI file
    // may treat specially; the round trip must keep them unchanged.
    RegWriteString(RegRoot::CurrentUser, kTestKey, QStringLiteral("Text"),
                   QStringLiteral("Ä, ö = ü; %"));
    RegWriteInteger(RegRoot::CurrentUser, kTestKey, QStringLiteral("Int"), -42);
    RegWriteFloat(RegRoot::CurrentUser, kTestKey, QStringLiteral("Float"), 12.75);
    RegWriteBool(RegRoot::CurrentUser, kTestKey, QStringLiteral("Bool"), true);
    EXPECT_EQ(RegReadString(RegRoot::CurrentUser, kTestKey, QStringLiteral("Text")),
              QStringLiteral("Ä, ö = ü; %"));
    EXPECT_EQ(RegReadInteger(RegRoot::CurrentUser, kTestKey, QStringLiteral("Int")), -42);
    EXPECT_DOUBLE_EQ(RegReadFloat(RegRoot::CurrentUser, kTestKey, QStringLiteral("Float")), 12.75);
    EXPECT_TRUE(RegReadBool(RegRoot::CurrentUser, kTestKey, QStringLiteral("Bool")));
    // Key paths differ only in letter case on purpose; they are separate keys here.
    EXPECT_EQ(RegReadInteger(RegRoot::CurrentUser,
                             QStringLiteral("Software\\Tarnholt\\test\\Nested Key"),
                             QStringLiteral("Int")),
              0);
}

TEST_F(SettingsStoreTest, AValueOfAnotherTypeReadsAsTheDefault) {
    // A string that is no number reads as 0 both as integer and as float.
    RegWriteString(RegRoot::CurrentUser, kTestKey, QStringLiteral("v"), QStringLiteral("abc"));
    EXPECT_EQ(RegReadInteger(RegRoot::CurrentUser, kTestKey, QStringLiteral("v")), 0);
    EXPECT_EQ(RegReadFloat(RegRoot::CurrentUser, kTestKey, QStringLiteral("v")), 0.0);
}

TEST_F(SettingsStoreTest, AWriteThatCannotBeStoredIsDroppedSilently) {
    // A folder where the store file should be: nothing can be written there.
    ASSERT_TRUE(QDir().mkpath(settingsFile()));
    // The write must neither fail loudly nor crash; the read afterwards shows that nothing was
    // kept.
    RegWriteInteger(RegRoot::CurrentUser, kTestKey, QStringLiteral("Int"), 7);
    EXPECT_EQ(RegReadInteger(RegRoot::CurrentUser, kTestKey, QStringLiteral("Int")), 0);
    // The folder goes so later tests can create the store file again.
    QDir(settingsFile()).removeRecursively();
}

TEST_F(SettingsStoreTest, LastScannerIsFoundWithoutRegardToCase) {
    // The names differ only in their last characters, so only a whole-name comparison picks the
    // right one. Index 0 is also what an empty store or an unknown name gives.
    const QStringList list{QStringLiteral("Scanner ..."),
                           QStringLiteral("Noname frontend-tester (test:0)"),
                           QStringLiteral("Noname frontend-tester (test:1)")};
    EXPECT_EQ(GetLastScanner(list), 0) << "empty store";
    // Stored in capitals, found at index 2 by a comparison that ignores case, and kept in the
    // store exactly as written.
    SetLastScanner(QStringLiteral("NONAME FRONTEND-TESTER (TEST:1)"));
    EXPECT_EQ(GetLastScanner(list), 2);
    EXPECT_EQ(RegReadString(RegRoot::CurrentUser,
                            QStringLiteral("Software\\Tarnholt\\FolionixLight\\Scanner"),
                            QStringLiteral("LastScanner")),
              QStringLiteral("NONAME FRONTEND-TESTER (TEST:1)"));
    // A scanner no longer in the list falls back to index 0.
    SetLastScanner(QStringLiteral("Gone scanner"));
    EXPECT_EQ(GetLastScanner(list), 0);
}

TEST_F(SettingsStoreTest, PlacementRoundTripsAsOuterEdges) {
    EXPECT_FALSE(LoadPlacement(QStringLiteral("MainFm")).has_value());
    // A rectangle at 10,20 sized 922×690 stores Right = 10 + 922 = 932 and Bottom = 20 + 690 =
    // 710: outer edges, not width and height.
    SavePlacement(QStringLiteral("MainFm"), QRect(10, 20, 922, 690), 2);
    const QString key = QStringLiteral("Software\\Tarnholt\\Folionix light\\FormStore\\MainFm");
    EXPECT_EQ(RegReadInteger(RegRoot::CurrentUser, key, QStringLiteral("Right")), 932);
    EXPECT_EQ(RegReadInteger(RegRoot::CurrentUser, key, QStringLiteral("Bottom")), 710);
    EXPECT_EQ(RegReadInteger(RegRoot::CurrentUser, key, QStringLiteral("WindowState")), 2);
    EXPECT_EQ(LoadPlacement(QStringLiteral("MainFm")), QRect(10, 20, 922, 690));
    // A form that was never saved has no placement.
    EXPECT_FALSE(LoadPlacement(QStringLiteral("ImagePreviewFm")).has_value());
}

TEST_F(SettingsStoreTest, CommonAppDataComesFromTheMachineStoreWhenPresent) {
    // Without a machine entry, the common data folder is the generic data location.
    EXPECT_EQ(CommonAppDataFolder(),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    const QString curve = CurveFolder();
    EXPECT_EQ(curve, CommonAppDataFolder() + QStringLiteral("/Folionix light/Curve"));
    EXPECT_TRUE(QFileInfo(curve).isDir());

    QTemporaryDir machineData;
    // The path is written with a trailing slash and must read back without it.
    RegWriteString(
        RegRoot::LocalMachine,
        QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders"),
        QStringLiteral("Common AppData"), machineData.path() + QStringLiteral("/"));
    EXPECT_EQ(CommonAppDataFolder(), machineData.path());
    EXPECT_EQ(CurveFolder(), machineData.path() + QStringLiteral("/Folionix light/Curve"));
    // The machine store file goes so the override does not reach other tests.
    QFile::remove(testing_env::isolatedRoot() +
                  QStringLiteral("/config-machine/Tarnholt/HKEY_LOCAL_MACHINE.ini"));
}

// ---- Small routines ----

struct StripCase {
    const char* in;
    const char* out;
};
class StripTrailingBackslashTest : public ::testing::TestWithParam<StripCase> {};
// Exactly one trailing separator goes. A doubled one leaves one, "C:\" becomes "C:", and "/"
// becomes empty.
TEST_P(StripTrailingBackslashTest, RemovesOneTrailingSeparator) {
    EXPECT_EQ(StripTrailingBackslash(QString::fromUtf8(GetParam().in)),
              QString::fromUtf8(GetParam().out));
}
// Index-based names, since the paths hold characters a test name cannot.
INSTANTIATE_TEST_SUITE_P(Paths, StripTrailingBackslashTest,
                         ::testing::Values(StripCase{"C:\\", "C:"},
                                           StripCase{"C:\\Temp", "C:\\Temp"}, StripCase{"", ""},
                                           StripCase{"C:\\Temp\\\\", "C:\\Temp\\"},
                                           StripCase{"/tmp/", "/tmp"}, StripCase{"/", ""}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

struct LogonCase {
    const char* name;
    const char* logonServer; ///< nullptr: unset
    const char* computerName;
    bool expected;
};
class IsNetworkLogonTest : public ::testing::TestWithParam<LogonCase> {
protected:
    // Environment variables are process-wide, so both are cleared for the tests that follow.
    void TearDown() override {
        unsetenv("LOGONSERVER");
        unsetenv("COMPUTERNAME");
    }
};
TEST_P(IsNetworkLogonTest, ComparesLogonServerWithComputerName) {
    const LogonCase& c = GetParam();
    if (c.logonServer) {
        setenv("LOGONSERVER", c.logonServer, 1);
    } else {
        unsetenv("LOGONSERVER");
    }
    setenv("COMPUTERNAME", c.computerName, 1);
    EXPECT_EQ(IsNetworkLogon(), c.expected);
}
// The same server as the computer name in other letter case counts as local, and another server as
// a network logon. An unset or empty LOGONSERVER counts as local.
INSTANTIATE_TEST_SUITE_P(
    Environments, IsNetworkLogonTest,
    ::testing::Values(LogonCase{"SameMachineOtherCase", "\\\\Office1", "OFFICE1", false},
                      LogonCase{"DomainController", "\\\\DC01", "OFFICE1", true},
                      LogonCase{"Unset", nullptr, "OFFICE1", false},
                      LogonCase{"Empty", "", "OFFICE1", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NewGuidNameTest, GivesDistinctThirtySixCharacterNames) {
    const QString a = NewGuidName();
    const QString b = NewGuidName();
    EXPECT_NE(a, b);
    // Upper-case hex digits in groups of 8-4-4-4-12, so 32 digits and 4 hyphens make 36
    // characters.
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(a)
            .hasMatch())
        << a.toStdString();
}

// ---- Folders ----

QString cacheBase() {
    // The private temporary folder is made below this location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    // lstat reports the entry itself, so a link is not followed to its target, and only the
    // permission bits are kept.
    lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

/// Each test starts without the private temporary folder.
class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        // The instance folder is released first, so each test starts without one held.
        ReleaseInstanceCacheFolder();
        const QString temp = cacheBase() + QStringLiteral("/Folionix");
        QFile::remove(temp); // a link left by a test
        QDir(temp).removeRecursively();
    }
};

TEST_F(FoldersTest, TempAndCacheFoldersArePrivateToTheUser) {
    const QString cache = CacheFolder();
    ASSERT_FALSE(cache.isEmpty());
    // The cache folder sits directly inside the temporary folder, with no trailing slash.
    EXPECT_EQ(cache, TempFolder() + QStringLiteral("/FolionixCache"));
    EXPECT_FALSE(cache.endsWith(u'/'));
    EXPECT_EQ(modeOf(TempFolder()), 0700u);
    EXPECT_EQ(modeOf(cache), 0700u);
}

TEST_F(FoldersTest, LoosenedPermissionsAreTightenedAgain) {
    const QString temp = TempFolder();
    // Loosened to 0777 by hand; the next TempFolder call must give the same path and restore 0700.
    ASSERT_EQ(chmod(QFile::encodeName(temp).constData(), 0777), 0);
    EXPECT_EQ(TempFolder(), temp);
    EXPECT_EQ(modeOf(temp), 0700u);
}

TEST_F(FoldersTest, ALinkInPlaceOfTheTempFolderIsRefused) {
    QTemporaryDir elsewhere;
    QDir().mkpath(cacheBase());
    // A link where the temporary folder belongs must make every folder call return empty, and
    // nothing may be created inside the link's target.
    ASSERT_TRUE(QFile::link(elsewhere.path(), cacheBase() + QStringLiteral("/Folionix")));
    EXPECT_EQ(TempFolder(), QString());
    EXPECT_EQ(CacheFolder(), QString());
    EXPECT_EQ(InstanceCacheFolder(), QString());
    EXPECT_FALSE(QFileInfo::exists(elsewhere.path() + QStringLiteral("/FolionixCache")));
}

TEST_F(FoldersTest, ALinkInPlaceOfTheCacheFolderIsRefused) {
    QTemporaryDir elsewhere;
    writeFile(elsewhere.path() + QStringLiteral("/keep.txt"));
    // The link points at a folder with a file in it; clearing the cache must not reach through it.
    ASSERT_TRUE(QFile::link(elsewhere.path(), TempFolder() + QStringLiteral("/FolionixCache")));
    EXPECT_EQ(CacheFolder(), QString());
    ClearCacheFolder();
    EXPECT_TRUE(QFile::exists(elsewhere.path() + QStringLiteral("/keep.txt")));
}

TEST_F(FoldersTest, AFolderOfAnotherUserIsRefused) {
    // Giving a folder to another user needs root, so the test runs only as root.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    const QString temp = TempFolder();
    ASSERT_EQ(chown(QFile::encodeName(temp).constData(), 65534, 65534), 0);
    EXPECT_EQ(TempFolder(), QString());
    EXPECT_EQ(CacheFolder(), QString());
}

TEST_F(FoldersTest, InstanceFolderIsLockedAndReleased) {
    const QString instance = InstanceCacheFolder();
    ASSERT_FALSE(instance.isEmpty());
    EXPECT_EQ(QFileInfo(instance).path(), CacheFolder());
    EXPECT_EQ(InstanceCacheFolder(), instance) << "one folder per running instance";
    // The lock is a hidden ".<name>.lock" file beside the instance folder, so trying it from here
    // shows whether the instance still holds it.
    QLockFile probe(CacheFolder() + QStringLiteral("/.") + QFileInfo(instance).fileName() +
                    QStringLiteral(".lock"));
    EXPECT_FALSE(probe.tryLock(0)) << "held while the instance runs";
    writeFile(instance + QStringLiteral("/page.zst"));
    // Hidden entries are listed too; the written page is the only one, so the lock does not sit
    // inside the folder.
    EXPECT_EQ(QDir(instance).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("page.zst")})
        << "the folder holds only the instance's own files";
    // Clearing empties the running instance's folder but keeps it; the release then removes it.
    ClearCacheFolder();
    ReleaseInstanceCacheFolder();
    EXPECT_FALSE(QFileInfo::exists(instance)) << "an empty folder goes at the end";
    EXPECT_TRUE(probe.tryLock(0)) << "and its lock is released";
}

TEST_F(FoldersTest, ClearCacheFolderEmptiesNestedFoldersWithoutFollowingLinks) {
    const QString cache = CacheFolder();
    QTemporaryDir outside;
    writeFile(outside.path() + QStringLiteral("/precious.pdf"));
    QDir().mkpath(cache + QStringLiteral("/a/b/c"));
    QDir().mkpath(cache + QStringLiteral("/.hidden"));
    // Files at every depth, plus one inside a dot folder and one dot file, which clearing must
    // both leave.
    for (const char* file : {"/top.tif", "/a/one.tif", "/a/b/two.tif", "/a/b/c/three.tif",
                             "/.hidden/h.tif", "/a/.dotfile"}) {
        writeFile(cache + QLatin1String(file));
    }
    // A link to a folder and a link to a file outside the cache; neither target may be touched.
    ASSERT_TRUE(QFile::link(outside.path(), cache + QStringLiteral("/a/linked-folder")));
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/precious.pdf"),
                            cache + QStringLiteral("/a/b/linked-file")));

    ClearCacheFolder();

    for (const char* gone : {"/top.tif", "/a/one.tif", "/a/b/two.tif", "/a/b/c/three.tif"}) {
        EXPECT_FALSE(QFileInfo::exists(cache + QLatin1String(gone))) << gone;
    }
    // The folders themselves, the cache included, stay; only matched files go.
    for (const char* folder : {"", "/a", "/a/b", "/a/b/c"}) {
        EXPECT_TRUE(QFileInfo(cache + QLatin1String(folder)).isDir()) << folder;
    }
    EXPECT_TRUE(QFile::exists(outside.path() + QStringLiteral("/precious.pdf")));
    EXPECT_TRUE(QFile::exists(cache + QStringLiteral("/.hidden/h.tif")))
        << "dot folders are not entered";
    EXPECT_TRUE(QFile::exists(cache + QStringLiteral("/a/.dotfile")))
        << "hidden files are not matched";
}

TEST_F(FoldersTest, AMissingCacheFolderStaysMissing) {
    ClearCacheFolder();
    // Clearing must not create the folders it would clear.
    EXPECT_FALSE(QFileInfo::exists(cacheBase() + QStringLiteral("/Folionix/FolionixCache")));
}

TEST_F(FoldersTest, ClearCacheFolderSparesRunningInstancesOnly) {
    const QString cache = CacheFolder();
    const QString own = InstanceCacheFolder();
    writeFile(own + QStringLiteral("/own-page.zst"));

    // Another running instance: its lock is held (here by this process).
    const QString running = cache + QStringLiteral("/instance-running");
    QDir().mkpath(running + QStringLiteral("/sub"));
    // Holding this lock, beside the folder as ".<name>.lock", marks that instance as running.
    QLockFile runningLock(cache + QStringLiteral("/.instance-running.lock"));
    ASSERT_TRUE(runningLock.tryLock(0));
    writeFile(running + QStringLiteral("/page.zst"));
    writeFile(running + QStringLiteral("/sub/ocr.tif"));

    // An instance that has ended: its lock names a process that no longer exists.
    QProcess ended;
    // A short process is run and waited for, and its pid then serves as the owner of an ended
    // instance.
    ended.start(QStringLiteral("sleep"), {QStringLiteral("0.05")});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    const QString dead = cache + QStringLiteral("/instance-ended");
    QDir().mkpath(dead);
    // The lock names the ended process and this machine's host name, so clearing treats the
    // instance as ended.
    writeFile(cache + QStringLiteral("/.instance-ended.lock"),
              QByteArray::number(endedPid) + "\ntrue\n" + QSysInfo::machineHostName().toUtf8() +
                  "\n");
    writeFile(dead + QStringLiteral("/page.zst"));

    ClearCacheFolder();

    EXPECT_TRUE(QFile::exists(running + QStringLiteral("/page.zst")));
    EXPECT_TRUE(QFile::exists(running + QStringLiteral("/sub/ocr.tif")));
    // The running instance's own files go; only its folder stays.
    EXPECT_FALSE(QFile::exists(own + QStringLiteral("/own-page.zst")));
    EXPECT_TRUE(QFileInfo(own).isDir()) << "this instance still runs";
    EXPECT_FALSE(QFileInfo::exists(dead)) << "the emptied folder of an ended instance goes";
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/.instance-ended.lock")));
    EXPECT_TRUE(QFileInfo::exists(cache + QStringLiteral("/.instance-running.lock")));
}

/// One of the clean-ups of ended instances' folders.
struct CleanUpCase {
    const char* name;
    void (*run)();
};

/// Makes the folder `name` of an instance that has ended (its lock names a process that
/// no longer exists) with a spilled page in it.
QString endedInstanceFolder(const QString& name) {
    QProcess ended;
    ended.start(QStringLiteral("sleep"), {QStringLiteral("0.05")});
    if (!ended.waitForStarted()) {
        return {};
    }
    const qint64 endedPid = ended.processId(); // 0 once the process has ended
    if (!ended.waitForFinished()) {
        return {};
    }
    const QString cache = CacheFolder();
    const QString folder = cache + u'/' + name;
    QDir().mkpath(folder);
    writeFile(cache + QStringLiteral("/.") + name + QStringLiteral(".lock"),
              QByteArray::number(endedPid) + "\ntrue\n" + QSysInfo::machineHostName().toUtf8() +
                  "\n");
    writeFile(folder + QStringLiteral("/page-1.zst"));
    return folder;
}

class EndedFolderCleanUpTest : public FoldersTest,
                               public ::testing::WithParamInterface<CleanUpCase> {};

// Every clean-up keeps an ended instance's folder whole while it holds a page journal
// (the pages of a crash, not yet recovered) and removes one without.
TEST_P(EndedFolderCleanUpTest, KeepsJournaledFoldersWhole) {
    InstanceCacheFolder(); // this instance runs, as the program's does
    const QString journaled = endedInstanceFolder(QStringLiteral("instance-1-JOURNAL"));
    const QString plain = endedInstanceFolder(QStringLiteral("instance-2-PLAIN"));
    ASSERT_FALSE(journaled.isEmpty());
    ASSERT_FALSE(plain.isEmpty());
    // Only the first folder gets a journal; the page beside it must survive.
    writeFile(journaled + u'/' + PageJournalFileName(), "journal");

    GetParam().run();

    EXPECT_TRUE(HoldsPageJournal(journaled));
    EXPECT_TRUE(QFile::exists(journaled + QStringLiteral("/page-1.zst")))
        << "the journaled pages stay with their journal";
    EXPECT_FALSE(QFileInfo::exists(plain));
    EXPECT_FALSE(QFileInfo::exists(CacheFolder() + QStringLiteral("/.instance-2-PLAIN.lock")));
    // The kept folder is removed by hand, since no clean-up takes it.
    RemoveFolderTree(journaled);
}

// The same test runs once with the clean-up at start and once with the one at exit.
INSTANTIATE_TEST_SUITE_P(CleanUps, EndedFolderCleanUpTest,
                         ::testing::Values(CleanUpCase{"AtStart", &RemoveEndedInstanceFolders},
                                           CleanUpCase{"AtExit", &ClearCacheFolder}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Processes ----

TEST(RunAndWaitTest, ReturnsTheExitCodeOrMinusOne) {
    // sh exits with 3, and that code is passed through unchanged.
    EXPECT_EQ(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}),
              3);
    EXPECT_EQ(RunAndWait(QStringLiteral("true"), {}), 0);
    // A program that cannot be started gives -1.
    EXPECT_EQ(RunAndWait(testing_env::isolatedRoot() + QStringLiteral("/no-such-program"), {}), -1);
    EXPECT_EQ(
        RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("kill -9 $$")}), -1)
        << "a crash is no exit code";
}

TEST(RunAndWaitTest, PassesArgumentsWholeAndAddsEnvironment) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    // 600 characters followed by quotes, a variable, a semicolon and a command; all of it must
    // arrive unchanged as one argument.
    const QString longArg = QString(600, u'x') + QStringLiteral(" \"quoted\" $HOME; rm -rf /");
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    // With sh -c, the first argument after the script becomes $0, so `out` is $0 and the next two
    // are $1 and $2. The extra variable is added to the inherited environment.
    const int code = RunAndWait(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("printf '%s|%s|%s' \"$1\" \"$2\" \"$OMP_THREAD_LIMIT\" > \"$0\""), out,
         longArg, QStringLiteral("with blank")},
        extra);
    ASSERT_EQ(code, 0);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // printf joins the three values with '|'.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), longArg + QStringLiteral("|with blank|1"));
}

TEST(RunAndWaitTest, ATimeLimitEndsAProgramThatDoesNotEndByItself) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    BlockingOptions limited;
    // A 300 ms limit against a 600 s sleep, so only the limit can end the program.
    limited.limit = std::chrono::milliseconds(300);
    EXPECT_EQ(RunAndWait(QStringLiteral("sh"),
                         {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0\"; exec sleep 600"),
                          pidFile},
                         {}, limited),
              -1);
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = file.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    // Signal 0 only tests whether the process exists; a non-zero result means it is gone.
    EXPECT_NE(::kill(pid, 0), 0) << "the program must have been ended and reaped";
}

TEST(RunAndWaitTest, KeepsProcessingEventsWhileWaiting) {
    // The program ends only once a timer of ours has created the flag file, which
    // happens only while RunAndWait processes events; it gives up after ten seconds.
    QTemporaryDir dir;
    const QString flag = dir.filePath(QStringLiteral("flag"));
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QFile file(flag);
        file.open(QIODevice::WriteOnly);
    });
    // Fires every 20 ms, and the first timeout creates the flag file.
    timer.start(20);
    // The loop exits with 1 when it runs out, so a wait that blocks events fails with 1 instead of
    // hanging.
    EXPECT_EQ(RunAndWait(QStringLiteral("sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("i=0; while [ ! -e \"$0\" ]; do i=$((i+1)); "
                                         "[ $i -gt 1000 ] && exit 1; sleep 0.01; done"),
                          flag}),
              0)
        << "the timer must have fired during the wait";
}

} // namespace
