#include "common/ClientRoutines.h"

#include "common/Settings.h"
#include "common/TaskRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include <mutex>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace common {

namespace {

const QString kCacheName = QStringLiteral("FolionixCache");
/// How often a waited-for process is checked for a stop request.
constexpr int kStopCheckMs = 100;
/// Time a stopped process gets to end on its own before it is killed.
constexpr int kTerminateGraceMs = 3000;
const QString kInstancePrefix = QStringLiteral("instance-");
const QString kPageJournal = QStringLiteral("pages.journal");

// ---- private folders ----

/// True when `path` is a real folder (not a link) of this user, and then makes sure
/// nobody else can enter it.
bool isOwnPrivateFolder(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return false;
    }
    if ((st.st_mode & 0777) != 0700 && chmod(native.constData(), 0700) != 0) {
        return false;
    }
    return true;
#else
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
#endif
}

bool pathExists(const QString& path) {
    // QFileInfo::exists follows links; a dangling link must count as present too.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

/// Creates `path` (mode 0700, parents as needed) unless present, then checks it.
QString ensurePrivateFolder(const QString& path, bool create) {
    if (path.isEmpty()) {
        return {};
    }
    if (!pathExists(path)) {
        if (!create || !QDir().mkpath(QFileInfo(path).path())) {
            return {};
        }
        QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return isOwnPrivateFolder(path) ? path : QString();
}

QString tempFolderPath() {
#ifdef Q_OS_WIN
    return QDir::cleanPath(QDir::tempPath()); // already private to the user there
#else
    // /tmp is shared by all users and often a memory file system: a folder of the
    // user's own on disk instead.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base.isEmpty() ? QString() : QDir::cleanPath(base + QStringLiteral("/Folionix"));
#endif
}

QString cacheFolder(bool create) {
    const QString temp = ensurePrivateFolder(tempFolderPath(), create);
    return temp.isEmpty() ? QString() : ensurePrivateFolder(temp + u'/' + kCacheName, create);
}

QString ensureFolder(const QString& path) {
    if (path.isEmpty() || !QDir().mkpath(path)) {
        return {};
    }
    return StripTrailingBackslash(QDir::cleanPath(path));
}

// ---- this instance's folder ----

struct InstanceFolder {
    QString path;
    std::unique_ptr<QLockFile> lock;
};

/// Guards `instanceFolder()`: worker threads (the page store, the PDF cache) ask for
/// the folder while the user-interface thread may release it.
std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

InstanceFolder& instanceFolder() {
    static InstanceFolder folder;
    return folder;
}

/// The lock of an instance folder lies beside it as a hidden file, so the folder holds
/// only the instance's own files and no clean-up ever deletes a lock.
std::unique_ptr<QLockFile> lockFor(const QString& folder) {
    const QFileInfo info(folder);
    auto lock = std::make_unique<QLockFile>(info.path() + QStringLiteral("/.") + info.fileName() +
                                            QStringLiteral(".lock"));
    lock->setStaleLockTime(0); // only a dead owner makes a lock stale, never its age
    return lock;
}

bool isWithin(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + u'/');
}

/// Removes `folder` with everything in it, never through a symbolic link (a link in
/// its place is removed as a link).
void removeTree(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir()) {
        QFile::remove(folder);
        return;
    }
    QDir(folder).removeRecursively(); // deletes links inside as links, never their targets
}

/// The instances the cache folder knows of: their folders ("instance-...") and the
/// locks that may be left without one (".instance-....lock").
QStringList instanceNames(const QString& cache) {
    const QString lockPrefix = u'.' + kInstancePrefix;
    const QString lockSuffix = QStringLiteral(".lock");
    QStringList names;
    const QFileInfoList entries =
        QDir(cache).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(kInstancePrefix)) {
            names << name;
        } else if (name.startsWith(lockPrefix) && name.endsWith(lockSuffix)) {
            names << name.mid(1, name.size() - 1 - lockSuffix.size());
        }
    }
    names.removeDuplicates();
    return names;
}

/// Removes the folders of the instances that have ended (a lock we can take belongs to
/// an ended instance), except those the one rule spares, and gives up their locks.
/// Returns the folders that stay as they are: those of running instances and the
/// spared ones.
QStringList removeEndedInstances(const QString& cache, const QString& own) {
    QStringList kept;
    for (const QString& name : instanceNames(cache)) {
        const QString folder = cache + u'/' + name;
        if (folder == own) {
            continue;
        }
        auto lock = lockFor(folder);
        if (!lock->tryLock(0)) {
            kept << folder;
            continue;
        }
        if (SpareEndedInstanceFolder(folder)) {
            kept << folder;
        } else {
            removeTree(folder);
        }
        lock->unlock(); // also removes the lock file
    }
    return kept;
}

// ---- settings store ----

/// The store of a root: the registry hive on Windows; elsewhere an INI file per root,
/// in the user's configuration folder or the machine's.
std::unique_ptr<QSettings> openStore(RegRoot root) {
    const bool user = root == RegRoot::CurrentUser;
    const QString hive =
        user ? QStringLiteral("HKEY_CURRENT_USER") : QStringLiteral("HKEY_LOCAL_MACHINE");
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(hive, QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::IniFormat,
                                       user ? QSettings::UserScope : QSettings::SystemScope,
                                       QStringLiteral("Tarnholt"), hive);
#endif
}

QString groupOf(const QString& key) {
    QString group = key;
    group.replace(u'\\', u'/');
    while (group.endsWith(u'/')) {
        group.chop(1);
    }
    return group;
}

} // namespace

// ---- Folders ----

QString AppFolder() {
    return StripTrailingBackslash(QCoreApplication::applicationDirPath());
}

QString TempFolder() {
    return ensurePrivateFolder(tempFolderPath(), true);
}

QString CacheFolder() {
    return cacheFolder(true);
}

QString InstanceCacheFolder() {
    std::lock_guard guard(instanceMutex());
    InstanceFolder& own = instanceFolder();
    if (!own.path.isEmpty() && isOwnPrivateFolder(own.path)) {
        return own.path;
    }
    own.path.clear();
    own.lock.reset(); // a folder that went or turned unsafe is given up
    const QString cache = CacheFolder();
    if (cache.isEmpty()) {
        return {};
    }
    // The lock first, then the folder: a clean-up of another instance never sees the
    // folder without its lock held, so it cannot take it for an ended one.
    const QString path = cache + u'/' + kInstancePrefix +
                         QString::number(QCoreApplication::applicationPid()) + u'-' +
                         NewGuidName().left(8);
    auto lock = lockFor(path);
    if (!lock->tryLock(0)) {
        return {};
    }
    if (pathExists(path) ||
        !QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !isOwnPrivateFolder(path)) {
        return {};
    }
    own.path = path;
    own.lock = std::move(lock);
    removeEndedInstances(cache, own.path);
    return own.path;
}

void ReleaseInstanceCacheFolder() {
    std::lock_guard guard(instanceMutex());
    InstanceFolder& own = instanceFolder();
    if (own.lock) {
        QDir().rmdir(own.path); // fails, as it should, while anything is left inside
        own.lock->unlock();
    }
    own.path.clear();
    own.lock.reset();
}

void RemoveInstanceCacheFolder() {
    std::lock_guard guard(instanceMutex());
    InstanceFolder& own = instanceFolder();
    if (own.lock) {
        removeTree(own.path);
        own.lock->unlock();
    }
    own.path.clear();
    own.lock.reset();
}

QString CommonAppDataFolder() {
    const QString machine = settings::CommonAppData.read();
    if (!machine.isEmpty()) {
        return StripTrailingBackslash(machine);
    }
    return StripTrailingBackslash(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString CurveFolder() {
    const QString data = CommonAppDataFolder();
    return data.isEmpty() ? QString()
                          : ensureFolder(data + QStringLiteral("/Folionix light/Curve"));
}

QString StripTrailingBackslash(const QString& path) {
    if (path.endsWith(u'\\') || path.endsWith(u'/')) {
        return path.left(path.size() - 1);
    }
    return path;
}

QString NewGuidName() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool IsNetworkLogon() {
    QString server = qEnvironmentVariable("LOGONSERVER");
    if (server.isEmpty()) {
        return false;
    }
    while (server.startsWith(u'\\')) {
        server.remove(0, 1);
    }
    return server.toLower() != qEnvironmentVariable("COMPUTERNAME").toLower();
}

// ---- Settings store ----

RegKey::RegKey(RegRoot root, const QString& key) : m_store(openStore(root)), m_group(groupOf(key)) {
    m_store->beginGroup(m_group);
}

RegKey::~RegKey() = default;

bool RegKey::exists() const {
    if (!m_store->childKeys().isEmpty() || !m_store->childGroups().isEmpty()) {
        return true;
    }
    // A key written without values still shows up as a group of its parent.
    auto& store = *m_store;
    store.endGroup();
    const int cut = m_group.lastIndexOf(u'/');
    store.beginGroup(m_group.left(std::max(cut, 0)));
    const bool found = store.childGroups().contains(m_group.mid(cut + 1));
    store.endGroup();
    store.beginGroup(m_group);
    return found;
}

bool RegKey::hasValue(const QString& value) const {
    return m_store->contains(value);
}

QVariant RegKey::read(const QString& value) const {
    return m_store->value(value);
}

QString RegKey::readString(const QString& value) const {
    return read(value).toString();
}

int RegKey::readInteger(const QString& value) const {
    bool ok = false;
    const int v = read(value).toInt(&ok);
    return ok ? v : 0;
}

double RegKey::readFloat(const QString& value) const {
    bool ok = false;
    const double v = read(value).toDouble(&ok);
    return ok ? v : 0.0;
}

bool RegKey::readBool(const QString& value) const {
    return read(value).toBool();
}

QStringList RegKey::readStringList(const QString& value) const {
    return read(value).toStringList();
}

void RegKey::write(const QString& value, const QVariant& data) {
    if (m_store->isWritable()) {
        m_store->setValue(value, data);
    }
}

void RegKey::writeString(const QString& value, const QString& data) {
    write(value, data);
}

void RegKey::writeInteger(const QString& value, int data) {
    write(value, data);
}

void RegKey::writeFloat(const QString& value, double data) {
    write(value, data);
}

void RegKey::writeBool(const QString& value, bool data) {
    write(value, data);
}

void RegKey::writeStringList(const QString& value, const QStringList& data) {
    write(value, data);
}

QString RegReadString(RegRoot root, const QString& key, const QString& value) {
    return RegKey(root, key).readString(value);
}

int RegReadInteger(RegRoot root, const QString& key, const QString& value) {
    return RegKey(root, key).readInteger(value);
}

double RegReadFloat(RegRoot root, const QString& key, const QString& value) {
    return RegKey(root, key).readFloat(value);
}

bool RegReadBool(RegRoot root, const QString& key, const QString& value) {
    return RegKey(root, key).readBool(value);
}

bool RegKeyExists(RegRoot root, const QString& key) {
    return RegKey(root, key).exists();
}

void RegWriteString(RegRoot root, const QString& key, const QString& value, const QString& data) {
    RegKey(root, key).writeString(value, data);
}

void RegWriteInteger(RegRoot root, const QString& key, const QString& value, int data) {
    RegKey(root, key).writeInteger(value, data);
}

void RegWriteFloat(RegRoot root, const QString& key, const QString& value, double data) {
    RegKey(root, key).writeFloat(value, data);
}

void RegWriteBool(RegRoot root, const QString& key, const QString& value, bool data) {
    RegKey(root, key).writeBool(value, data);
}

int GetLastScanner(const QStringList& currentScannerList) {
    const QString last = settings::LastScanner.read();
    for (int i = 0; i < currentScannerList.size(); ++i) {
        if (currentScannerList[i].compare(last, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return 0;
}

void SetLastScanner(const QString& scannerName) {
    settings::LastScanner.write(scannerName);
}

// ---- Cache clean-up ----

void DeleteFolderFiles(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return;
    }
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo& file : files) {
        QFile::remove(file.absoluteFilePath());
    }
}

void CollectSubfolders(QStringList& list, const QString& folder) {
    const QFileInfoList subs =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& sub : subs) {
        if (sub.fileName().startsWith(u'.')) {
            continue;
        }
        list << sub.absoluteFilePath();
        CollectSubfolders(list, sub.absoluteFilePath() + u'/');
    }
}

bool SpareEndedInstanceFolder(const QString& folder) {
    // Pages a crash left: only their recovery or its "Verwerfen" removes them.
    return HoldsPageJournal(folder);
}

namespace {

/// This instance's own cache subfolder (empty before it is made), read under its lock.
QString ownInstanceFolder() {
    std::lock_guard guard(instanceMutex());
    return instanceFolder().path;
}

} // namespace

void RemoveEndedInstanceFolders() {
    const QString cache = cacheFolder(false);
    if (!cache.isEmpty()) {
        removeEndedInstances(cache, ownInstanceFolder());
    }
}

void ClearCacheFolder() {
    const QString cache = cacheFolder(false);
    if (cache.isEmpty()) {
        return;
    }
    const QStringList kept = removeEndedInstances(cache, ownInstanceFolder());
    QStringList folders{cache + u'/'};
    CollectSubfolders(folders, cache + u'/');
    for (const QString& folder : folders) {
        const QString path = StripTrailingBackslash(folder);
        const bool skip = std::any_of(kept.begin(), kept.end(),
                                      [&](const QString& r) { return isWithin(path, r); });
        if (!skip) {
            DeleteFolderFiles(path);
        }
    }
}

// ---- Instance folders and page journals ----

QString PageJournalFileName() {
    return kPageJournal;
}

bool HoldsPageJournal(const QString& folder) {
    const QFileInfo journal(folder + u'/' + kPageJournal);
    return journal.isFile() && !journal.isSymLink();
}

QStringList OtherInstanceFolders() {
    const QString cache = cacheFolder(false);
    if (cache.isEmpty()) {
        return {};
    }
    const QString own = ownInstanceFolder();
    QStringList folders;
    const QFileInfoList entries = QDir(cache).entryInfoList(
        {kInstancePrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.absoluteFilePath() != own) {
            folders << entry.absoluteFilePath();
        }
    }
    return folders;
}

std::unique_ptr<QLockFile> LockEndedInstanceFolder(const QString& folder) {
    const QString cache = cacheFolder(false);
    const QString path = QDir::cleanPath(folder);
    const QFileInfo info(path);
    if (cache.isEmpty() || info.path() != cache || !info.fileName().startsWith(kInstancePrefix) ||
        path == ownInstanceFolder() || !isOwnPrivateFolder(path)) {
        return nullptr;
    }
    auto lock = lockFor(path);
    return lock->tryLock(0) ? std::move(lock) : nullptr;
}

void RemoveFolderTree(const QString& folder) {
    removeTree(folder);
}

// ---- Processes ----

int RunAndWait(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& extraEnvironment, const BlockingOptions& control) {
    int exitCode = -1;
    // The process lives and is waited for on the task's worker thread; the calling
    // thread keeps processing its events meanwhile.
    runBlocking(
        [&](TaskContext& context) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(extraEnvironment);
            process.setProcessEnvironment(env);
            process.setProcessChannelMode(QProcess::ForwardedChannels);
            process.start(program, arguments);
            if (!process.waitForStarted()) {
                return;
            }
            process.closeWriteChannel(); // the program reads an empty input, never ours
            while (!process.waitForFinished(kStopCheckMs) &&
                   process.state() != QProcess::NotRunning) {
                if (context.stopRequested()) {
                    process.terminate();
                    if (!process.waitForFinished(kTerminateGraceMs)) {
                        process.kill();
                        process.waitForFinished();
                    }
                    return;
                }
            }
            if (process.exitStatus() == QProcess::NormalExit) {
                exitCode = process.exitCode();
            }
        },
        control);
    return exitCode;
}

// ---- Window placements ----

void SavePlacement(const QString& name, const QRect& bounds, int windowState) {
    RegKey key(RegRoot::CurrentUser, settings::formStoreKey(name));
    key.writeInteger(QStringLiteral("Left"), bounds.left());
    key.writeInteger(QStringLiteral("Top"), bounds.top());
    key.writeInteger(QStringLiteral("Right"), bounds.left() + bounds.width());
    key.writeInteger(QStringLiteral("Bottom"), bounds.top() + bounds.height());
    key.writeInteger(QStringLiteral("WindowState"), windowState);
}

std::optional<QRect> LoadPlacement(const QString& name) {
    const RegKey key(RegRoot::CurrentUser, settings::formStoreKey(name));
    for (const char* value : {"Left", "Top", "Right", "Bottom"}) {
        if (!key.hasValue(QLatin1String(value))) {
            return std::nullopt;
        }
    }
    const int left = key.readInteger(QStringLiteral("Left"));
    const int top = key.readInteger(QStringLiteral("Top"));
    return QRect(left, top, key.readInteger(QStringLiteral("Right")) - left,
                 key.readInteger(QStringLiteral("Bottom")) - top);
}

} // namespace common
