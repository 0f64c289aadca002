#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace common {

/// The message by which other programs of the same user ask a running LFolionix to
/// start a scan. Each connection to the endpoint counts as one message; no data is
/// exchanged.
inline const QString kScanRequestName = QStringLiteral("TarnholtFolionixMessageID01");

/// Full path of the endpoint in the user's private runtime folder; empty when the
/// user has no usable runtime folder.
QString ScanRequestSocketPath();

/// The receiving end, owned by the first running instance. A lock file beside the
/// socket tells which instance owns it: a later instance finds the lock held and
/// starts without the endpoint; the socket of an instance that died is replaced.
/// Only connections from processes of the same user are counted.
class ScanRequestServer : public QObject {
    Q_OBJECT
public:
    explicit ScanRequestServer(QObject* parent = nullptr);
    ~ScanRequestServer() override;

    /// Takes the endpoint unless another running instance holds it. True when this
    /// server now listens.
    bool listen();
    bool isListening() const;
    QString socketPath() const { return m_path; }

signals:
    /// One message arrived (delivered queued, after the connection was closed).
    void messageReceived();

private:
    void onNewConnection();

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server;
};

/// Result of sending one scan request.
enum class ScanRequestResult {
    Sent,       ///< a running instance accepted the message
    NoInstance, ///< no running instance owns the endpoint
};

/// Sends one scan request to the running instance of this user.
ScanRequestResult SendScanRequest(int timeoutMs = 3000);

} // namespace common
