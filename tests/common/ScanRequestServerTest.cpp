/*
 * Tests the scan-request endpoint: a local socket at a fixed path in the runtime folder, served by
 * ScanRequestServer and reached through SendScanRequest or the `folionix scan-request` command.
 * Each test listens, connects a counter to messageReceived, sends, then polls with waitFor until
 * the expected count arrives. The socket path and its ".lock" file beside it are shared by every
 * test and by child processes, so TearDown clears both after each test. The tests also cover a
 * second server failing to take a live endpoint, and a leftover socket and lock from a finished
 * process being replaced.
 */
#include "common/ScanRequestServer.h"

#include "common/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace common;

namespace {

using testing_env::waitFor;

/// Leaves a socket file behind as a killed instance would.
void leaveStaleSocket(const QString& path) {
    // The socket is bound and then closed without unlinking, so its file stays but nothing accepts
    // on it.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), native.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    close(fd);
}

/// Runs `folionix scan-request` while this process keeps serving events.
int runScanRequestCommand() {
    QProcess process;
    process.start(testing_env::builtProgram(QStringLiteral("folionix")),
                  {QStringLiteral("scan-request")});
    // -100 and -101 lie outside the program's exit codes, so a failed start or a crash shows up in
    // the assertion as itself.
    if (!process.waitForStarted()) {
        return -100;
    }
    // This polls the state with a 10-second limit instead of blocking in waitForFinished.
    waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -101;
}

class ScanRequestTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A server of a test that failed half-way must not disturb the next one.
        QLocalServer::removeServer(ScanRequestSocketPath());
        // The lock lives beside the socket as "<path>.lock".
        QFile::remove(ScanRequestSocketPath() + QStringLiteral(".lock"));
    }
};

} // namespace

TEST_F(ScanRequestTest, EndpointLiesInThePrivateRuntimeFolder) {
    const QString path = ScanRequestSocketPath();
    EXPECT_EQ(path, QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                        QStringLiteral("/TarnholtFolionixMessageID01"));
    ScanRequestServer server;
    ASSERT_TRUE(server.listen());
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // No group or other permission bits may be set on the socket.
    EXPECT_EQ(st.st_mode & 0077, 0u) << "only the user may connect";
}

TEST_F(ScanRequestTest, EachConnectionIsOneMessage) {
    ScanRequestServer server;
    ASSERT_TRUE(server.listen());
    int messages = 0;
    QObject::connect(&server, &ScanRequestServer::messageReceived, [&] { ++messages; });
    EXPECT_EQ(SendScanRequest(), ScanRequestResult::Sent);
    EXPECT_EQ(SendScanRequest(), ScanRequestResult::Sent);
    EXPECT_TRUE(waitFor([&] { return messages == 2; }));
    // One more event pass lets any duplicate delivery arrive before the count is checked to be
    // exactly two.
    QCoreApplication::processEvents();
    EXPECT_EQ(messages, 2);
}

TEST_F(ScanRequestTest, TheCommandLineFrontSendsOneMessage) {
    EXPECT_EQ(runScanRequestCommand(), 1) << "no running instance: failure";
    ScanRequestServer server;
    ASSERT_TRUE(server.listen());
    int messages = 0;
    QObject::connect(&server, &ScanRequestServer::messageReceived, [&] { ++messages; });
    EXPECT_EQ(runScanRequestCommand(), 0);
    EXPECT_TRUE(waitFor([&] { return messages == 1; }));
}

TEST_F(ScanRequestTest, ALaterInstanceStartsWithoutTheEndpoint) {
    ScanRequestServer first;
    ASSERT_TRUE(first.listen());
    ScanRequestServer second;
    // The second server must fail rather than take over the live endpoint.
    EXPECT_FALSE(second.listen());
    int messages = 0;
    QObject::connect(&first, &ScanRequestServer::messageReceived, [&] { ++messages; });
    EXPECT_EQ(SendScanRequest(), ScanRequestResult::Sent);
    EXPECT_TRUE(waitFor([&] { return messages == 1; })) << "the first instance still owns it";
}

TEST_F(ScanRequestTest, TheSocketOfADeadInstanceIsReplaced) {
    const QString path = ScanRequestSocketPath();
    leaveStaleSocket(path);
    QProcess ended;
    // A short-lived process provides a process id that no longer runs, which the lock below names
    // together with this host.
    ended.start(QStringLiteral("sleep"), {QStringLiteral("0.05")});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    QFile lock(path + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(endedPid) + "\nLFolionix\n" +
               QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    // A leftover socket whose lock names a finished process counts as no instance at all.
    EXPECT_EQ(SendScanRequest(500), ScanRequestResult::NoInstance);

    ScanRequestServer server;
    // Listening succeeds on the path the dead instance left, replacing its socket and lock.
    ASSERT_TRUE(server.listen());
    int messages = 0;
    QObject::connect(&server, &ScanRequestServer::messageReceived, [&] { ++messages; });
    EXPECT_EQ(SendScanRequest(), ScanRequestResult::Sent);
    EXPECT_TRUE(waitFor([&] { return messages == 1; }));
}
