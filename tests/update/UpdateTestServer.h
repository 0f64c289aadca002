#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

/// The vendor's web server of the update tests: tests/update/update_server.py run as
/// its own process on loopback, with certificates made for this run. Its files are
/// what a test puts into root(); requests() lists what it was asked.
class UpdateTestServer {
public:
    /// The listeners of the server (see update_server.py).
    enum class Port { Https, HttpsUntrusted, Http, Proxy };
    /// A host name only the server's proxy resolves (to 127.0.0.1).
    static constexpr char kProxyOnlyHost[] = "updates.folionix.test";

    UpdateTestServer() = default;
    ~UpdateTestServer();
    UpdateTestServer(const UpdateTestServer&) = delete;
    UpdateTestServer& operator=(const UpdateTestServer&) = delete;

    /// Starts the server and waits until it listens; an empty text on success, else why not.
    QString start();

    /// Puts a file into the document root, to be fetched as /files/NAME or /stream/NAME.
    void putFile(const QString& name, const QByteArray& bytes) const;
    /// An address of the server: `path` on the listener `port` of 127.0.0.1.
    QUrl url(Port port, const QString& path) const;
    /// An https address on the trusted listener under the host only the proxy knows.
    QUrl proxyOnlyUrl(const QString& path) const;
    int port(Port port) const;
    /// The certificate of the Https listener (the Untrusted one has another).
    QList<QSslCertificate> trustedCertificates() const;
    /// One line per request so far: "<listener> <method> <target> <User-Agent>".
    QStringList requests() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_ports[4] = {};
};
