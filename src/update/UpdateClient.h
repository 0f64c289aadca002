#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace update {

/// How the update check's client talks to the vendor's server.
struct ClientOptions {
    /// A transfer ends with a timeout error when no data has moved for this long
    /// (connecting and waiting for the answer count too).
    std::chrono::milliseconds transferTimeout{30000};
    /// Test hook only: when not empty, the CA certificates trusted in place of the
    /// system's store (tests trust their own server and nothing else, and skip reading
    /// the system store, about half a second). The program leaves it empty; nothing in
    /// the program fills it from outside.
    QList<QSslCertificate> testTrustedCertificates;
};

/// How a transfer ended.
enum class TransferStatus {
    Ok,       ///< a 2xx answer, every byte handed to the sink
    Failed,   ///< a network, TLS or HTTP error or the timeout; `code` and `text` say which
    TooLarge, ///< the answer is longer than allowed (announced or while reading)
    Refused,  ///< the sink refused bytes (e.g. a full disk)
    Aborted,  ///< abort() was called
};

struct TransferResult {
    TransferStatus status = TransferStatus::Failed;
    /// For Failed: the HTTP status ("404") when the server answered with an error,
    /// otherwise Qt's network error number (QNetworkReply::TimeoutError for the timeout).
    int code = 0;
    /// For Failed: the HTTP reason ("Not Found") or Qt's error text.
    QString text;
};

/// One GET request in flight. Body bytes of a 2xx answer go to the sink as they
/// arrive; bytes of an error answer are dropped. Emits `finished` exactly once; the
/// object then deletes itself later. Lives on the thread of its client.
class Transfer : public QObject {
    Q_OBJECT
public:
    /// Receives each block of the body; returns false to stop the transfer (Refused).
    using Sink = std::function<bool(QByteArrayView block)>;

    /// Ends the transfer with Aborted (no-op once finished).
    void abort();

signals:
    /// Body bytes received so far and the announced total (-1 while unknown).
    void progress(qint64 received, qint64 total);
    void finished(const update::TransferResult& result);

private:
    friend class UpdateClient;
    Transfer(QNetworkReply* reply, qint64 maxBytes, int timeoutMs, Sink sink, QObject* parent);
    void metaDataChanged();
    void readyRead();
    void replyFinished();
    void stop(TransferStatus status);
    bool answerIsSuccess() const;

    QPointer<QNetworkReply> m_reply;
    qint64 m_maxBytes;
    int m_timeoutMs;
    qint64 m_received = 0;
    Sink m_sink;
    TransferStatus m_stopped = TransferStatus::Ok; ///< Ok: not stopped by us
    bool m_done = false;
};

/// The update check's HTTP client: one QNetworkAccessManager with the system's proxy
/// settings, TLS verified as Qt does by default (system CA store, host name check, SSL
/// errors never ignored, no client certificate) and Qt's default redirect policy
/// (redirects are followed, never from https to http). Lives on the user-interface
/// thread; nothing blocks.
class UpdateClient : public QObject {
    Q_OBJECT
public:
    explicit UpdateClient(ClientOptions options = {}, QObject* parent = nullptr);
    ~UpdateClient() override;

    /// Starts a GET of `url` with `userAgent` as the User-Agent header; at most
    /// `maxBytes` of body are accepted. The transfer is a child of this client.
    Transfer* get(const QUrl& url, const QByteArray& userAgent, qint64 maxBytes,
                  Transfer::Sink sink);

private:
    ClientOptions m_options;
    QNetworkAccessManager* m_manager;
};

} // namespace update
