// The search against a real HTTPS server on loopback: information files and what the
// log, the state and "Update" show for them; network failures; User-Agent, LastLook
// and the system proxy.
#include "UpdateTestSupport.h"

#include "common/Settings.h"

#include <QFile>
#include <QRegularExpression>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using Port = UpdateTestServer::Port;
using testing_env::waitFor;

// The first log line of every search.
const QString kChecking = QStringLiteral("Prüfe auf Updates..");
const QString kNoUpdate = QStringLiteral("Im Moment ist kein Update verfügbar");
const QString kClickUpdate =
    QStringLiteral("Klicken Sie auf Update, um eine neuere Version von Folionix zu erhalten");
// The UpdateMsg carries non-ASCII characters, so it checks that the information file is read as
// UTF-8.
const QString kMessage =
    QStringLiteral("Neu: Scannen, Speichern, Drucken – schneller, für Ärzte, Büros & Praxen");

class UpdateSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        server = &sharedServer(&error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // Starts each test with fresh settings, which
        // LastLookHoldsTodaysDayNumberEvenWhenTheServerFails relies on.
        QFile::remove(testing_env::isolatedRoot() +
                      QStringLiteral("/config/Tarnholt/HKEY_CURRENT_USER.ini"));
        check = std::make_unique<update::UpdateCheck>(host, testClientOptions());
        // m_seen is still 0 here, so requests() returns the whole shared log and its size becomes
        // the baseline.
        m_seen = requests().size();
    }

    /// Points `UpdateInfo` at `address` and runs one search to its end; the result of
    /// `searchFinished`, or nullopt when it did not come.
    std::optional<bool> search(const QUrl& address) {
        common::settings::UpdateInfo.write(address.toString());
        std::optional<bool> result;
        const auto connection = QObject::connect(check.get(), &update::UpdateCheck::searchFinished,
                                                 check.get(), [&](bool newer) { result = newer; });
        // EXPECT rather than ASSERT, so that the caller always gets an answer. A refused start or
        // a missing signal shows up as nullopt.
        EXPECT_TRUE(check->SearchForUpdates());
        waitFor([&] { return result.has_value(); });
        // Disconnects so that a later signal cannot write into the finished `result`.
        QObject::disconnect(connection);
        return result;
    }
    /// The requests the server logged during this test.
    QStringList requests() const { return server->requests().mid(m_seen); }
    /// The requests of `path` the server logged during this test.
    QStringList requestsFor(const QString& path) const {
        // The spaces around the path keep, for example, "/files/same" from also matching a longer
        // path. They also match the path field of log lines such as "https GET /files/same
        // <agent>".
        return requests().filter(QStringLiteral(" ") + path + QStringLiteral(" "));
    }

    qsizetype m_seen = 0;
    UpdateTestServer* server = nullptr;
    RecordingUpdateHost host;
    std::unique_ptr<update::UpdateCheck> check;
};

// ---- Information files ---------------------------------------------------------------

struct InfoCase {
    const char* name;
    QByteArray file;
    const char* path; ///< "/files/" (with Content-Length) or "/stream/" (without)
    QStringList log;  ///< the whole log after the search
    bool newer;
};

void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.name;
}

// The information file uses CRLF line endings. `extra` is appended after the UpdateMsg line.
QByteArray newerBuild(const QByteArray& extra = {}) {
    return "[Folionix64 3.0]\r\nBuild=4605\r\nVersion=4.6.5\r\nUpdateMsg=" + kMessage.toUtf8() +
           "\r\n" + extra;
}

// The log of a search that finds build 4605: the checking line, the version, the message, an empty
// line and the "click Update" line.
const QStringList kAnnounced = {kChecking, QStringLiteral("Neuere Version: 4.6.5"), kMessage,
                                QString(), kClickUpdate};

/// `head` padded with a comment line to exactly `size` bytes.
QByteArray paddedTo(const QByteArray& head, qsizetype size) {
    // The ';' starts a comment line. The x's fill it so that the whole file, ending in CRLF, is
    // exactly `size` bytes. For example, a 10-byte head gives 11 bytes, plus size-13 x's, plus 2
    // bytes of CRLF. `size` must be at least head+3.
    QByteArray bytes = head + ";";
    bytes += QByteArray(size - bytes.size() - 2, 'x');
    return bytes + "\r\n";
}

QString tooLargeLine() {
    return QStringLiteral("Die Update-Information ist größer als 65536 Bytes und wird nicht "
                          "gelesen");
}

class InfoFileTest : public UpdateSearchTest, public ::testing::WithParamInterface<InfoCase> {};

// putFile stores the file under the case name, so each case fetches its own path.
TEST_P(InfoFileTest, LogStateAndUpdateButtonFollowTheFile) {
    const InfoCase& c = GetParam();
    const QString name = QString::fromLatin1(c.name);
    server->putFile(name, c.file);
    const auto newer = search(server->url(Port::Https, QLatin1String(c.path) + name));
    ASSERT_TRUE(newer.has_value());
    EXPECT_EQ(*newer, c.newer);
    EXPECT_EQ(host.log, c.log);
    EXPECT_EQ(check->state().NewUpdateExist, c.newer);
    EXPECT_EQ(check->downloadEnabled(), c.newer);
    EXPECT_FALSE(check->isRunning());
}

// The table checks that keys and section names are matched regardless of case, that spaces and
// quotes are tolerated, and that a Build elsewhere, missing, non-decimal or in hex does not count.
// It also shows that 65536 bytes are read and 65537 refused, both by a Content-Length over the
// limit (/files/) and while streaming without a length (/stream/).
INSTANTIATE_TEST_SUITE_P(
    Files, InfoFileTest,
    ::testing::Values(InfoCase{"SameBuild",
                               "[Folionix64 3.0]\nBuild=4604\nVersion=4.6.4\n",
                               "/files/",
                               {kChecking, kNoUpdate},
                               false},
                      InfoCase{"NewerBuild", newerBuild(), "/files/", kAnnounced, true},
                      InfoCase{"LowerCaseKeysAndQuotedValue",
                               "[folionix64 3.0]\nbuild = 4605\nversion=\"4.6.5\"\nupdatemsg=\"" +
                                   kMessage.toUtf8() + "\"\n",
                               "/files/", kAnnounced, true},
                      InfoCase{"BuildOnlyInAnotherSection",
                               "[Folionix64 2.0]\nBuild=4605\n[Folionix64 3.0]\n",
                               "/files/",
                               {kChecking, kNoUpdate},
                               false},
                      InfoCase{"BuildMissing",
                               "[Folionix64 3.0]\nVersion=4.6.5\n",
                               "/files/",
                               {kChecking, kNoUpdate},
                               false},
                      InfoCase{"BuildWithLetter",
                               "[Folionix64 3.0]\nBuild=46o5\n",
                               "/files/",
                               {kChecking, kNoUpdate},
                               false},
                      InfoCase{"BuildInHex",
                               "[Folionix64 3.0]\nBuild=0x1200\n",
                               "/files/",
                               {kChecking, kNoUpdate},
                               false},
                      InfoCase{"NotAnIniFile",
                               "<html><body>Wartung</body></html>",
                               "/files/",
                               {kChecking, kNoUpdate},
                               false},
                      InfoCase{"LargestAnswerRead", paddedTo(newerBuild(), 65536), "/files/",
                               kAnnounced, true},
                      InfoCase{"LargestAnswerReadWithoutLength", paddedTo(newerBuild(), 65536),
                               "/stream/", kAnnounced, true},
                      InfoCase{"LongerAnswerRefusedByLength",
                               paddedTo(newerBuild(), 65537),
                               "/files/",
                               {kChecking, tooLargeLine()},
                               false},
                      InfoCase{"LongerAnswerRefusedWhileReading",
                               paddedTo(newerBuild(), 65537),
                               "/stream/",
                               {kChecking, tooLargeLine()},
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateSearchTest, UpdateStaysOfferedAfterALaterSearchWithoutNewerBuild) {
    server->putFile(QStringLiteral("newer"), newerBuild());
    server->putFile(QStringLiteral("same"), "[Folionix64 3.0]\nBuild=4604\n");
    ASSERT_EQ(search(server->url(Port::Https, QStringLiteral("/files/newer"))), true);
    // A second search finds only the same build.
    ASSERT_EQ(search(server->url(Port::Https, QStringLiteral("/files/same"))), false);
    EXPECT_FALSE(check->state().NewUpdateExist);
    // NewUpdateExist follows the latest search, but the "Update" button stays enabled from the
    // earlier one. The log holds only the second search's lines.
    EXPECT_TRUE(check->downloadEnabled());
    EXPECT_EQ(host.log, (QStringList{kChecking, kNoUpdate}));
}

// ---- Failures ---------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    Port port;
    const char* path;
    const char* line; ///< pattern of the last log line
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchFailureTest : public UpdateSearchTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// Each failure gets exactly two log lines, the checking line and the error line, and the search
// reports no newer build.
TEST_P(SearchFailureTest, AddsTheErrorLineAndAnnouncesNothing) {
    const FailureCase& c = GetParam();
    server->putFile(QStringLiteral("newer"), newerBuild());
    QString path = QString::fromLatin1(c.path);
    // The plain-HTTP port is known only at run time, so the redirect target is filled in here.
    path.replace(QStringLiteral("HTTP_PORT"), QString::number(server->port(Port::Http)));
    const auto newer = search(server->url(c.port, path));
    ASSERT_TRUE(newer.has_value());
    EXPECT_FALSE(*newer);
    EXPECT_FALSE(check->state().NewUpdateExist);
    EXPECT_FALSE(check->downloadEnabled());
    ASSERT_EQ(host.log.size(), 2) << host.log.join(u'|').toStdString();
    EXPECT_EQ(host.log.first(), kChecking);
    EXPECT_TRUE(QRegularExpression(QLatin1String(c.line)).match(host.log.last()).hasMatch())
        << host.log.last().toStdString();
    // Nothing was fetched over plain http on the way.
    EXPECT_TRUE(requests().filter(QStringLiteral("http GET")).isEmpty());
}

// Each error line starts with a numeric network error code, as in "6 SSL handshake failed". A 404
// or 500 shows the status code and reason phrase.
INSTANTIATE_TEST_SUITE_P(
    Server, SearchFailureTest,
    ::testing::Values(
        FailureCase{"NotFound", Port::Https, "/status/404", "^404 Not Found$"},
        FailureCase{"ServerError", Port::Https, "/status/500", "^500 Internal Server Error$"},
        FailureCase{"UntrustedCertificate", Port::HttpsUntrusted, "/files/newer",
                    "^6 SSL handshake failed"},
        FailureCase{"RedirectFromHttpsToHttp", Port::Https,
                    "/redirect?to=http://127.0.0.1:HTTP_PORT/files/newer", "^\\d+ .*[Ii]nsecure"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateSearchTest, RedirectWithinHttpsIsFollowed) {
    server->putFile(QStringLiteral("newer"), newerBuild());
    const QUrl target = server->url(Port::Https, QStringLiteral("/files/newer"));
    // The target address is percent-encoded so that it survives as a single query value.
    EXPECT_EQ(search(server->url(Port::Https, QStringLiteral("/redirect?to=") +
                                                  QString::fromLatin1(
                                                      QUrl::toPercentEncoding(target.toString())))),
              true);
    EXPECT_EQ(host.log, kAnnounced);
}

// Nothing listens on port 1 on loopback, so the connection is refused.
TEST_F(UpdateSearchTest, ClosedPortGivesTheConnectionError) {
    const auto newer = search(QUrl(QStringLiteral("https://127.0.0.1:1/info2/Lfolionix.info")));
    ASSERT_TRUE(newer.has_value());
    EXPECT_FALSE(*newer);
    EXPECT_EQ(host.log, (QStringList{kChecking, QStringLiteral("1 Connection refused")}));
}

TEST_F(UpdateSearchTest, ServerThatStaysSilentEndsWithTheTimeoutLine) {
    // With 300 ms of allowed silence, the timeout line reads "0.3 s".
    check = std::make_unique<update::UpdateCheck>(
        host, testClientOptions(std::chrono::milliseconds(300)));
    const auto newer = search(server->url(Port::Https, QStringLiteral("/silent")));
    ASSERT_TRUE(newer.has_value());
    EXPECT_FALSE(*newer);
    ASSERT_EQ(host.log.size(), 2);
    EXPECT_EQ(host.log.last(),
              QStringLiteral("4 Zeitüberschreitung: 0.3 s lang keine Daten vom Server"));
    // The search gives up after a single request and does not retry.
    EXPECT_EQ(requestsFor(QStringLiteral("/silent")).size(), 1);
}

TEST_F(UpdateSearchTest, AddressOtherThanHttpsIsNotRequested) {
    server->putFile(QStringLiteral("newer"), newerBuild());
    const QUrl plain = server->url(Port::Http, QStringLiteral("/files/newer"));
    const auto newer = search(plain);
    ASSERT_TRUE(newer.has_value());
    EXPECT_FALSE(*newer);
    EXPECT_EQ(host.log,
              (QStringList{kChecking,
                           QStringLiteral("Die Update-Information wird nur über https abgerufen, "
                                          "nicht von ") +
                               plain.toString()}));
    // The plain-HTTP address is refused before any request is made.
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(UpdateSearchTest, OneSearchAtATime) {
    check = std::make_unique<update::UpdateCheck>(host, testClientOptions());
    common::settings::UpdateInfo.write(
        server->url(Port::Https, QStringLiteral("/silent")).toString());
    ASSERT_TRUE(check->SearchForUpdates());
    EXPECT_TRUE(check->isRunning());
    // A second start while the first search is still running is refused and returns false.
    EXPECT_FALSE(check->SearchForUpdates());
    check->abort();
    EXPECT_TRUE(waitFor([&] { return !check->isRunning(); }));
    // Aborting a search logs its own line.
    EXPECT_EQ(host.log.last(), QStringLiteral("Die Suche nach Updates wurde abgebrochen"));
}

// ---- What the search sends and stores -------------------------------------------------

struct AgentCase {
    const char* name;
    const char* logonServer; ///< nullptr: unset
    const char* computerName;
    const char* agent;
};

void PrintTo(const AgentCase& c, std::ostream* os) {
    *os << c.name;
}

class UserAgentTest : public UpdateSearchTest, public ::testing::WithParamInterface<AgentCase> {
protected:
    // Clears the variables so that later tests run with no logon server set.
    void TearDown() override {
        unsetenv("LOGONSERVER");
        unsetenv("COMPUTERNAME");
    }
};

// The agent says "light" with no LOGONSERVER, or when it names this computer regardless of case
// ("\\\\OFFICE1" against "office1"). It says "Light" when it names another machine.
TEST_P(UserAgentTest, NamesTheProgramWithTheLogonKind) {
    const AgentCase& c = GetParam();
    if (c.logonServer) {
        setenv("LOGONSERVER", c.logonServer, 1);
        setenv("COMPUTERNAME", c.computerName, 1);
    }
    server->putFile(QStringLiteral("same"), "[Folionix64 3.0]\nBuild=4604\n");
    ASSERT_EQ(search(server->url(Port::Https, QStringLiteral("/files/same"))), false);
    EXPECT_EQ(requestsFor(QStringLiteral("/files/same")),
              QStringList{QStringLiteral("https GET /files/same ") + QLatin1String(c.agent)});
    // Index 9 is the first letter of the agent's second word. DcNetworkPC must be true only for
    // the upper-case 'L'.
    EXPECT_EQ(check->state().DcNetworkPC, c.agent[9] == 'L');
}

INSTANTIATE_TEST_SUITE_P(
    Logon, UserAgentTest,
    ::testing::Values(AgentCase{"Local", nullptr, nullptr, "Folionix light 4"},
                      AgentCase{"SameMachine", "\\\\OFFICE1", "office1", "Folionix light 4"},
                      AgentCase{"OtherMachine", "\\\\DC01", "OFFICE1", "Folionix Light 4"}),
    [](const auto& info) { return std::string(info.param.name); });

// Day numbers count from 1 on 1 January of year 1.
TEST(UpdateDayNumberTest, CountsFromTheFirstOfJanuaryOfTheYearOne) {
    EXPECT_EQ(update::UpdateCheck::dayNumber(QDate(1, 1, 1)), 1);
    EXPECT_EQ(update::UpdateCheck::dayNumber(QDate(2024, 1, 1)), 738886);
    // 1 March 2024 is 31 days of January plus 29 of February (2024 is a leap year) after 1
    // January.
    EXPECT_EQ(update::UpdateCheck::dayNumber(QDate(2024, 3, 1)), 738886 + 31 + 29);
}

// The settings file was deleted in SetUp, so LastLook can only come from this search, and it is
// written even though the server answers 404.
TEST_F(UpdateSearchTest, LastLookHoldsTodaysDayNumberEvenWhenTheServerFails) {
    ASSERT_FALSE(common::settings::LastLook.exists());
    ASSERT_EQ(search(server->url(Port::Https, QStringLiteral("/status/404"))), false);
    EXPECT_EQ(common::settings::LastLook.read(),
              update::UpdateCheck::dayNumber(QDate::currentDate()));
}

/// The proxy of the system: with https_proxy naming the test's tunnelling proxy, an
/// address whose host only that proxy can resolve is reached through it.
class SystemProxyTest : public UpdateSearchTest {
protected:
    // Clears the proxy variable so that later tests connect directly.
    void TearDown() override { unsetenv("https_proxy"); }
};

TEST_F(SystemProxyTest, RequestGoesThroughTheProxyOfTheEnvironment) {
    setenv(
        "https_proxy",
        QStringLiteral("http://127.0.0.1:%1").arg(server->port(Port::Proxy)).toUtf8().constData(),
        1);
    server->putFile(QStringLiteral("newer"), newerBuild());
    // The host in this address can only be resolved by the proxy, so a successful search shows the
    // system proxy was used.
    ASSERT_EQ(search(server->proxyOnlyUrl(QStringLiteral("/files/newer"))), true);
    EXPECT_EQ(host.log, kAnnounced);
    // Exactly one CONNECT tunnel carries the single HTTPS request.
    EXPECT_EQ(requests().filter(QStringLiteral("proxy CONNECT ")).size(), 1);
    EXPECT_EQ(requestsFor(QStringLiteral("/files/newer")).size(), 1);
}

} // namespace
