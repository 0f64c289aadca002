/*
 * Runs the update test server as a child process over a temporary folder with two subfolders:
 * "root", whose files it serves, and "work", where it writes ports.json, trusted.pem and
 * requests.log. start() must come first. It launches the program, waits for ports.json and fills
 * m_ports from it. Until a start succeeds, port(), url() and proxyOnlyUrl() see ports of 0.
 * putFile() writes into root, and trustedCertificates() and requests() read what the server left
 * in work. The destructor ends the process by closing its stdin.
 */
#include "UpdateTestServer.h"

#include "common/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The folder passed with --work. Every file the server reports back through is read from here.
QString workFolder(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("work"));
}

} // namespace

UpdateTestServer::~UpdateTestServer() {
    // Closing stdin is the normal stop. A server still running after 5 seconds is killed, then
    // awaited once more.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // --exit-with-stdin: the server ends
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString UpdateTestServer::start() {
    if (!m_dir.isValid()) {
        return QStringLiteral("no temporary folder");
    }
    // Both folders are made before the server is launched with their paths.
    QDir().mkpath(workFolder(m_dir));
    QDir().mkpath(m_dir.filePath(QStringLiteral("root")));
    m_process.setProgram(QStringLiteral(FOLIONIX_UPDATE_SERVER));
    m_process.setArguments({QStringLiteral("--work"), workFolder(m_dir), QStringLiteral("--root"),
                            m_dir.filePath(QStringLiteral("root")),
                            QStringLiteral("--exit-with-stdin")});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    const QString portsFile = workFolder(m_dir) + QStringLiteral("/ports.json");
    // The wait also ends when the process exits early. The second exists check then tells an
    // exited server apart from one that wrote its ports.
    if (!testing_env::waitFor(
            [&] { return QFile::exists(portsFile) || m_process.state() == QProcess::NotRunning; },
            30000) ||
        !QFile::exists(portsFile)) {
        return QStringLiteral("the test server did not start: ") + m_process.errorString();
    }
    QFile file(portsFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("cannot read ") + portsFile;
    }
    // Text that is not a JSON object gives an empty object, so the first name is reported as
    // having no port.
    const QJsonObject ports = QJsonDocument::fromJson(file.readAll()).object();
    // Same order as Port (Https, HttpsUntrusted, Http, Proxy), because port() indexes m_ports by
    // the enum's value.
    const char* names[] = {"https", "https_untrusted", "http", "proxy"};
    for (int i = 0; i < 4; ++i) {
        m_ports[i] = ports.value(QLatin1String(names[i])).toInt();
        if (m_ports[i] <= 0) {
            return QStringLiteral("no port for ") + QLatin1String(names[i]);
        }
    }
    return {};
}

void UpdateTestServer::putFile(const QString& name, const QByteArray& bytes) const {
    QFile file(m_dir.filePath(QStringLiteral("root/") + name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
    }
}

int UpdateTestServer::port(Port port) const {
    return m_ports[static_cast<int>(port)];
}

QUrl UpdateTestServer::url(Port port, const QString& path) const {
    const bool tls = port == Port::Https || port == Port::HttpsUntrusted;
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(this->port(port))
                    .arg(path));
}

QUrl UpdateTestServer::proxyOnlyUrl(const QString& path) const {
    return QUrl(QStringLiteral("https://%1:%2%3")
                    .arg(QLatin1String(kProxyOnlyHost))
                    .arg(port(Port::Https))
                    .arg(path));
}

QList<QSslCertificate> UpdateTestServer::trustedCertificates() const {
    return QSslCertificate::fromPath(workFolder(m_dir) + QStringLiteral("/trusted.pem"));
}

QStringList UpdateTestServer::requests() const {
    QFile file(workFolder(m_dir) + QStringLiteral("/requests.log"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A missing log gives an empty list, and empty lines, such as the one after the final newline,
    // are dropped.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}
