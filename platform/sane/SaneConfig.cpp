#include "platform/sane/SaneConfig.h"

#include "platform/sane/SaneTestConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <signal.h>

namespace wia {

namespace {

/// The backend list: "test" first, then every backend the system's list names.
QByteArray backendList() {
    QByteArray out = "# Written by Folionix: the virtual test scanners and the system's backends.\n"
                     "test\n";
    QFile system(QStringLiteral(FOLIONIX_SANE_SYSTEM_CONFIG_DIR "/dll.conf"));
    if (system.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = system.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (line.trimmed() != "test") {
                out += line + '\n';
            }
        }
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

/// A driver host that was ended (a driver hung or crashed) cannot remove its folder;
/// the next one does. The folder's name carries the process number of its maker.
void removeFoldersOfEndedProcesses(const QString& base) {
    const QStringList made =
        QDir(base).entryList({QStringLiteral("folionix-sane-*")}, QDir::Dirs | QDir::NoSymLinks);
    for (const QString& name : made) {
        bool ok = false;
        const qint64 pid = name.section(QLatin1Char('-'), 2, 2).toLongLong(&ok);
        if (ok && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            QDir(base + QLatin1Char('/') + name).removeRecursively();
        }
    }
}

} // namespace

QByteArray virtualScannerConfig() {
    return QByteArray(kSaneTestConfig);
}

QString prepareSaneConfig(bool virtualScanners) {
    if (qEnvironmentVariableIsSet("SANE_CONFIG_DIR") || !virtualScanners) {
        return {};
    }
    // The folder must outlive every use of libsane; it is removed at process exit.
    static std::unique_ptr<QTemporaryDir> folder;
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    removeFoldersOfEndedProcesses(base);
    folder = std::make_unique<QTemporaryDir>(
        base + QStringLiteral("/folionix-sane-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
    if (!folder->isValid() ||
        !writeFile(folder->filePath(QStringLiteral("dll.conf")), backendList()) ||
        !writeFile(folder->filePath(QStringLiteral("test.conf")), virtualScannerConfig())) {
        folder.reset();
        return {};
    }
    // No trailing ':' (that would add the working folder to SANE's search path).
    const QByteArray dirs =
        QFile::encodeName(folder->path()) + ':' + QByteArray(FOLIONIX_SANE_SYSTEM_CONFIG_DIR);
    qputenv("SANE_CONFIG_DIR", dirs);
    return folder->path();
}

} // namespace wia
