/*
 * Runs the update check's HTTP GET requests. UpdateClient builds each request with the User-Agent,
 * a transfer timeout and, in tests, its own trusted CA list, then wraps the reply in a Transfer.
 * The Transfer watches the reply's headers, data and end, and checks the announced and the
 * received length against the limit. It hands 2xx body blocks to the sink and turns the outcome
 * into one TransferResult. Every early stop goes through stop(), which records the status and
 * aborts the reply, so the one finished signal always comes from replyFinished.
 */
#include "update/UpdateClient.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <algorithm>
#include <limits>

namespace update {

// Qt's logging rules can switch these messages on or off by this category name.
Q_LOGGING_CATEGORY(lcUpdateClient, "folionix.update.client")

Transfer::Transfer(QNetworkReply* reply, qint64 maxBytes, int timeoutMs, Sink sink, QObject* parent)
    : QObject(parent), m_reply(reply), m_maxBytes(maxBytes), m_timeoutMs(timeoutMs),
      m_sink(std::move(sink)) {
    // The transfer owns the reply, so the reply goes with the transfer when it deletes itself
    // after finishing.
    reply->setParent(this);
    connect(reply, &QNetworkReply::metaDataChanged, this, &Transfer::metaDataChanged);
    connect(reply, &QNetworkReply::readyRead, this, &Transfer::readyRead);
    connect(reply, &QNetworkReply::finished, this, &Transfer::replyFinished);
}

// m_done keeps a finished transfer from being aborted again; otherwise the abort's own finished
// signal reports Aborted.
void Transfer::abort() {
    if (!m_done) {
        stop(TransferStatus::Aborted);
    }
}

// A missing status attribute (no answer yet, or a network error) reads as 0 and so never counts as
// success.
bool Transfer::answerIsSuccess() const {
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

void Transfer::metaDataChanged() {
    if (m_done || !answerIsSuccess()) {
        return;
    }
    // A missing Content-Length header reads as 0 and never exceeds the limit. With a limit of 1000
    // and an announced 1500 bytes, the transfer stops with TooLarge before any body is read.
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > m_maxBytes) {
        qCInfo(lcUpdateClient) << m_reply->url() << "announces" << announced << "bytes, more than"
                               << m_maxBytes;
        stop(TransferStatus::TooLarge);
    }
}

void Transfer::readyRead() {
    // m_stopped drops the blocks that still arrive between stop() and the finished signal; a
    // closed reply has nothing left to read.
    if (m_done || m_stopped != TransferStatus::Ok || !m_reply->isOpen()) {
        return;
    }
    const QByteArray block = m_reply->readAll();
    if (block.isEmpty() || !answerIsSuccess()) {
        return; // the body of an error answer is not ours to keep
    }
    // The block is counted before it is passed on. A body of exactly m_maxBytes passes whole, and
    // the block that crosses the limit never reaches the sink.
    m_received += block.size();
    if (m_received > m_maxBytes) {
        stop(TransferStatus::TooLarge);
        return;
    }
    if (!m_sink(block)) {
        stop(TransferStatus::Refused);
        return;
    }
    // The total is the announced length, or -1 when the server sent none.
    const QVariant total = m_reply->header(QNetworkRequest::ContentLengthHeader);
    emit progress(m_received, total.isValid() ? total.toLongLong() : -1);
}

// The status is recorded before the abort because the abort leads straight into replyFinished,
// which reads it.
void Transfer::stop(TransferStatus status) {
    m_stopped = status;
    if (m_reply) {
        m_reply->abort(); // emits finished at once
    }
}

void Transfer::replyFinished() {
    if (m_done) {
        return;
    }
    readyRead(); // whatever arrived together with the end
    // Set only after that last read so readyRead still runs; from here on every further signal of
    // the reply is ignored.
    m_done = true;
    TransferResult result;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Our own stop wins over the canceled error that the abort leaves on the reply.
    if (m_stopped != TransferStatus::Ok) {
        result.status = m_stopped;
    } else if (m_reply->error() == QNetworkReply::OperationCanceledError) {
        // Only Qt's transfer timeout cancels a reply that we did not abort; its text
        // ("Operation canceled") would not tell the user what happened.
        result.status = TransferStatus::Failed;
        result.code = QNetworkReply::TimeoutError;
        // A 30000 ms timeout reads as "30 s", and 2500 ms as "2.5 s".
        result.text = tr("Zeitüberschreitung: %1 s lang keine Daten vom Server")
                          .arg(QString::number(m_timeoutMs / 1000.0));
    } else if (m_reply->error() != QNetworkReply::NoError || !answerIsSuccess()) {
        result.status = TransferStatus::Failed;
        // An HTTP error status such as 404 is reported as the code. A non-2xx status below 400 is
        // used only when Qt itself saw no error; otherwise Qt's error number and text win.
        if (status.isValid() &&
            (status.toInt() >= 400 || m_reply->error() == QNetworkReply::NoError)) {
            result.code = status.toInt();
            result.text = QString::fromLatin1(
                m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        } else {
            // No usable HTTP status, as for a refused connection or a TLS failure: Qt's error
            // number and text.
            result.code = static_cast<int>(m_reply->error());
            result.text = m_reply->errorString();
        }
    } else {
        result.status = TransferStatus::Ok;
    }
    qCInfo(lcUpdateClient) << m_reply->url() << "ended:" << static_cast<int>(result.status)
                           << result.code << result.text << m_received << "bytes";
    // deleteLater lets the receivers of the result return before the transfer and its reply are
    // destroyed.
    emit finished(result);
    deleteLater();
}

// setUseSystemConfiguration is a static Qt setting, so it affects every network manager of the
// process, not just this one.
UpdateClient::UpdateClient(ClientOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_manager(new QNetworkAccessManager(this)) {
    // The proxy the user set up for the system (environment variables on Linux, the
    // system's settings on Windows), as for any other program.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    // Qt's default, spelled out: a redirect never leads from https to http.
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

UpdateClient::~UpdateClient() = default;

Transfer* UpdateClient::get(const QUrl& url, const QByteArray& userAgent, qint64 maxBytes,
                            Transfer::Sink sink) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    // The clamp keeps the chrono count inside int. A zero or negative timeout becomes 1 ms,
    // because Qt treats 0 as no timeout at all, and a huge one becomes INT_MAX.
    const auto timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
        m_options.transferTimeout.count(), 1, std::numeric_limits<int>::max()));
    request.setTransferTimeout(timeout);
    // Only tests fill the list; otherwise the request keeps the default TLS configuration with the
    // system store.
    if (!m_options.testTrustedCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(m_options.testTrustedCertificates);
        request.setSslConfiguration(tls);
    }
    // The clamped value is passed on too, so the timeout message names the limit that was actually
    // applied.
    return new Transfer(m_manager->get(request), maxBytes, timeout, std::move(sink), this);
}

} // namespace update
