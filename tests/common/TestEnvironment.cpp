#include "common/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace testing_env {

namespace {

std::unique_ptr<QTemporaryDir>& root() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

void setFolder(const char* variable, const QString& path, bool privateFolder) {
    QDir().mkpath(path);
    if (privateFolder) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    setenv(variable, QFile::encodeName(path).constData(), 1);
}

/// No test reaches the network: the update check's address is a closed port of this
/// machine, and no proxy of the caller's environment is used. The address is written
/// into the machine-wide fallback of the user's store, so it holds also for tests that
/// delete the user's settings file; a test that writes its own address wins.
void isolateNetwork(const QString& machineConfig) {
    for (const char* variable :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        unsetenv(variable);
    }
    QSettings fallback(machineConfig + QStringLiteral("/Tarnholt/HKEY_CURRENT_USER.ini"),
                       QSettings::IniFormat);
    fallback.setValue(QStringLiteral("Software/Tarnholt/Folionix/Vendor/UpdateInfo"),
                      QString::fromLatin1(kClosedUpdateAddress));
    fallback.sync();
}

} // namespace

void isolateProcess() {
    root() =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/folionix-test-XXXXXX"));
    const QString base = root()->path();
    setFolder("XDG_CONFIG_HOME", base + QStringLiteral("/config"), false);
    setFolder("XDG_CONFIG_DIRS", base + QStringLiteral("/config-machine"), false);
    setFolder("XDG_CACHE_HOME", base + QStringLiteral("/cache"), false);
    setFolder("XDG_DATA_HOME", base + QStringLiteral("/data"), false);
    setFolder("XDG_RUNTIME_DIR", base + QStringLiteral("/runtime"), true);
    setFolder("HOME", base + QStringLiteral("/home"), false);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    isolateNetwork(base + QStringLiteral("/config-machine"));
}

QString isolatedRoot() {
    return root() ? root()->path() : QString();
}

QString builtProgram(const QString& name) {
    return QStringLiteral(FOLIONIX_OUTPUT_DIR "/") + name;
}

QString testData(const QString& relative) {
    return QStringLiteral(FOLIONIX_TEST_DATA_DIR "/") + relative;
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace testing_env
