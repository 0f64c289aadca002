// Loading the DSM with the POSIX loader. A Windows build loads "System32\TWAINDSM.dll"
// from the Windows folder with LoadLibrary behind the same class; that file is not
// part of this build.

#include "platform/twain/DsmLibrary.h"

#include "common/ClientRoutines.h"
#include "common/Settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace twain {

namespace {

/// The system's DSM on Linux: the library names of the open-source DSM of the
/// standard's maintainers (version 2 first), then where its installer puts it.
const QStringList kSystemLibraries{QStringLiteral("libtwaindsm.so.2"),
                                   QStringLiteral("libtwaindsm.so"),
                                   QStringLiteral("/usr/local/lib/libtwaindsm.so")};

QString loaderError() {
    const char* text = ::dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown loader error");
}

/// The folder of the running program. The scanner driver host has no application
/// object; its executable lies beside the programs, so its own folder is the same.
QString programFolder() {
    if (QCoreApplication::instance()) {
        return common::AppFolder();
    }
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
        .absolutePath();
}

} // namespace

DsmSearch DsmSearch::current(bool virtualScanners) {
    DsmSearch search;
    search.variable = qEnvironmentVariable(kDsmVariable);
    search.setting = common::settings::TwainDsm.read();
    search.systemLibraries = kSystemLibraries;
    search.virtualScanners = virtualScanners;
    search.simulatorPath =
        programFolder() + QStringLiteral("/bin/") + QLatin1String(kSimulatorFileName);
    return search;
}

QStringList dsmCandidates(const DsmSearch& search) {
    const auto chosen = [](const QString& value) {
        return value.trimmed().compare(QLatin1String(kNoDsm), Qt::CaseInsensitive) == 0
                   ? QStringList()
                   : QStringList{value.trimmed()};
    };
    if (!search.variable.trimmed().isEmpty()) {
        return chosen(search.variable);
    }
    if (!search.setting.trimmed().isEmpty()) {
        return chosen(search.setting);
    }
    QStringList candidates = search.systemLibraries;
    if (search.virtualScanners && !search.simulatorPath.isEmpty()) {
        candidates << search.simulatorPath;
    }
    return candidates;
}

DsmLibrary::DsmLibrary(void* handle, DSMENTRYPROC entry, QString name)
    : m_handle(handle), m_entry(entry), m_name(std::move(name)) {}

DsmLibrary::~DsmLibrary() {
    ::dlclose(m_handle);
}

std::unique_ptr<DsmLibrary> DsmLibrary::open(const QString& name, QString* error) {
    // RTLD_LOCAL: the DSM's symbols (and those of the drivers it loads) must not
    // resolve symbols of ours or of another library loaded later.
    void* handle = ::dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            *error = loaderError();
        }
        return nullptr;
    }
    ::dlerror();
    void* symbol = ::dlsym(handle, "DSM_Entry");
    if (!symbol) {
        if (error) {
            *error = loaderError();
        }
        ::dlclose(handle);
        return nullptr;
    }
    // A function's address comes back as a data pointer: POSIX guarantees the round trip.
    const auto entry = reinterpret_cast<DSMENTRYPROC>(symbol);
    return std::unique_ptr<DsmLibrary>(new DsmLibrary(handle, entry, name));
}

std::unique_ptr<DsmLibrary> loadDsm(const DsmSearch& search,
                                    const std::function<void(const QString&)>& log) {
    const QStringList candidates = dsmCandidates(search);
    if (candidates.isEmpty()) {
        log(QStringLiteral("no TWAIN Data Source Manager: switched off"));
        return nullptr;
    }
    for (const QString& name : candidates) {
        QString error;
        if (auto library = DsmLibrary::open(name, &error)) {
            log(QStringLiteral("TWAIN Data Source Manager loaded: %1").arg(name));
            return library;
        }
        log(QStringLiteral("TWAIN Data Source Manager %1 not loaded: %2").arg(name, error));
    }
    return nullptr;
}

} // namespace twain
