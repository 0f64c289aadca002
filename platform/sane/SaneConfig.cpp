#include "platform/sane/SaneConfig.h"

#include "common/Settings.h"
#include "platform/sane/SaneTestConfig.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace wia {

namespace {

bool isTrue(QByteArray text) {
    text = text.trimmed().toLower();
    return text == "1" || text == "true" || text == "yes" || text == "on";
}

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

} // namespace

bool virtualScannersRequested() {
    if (qEnvironmentVariableIsSet(kVirtualScannersVariable)) {
        return isTrue(qgetenv(kVirtualScannersVariable));
    }
    return common::settings::VirtualScanners.read();
}

QByteArray virtualScannerConfig() {
    return QByteArray(kSaneTestConfig);
}

QString prepareSaneConfig() {
    if (qEnvironmentVariableIsSet("SANE_CONFIG_DIR") || !virtualScannersRequested()) {
        return {};
    }
    // The folder must outlive every use of libsane; it is removed at process exit.
    static std::unique_ptr<QTemporaryDir> folder;
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/folionix-sane-XXXXXX"));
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
