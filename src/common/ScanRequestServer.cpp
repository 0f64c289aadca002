/*
 * Lets one running instance per user receive scan requests over a local socket in the user's
 * runtime folder, and lets another process send one. The server holds a lock file beside the
 * socket, so only one instance listens. A connection carries no data: it is accepted, its peer's
 * user is checked, it is closed, and it becomes a queued messageReceived signal. SendScanRequest
 * only connects and disconnects.
 */
#include "common/ScanRequestServer.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace common {

namespace {

Q_LOGGING_CATEGORY(lcScanRequest, "folionix.scanrequest")

/// True when the peer of a connected local socket runs as this process's user.
bool peerIsSameUser(const QLocalSocket& socket) {
#ifdef Q_OS_LINUX
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                   &credentials, &size) != 0) {
        return false;
    }
    // Compared with this process's effective user id; for example, a peer running as uid 1001 is
    // refused by a server running as uid 1000.
    return credentials.uid == geteuid();
#else
    Q_UNUSED(socket);
    return true; // the endpoint's access rights already restrict it to the user
#endif
}

} // namespace

QString ScanRequestSocketPath() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime folder there is no private place for the socket, so the path stays empty
    // and listen() turns requests off.
    if (runtime.isEmpty()) {
        return {};
    }
    return QDir(runtime).filePath(kScanRequestName);
}

ScanRequestServer::ScanRequestServer(QObject* parent)
    : QObject(parent), m_path(ScanRequestSocketPath()), m_server(new QLocalServer(this)) {
    // Limits access to the socket to the user who created it.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &ScanRequestServer::onNewConnection);
}

ScanRequestServer::~ScanRequestServer() {
    m_server->close();
}

bool ScanRequestServer::listen() {
    if (m_server->isListening()) {
        return true;
    }
    if (m_path.isEmpty()) {
        qCWarning(lcScanRequest) << "no private runtime folder; scan requests are off";
        return false;
    }
    // The lock is kept only once listening succeeds; on any earlier return it is released when
    // `lock` leaves scope.
    auto lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
    lock->setStaleLockTime(0); // only a dead owner makes the lock stale, never its age
    if (!lock->tryLock(0)) {
        qCInfo(lcScanRequest) << "another instance owns" << m_path;
        return false;
    }
    // We own the lock, so whatever socket file is there belongs to an instance that
    // has ended: replace it.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) {
        qCWarning(lcScanRequest) << "cannot listen on" << m_path << m_server->errorString();
        return false;
    }
    m_lock = std::move(lock);
    return true;
}

bool ScanRequestServer::isListening() const {
    return m_server->isListening();
}

void ScanRequestServer::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        const bool accepted = peerIsSameUser(*socket);
        // The connection itself is the request, so it is closed at once without reading anything.
        socket->abort();
        socket->deleteLater();
        if (!accepted) {
            qCWarning(lcScanRequest) << "scan request from another user ignored";
            continue;
        }
        // Queued, so receivers run after this slot returns rather than in the middle of the accept
        // loop.
        QMetaObject::invokeMethod(this, &ScanRequestServer::messageReceived, Qt::QueuedConnection);
    }
}

ScanRequestResult SendScanRequest(int timeoutMs) {
    const QString path = ScanRequestSocketPath();
    // A missing socket file means that no instance listens, so no connection is tried.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return ScanRequestResult::NoInstance;
    }
    QLocalSocket socket;
    socket.connectToServer(path);
    // A socket file left behind by an ended instance fails to connect, and that also counts as no
    // instance.
    if (!socket.waitForConnected(timeoutMs)) {
        return ScanRequestResult::NoInstance;
    }
    socket.disconnectFromServer();
    return ScanRequestResult::Sent;
}

} // namespace common
