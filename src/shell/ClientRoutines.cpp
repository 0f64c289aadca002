/*
 * Holds the program's folder helpers, a typed key/value store kept in INI files, cache cleanup, a
 * blocking process runner and window placement. Each store call opens its own settings object for
 * the chosen root, turns the backslash key into a slash group, reads or writes one value and drops
 * the object. The folders build on each other (temporary, then cache, then per-instance), and each
 * returns empty as soon as its parent is empty or cannot be created. Placement is stored and read
 * through the same integer store functions.
 */
#include "shell/ClientRoutines.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

namespace shell {

namespace {

// One INI file per root, named after the root, in user or system scope; because every call builds
// a fresh object, each read sees the file as it is now, and a write is flushed when the object is
// destroyed.
std::unique_ptr<QSettings> openStore(RegRoot root) {
    const QString name = root == RegRoot::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                                      : QStringLiteral("HKEY_LOCAL_MACHINE");
    const auto scope = root == RegRoot::CurrentUser ? QSettings::UserScope : QSettings::SystemScope;
    return std::make_unique<QSettings>(QSettings::IniFormat, scope, QStringLiteral("Tarnholt"),
                                       name);
}

// Settings groups use '/', so "A\\B\\" becomes "A/B"; dropping trailing separators makes a key
// with and without a final backslash reach the same group.
QString groupOf(const QString& key) {
    QString group = key;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (group.endsWith(QLatin1Char('/'))) {
        group.chop(1);
    }
    return group;
}

// A missing value comes back as an invalid QVariant, which the typed readers turn into an empty
// string, 0 or false.
QVariant readValue(RegRoot root, const QString& key, const QString& value) {
    auto store = openStore(root);
    store->beginGroup(groupOf(key));
    return store->value(value);
}

void writeValue(RegRoot root, const QString& key, const QString& value, const QVariant& data) {
    auto store = openStore(root);
    // A store that cannot be written, such as one whose file is not writable, drops the value
    // without any report.
    if (!store->isWritable()) {
        return;
    }
    store->beginGroup(groupOf(key));
    store->setValue(value, data);
}

// mkpath also succeeds when the folder already exists; an empty path or a failure gives an empty
// string, and success gives the cleaned path without a trailing separator.
QString ensureFolder(const QString& path) {
    if (path.isEmpty() || !QDir().mkpath(path)) {
        return {};
    }
    return StripTrailingBackslash(QDir::cleanPath(path));
}

} // namespace

QString AppFolder() {
    return StripTrailingBackslash(QCoreApplication::applicationDirPath());
}

QString TempFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString path = base + QStringLiteral("/folionix");
    if (!QDir().mkpath(path)) {
        return {};
    }
    // The rights are set to owner-only on every call, after the folder exists, so a folder that
    // was already there is also restricted.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString CacheFolder() {
    const QString temp = TempFolder();
    return temp.isEmpty() ? QString() : ensureFolder(temp + QStringLiteral("/FolionixCache"));
}

// The subfolder is named after the process id: pid 4242 gives ".../instance-4242", so two running
// instances never share a folder.
QString InstanceCacheFolder() {
    const QString cache = CacheFolder();
    if (cache.isEmpty()) {
        return {};
    }
    return ensureFolder(cache + QStringLiteral("/instance-") +
                        QString::number(QCoreApplication::applicationPid()));
}

// The machine store's value comes first; only when it is empty or missing does the generic data
// location of the platform serve.
QString CommonAppDataFolder() {
    const QString machine = RegReadString(
        RegRoot::LocalMachine,
        QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders"),
        QStringLiteral("Common AppData"));
    if (!machine.isEmpty()) {
        return StripTrailingBackslash(machine);
    }
    return StripTrailingBackslash(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString CurveFolder() {
    const QString data = CommonAppDataFolder();
    return data.isEmpty() ? QString() : ensureFolder(data + QStringLiteral("/Folionix light/Curve"));
}

// Only one separator goes: "a//" becomes "a/", and "/" becomes an empty string.
QString StripTrailingBackslash(const QString& path) {
    if (!path.isEmpty() && (path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/')))) {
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
    // "\\\\SRV1" becomes "SRV1" and matches a COMPUTERNAME of "srv1", because the comparison
    // ignores case; an unset COMPUTERNAME makes any set server count as a network logon.
    while (server.startsWith(QLatin1Char('\\'))) {
        server.remove(0, 1);
    }
    return server.toLower() != qEnvironmentVariable("COMPUTERNAME").toLower();
}

QString RegReadString(RegRoot root, const QString& key, const QString& value) {
    return readValue(root, key, value).toString();
}

int RegReadInteger(RegRoot root, const QString& key, const QString& value) {
    bool ok = false;
    // Text that is not a number, like "12abc", fails the conversion and reads as 0, the same as a
    // missing value.
    const int v = readValue(root, key, value).toInt(&ok);
    return ok ? v : 0;
}

double RegReadFloat(RegRoot root, const QString& key, const QString& value) {
    bool ok = false;
    const double v = readValue(root, key, value).toDouble(&ok);
    return ok ? v : 0.0;
}

bool RegReadBool(RegRoot root, const QString& key, const QString& value) {
    // Following QVariant, a stored string is false only when it is empty, "0" or "false"; any
    // other text reads as true.
    return readValue(root, key, value).toBool();
}

// The key is split at its last '/': "Software\\A\\B" looks for child "B" under "Software/A". With
// no separator, cut is -1, so the parent is the root and the child is the whole key.
bool RegKeyExists(RegRoot root, const QString& key) {
    auto store = openStore(root);
    const QString group = groupOf(key);
    const int cut = group.lastIndexOf(QLatin1Char('/'));
    store->beginGroup(group.left(std::max(cut, 0)));
    return store->childGroups().contains(group.mid(cut + 1));
}

void RegWriteString(RegRoot root, const QString& key, const QString& value, const QString& data) {
    writeValue(root, key, value, data);
}

void RegWriteInteger(RegRoot root, const QString& key, const QString& value, int data) {
    writeValue(root, key, value, data);
}

void RegWriteFloat(RegRoot root, const QString& key, const QString& value, double data) {
    writeValue(root, key, value, data);
}

void RegWriteBool(RegRoot root, const QString& key, const QString& value, bool data) {
    writeValue(root, key, value, data);
}

void DeleteFolderFiles(const QString& folder) {
    if (folder.isEmpty()) {
        return;
    }
    QDir dir(folder);
    if (!dir.exists()) {
        return;
    }
    // Without QDir::Hidden, hidden files are not listed; NoSymLinks skips link entries, and
    // removals that fail are passed over.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo& file : files) {
        QFile::remove(file.absoluteFilePath());
    }
}

// Each folder is appended before its own subfolders are searched, which puts parents before
// children; names starting with '.' are skipped together with everything below them.
void CollectSubfolders(QStringList& list, const QString& folder) {
    QDir dir(folder);
    const QFileInfoList subs = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& sub : subs) {
        if (sub.fileName().startsWith(QLatin1Char('.'))) {
            continue;
        }
        list << sub.absoluteFilePath();
        CollectSubfolders(list, sub.absoluteFilePath() + QLatin1Char('/'));
    }
}

void ClearCacheFolder() {
    const QString temp = TempFolder();
    if (temp.isEmpty()) {
        return;
    }
    // The path is built from the temporary folder instead of calling CacheFolder, so clearing
    // never creates the cache folder; when it is absent nothing happens.
    const QString cache = temp + QStringLiteral("/FolionixCache/");
    if (!QFileInfo::exists(cache)) {
        return;
    }
    // The cache folder itself comes first, then every subfolder; only files are deleted, and the
    // folders remain.
    QStringList folders{cache};
    CollectSubfolders(folders, cache);
    for (const QString& folder : folders) {
        DeleteFolderFiles(StripTrailingBackslash(folder));
    }
}

int RunAndWait(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& extraEnvironment) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // insert replaces entries of the same name, so the extra environment overrides the caller's
    // values.
    env.insert(extraEnvironment);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        return -1;
    }
    // waitForFinished also returns false when the process is no longer running, so the state check
    // ends the loop; processEvents lets other event handlers run while the program waits.
    while (!process.waitForFinished(10)) {
        if (process.state() == QProcess::NotRunning) {
            break;
        }
        QCoreApplication::processEvents();
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process.exitCode();
}

void SavePlacement(const QString& name, const QRect& bounds, int windowState) {
    const QString key = QStringLiteral("Software\\Tarnholt\\Folionix light\\FormStore\\") + name;
    RegWriteInteger(RegRoot::CurrentUser, key, QStringLiteral("Left"), bounds.left());
    RegWriteInteger(RegRoot::CurrentUser, key, QStringLiteral("Top"), bounds.top());
    // Right and Bottom are stored as left + width and top + height, not QRect::right();
    // LoadPlacement subtracts them back, so left 10 with width 100 stores 110 and reads back width
    // 100.
    RegWriteInteger(RegRoot::CurrentUser, key, QStringLiteral("Right"), bounds.left() + bounds.width());
    RegWriteInteger(RegRoot::CurrentUser, key, QStringLiteral("Bottom"), bounds.top() + bounds.height());
    RegWriteInteger(RegRoot::CurrentUser, key, QStringLiteral("WindowState"), windowState);
}

std::optional<QRect> LoadPlacement(const QString& name) {
    const QString key = QStringLiteral("Software\\Tarnholt\\Folionix light\\FormStore\\") + name;
    if (!RegKeyExists(RegRoot::CurrentUser, key)) {
        return std::nullopt;
    }
    const int left = RegReadInteger(RegRoot::CurrentUser, key, QStringLiteral("Left"));
    const int top = RegReadInteger(RegRoot::CurrentUser, key, QStringLiteral("Top"));
    const int right = RegReadInteger(RegRoot::CurrentUser, key, QStringLiteral("Right"));
    const int bottom = RegReadInteger(RegRoot::CurrentUser, key, QStringLiteral("Bottom"));
    // Single values missing under an existing key read as 0 and shape the rectangle accordingly.
    return QRect(left, top, right - left, bottom - top);
}

} // namespace shell
