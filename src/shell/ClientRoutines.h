#pragma once

#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>


namespace shell {

/// Root of a settings-store key: the user's store or the machine-wide one.
enum class RegRoot { CurrentUser, LocalMachine };

/// Folder of the running program file (no trailing separator).
QString AppFolder();
/// The user's private temporary folder on disk (created 0700; empty when it is unsafe
/// or cannot be created).
QString TempFolder();
/// The cache folder below the temporary folder, created on demand; empty on failure.
QString CacheFolder();
/// This running instance's own subfolder of the cache folder, held by a lock file so
/// other instances leave it alone; created on demand; empty on failure. Every
/// temporary file of the program belongs here.
QString InstanceCacheFolder();
/// The machine-wide data folder ("Common AppData"); see the implementation for Linux.
QString CommonAppDataFolder();
/// The curve preset folder, created on demand; empty on failure.
QString CurveFolder();

/// Removes one trailing separator ('\\' or '/'); an empty string stays empty.
QString StripTrailingBackslash(const QString& path);
/// A fresh GUID text without braces: 36 characters, upper-case hex digits and hyphens.
QString NewGuidName();
/// True when LOGONSERVER is set and names another machine than COMPUTERNAME.
bool IsNetworkLogon();

/// Typed settings store. A missing key or value reads as the type's default; a write
/// that cannot be stored is dropped silently. Key paths use '\\' as separator, as in
/// "Software\\Tarnholt\\FolionixLight\\Scanner".
QString RegReadString(RegRoot root, const QString& key, const QString& value);
int RegReadInteger(RegRoot root, const QString& key, const QString& value);
double RegReadFloat(RegRoot root, const QString& key, const QString& value);
bool RegReadBool(RegRoot root, const QString& key, const QString& value);
bool RegKeyExists(RegRoot root, const QString& key);
void RegWriteString(RegRoot root, const QString& key, const QString& value, const QString& data);
void RegWriteInteger(RegRoot root, const QString& key, const QString& value, int data);
void RegWriteFloat(RegRoot root, const QString& key, const QString& value, double data);
void RegWriteBool(RegRoot root, const QString& key, const QString& value, bool data);

/// Deletes the ordinary files of `folder` (not hidden files, not subfolders, never
/// through a symbolic link); files that cannot be deleted are skipped.
void DeleteFolderFiles(const QString& folder);
/// Appends every subfolder of `folder` (names not starting with '.') at any depth,
/// parents before children; symbolic links are not followed.
void CollectSubfolders(QStringList& list, const QString& folder);
/// Deletes the files of the cache folder and its subfolders, skipping the folders of
/// instances that are still running. Folders are kept.
void ClearCacheFolder();

/// Starts `program` with `arguments` (no shell, no length limit) and waits for its end
/// while the user-interface thread keeps processing its events in 10 ms slices.
/// `extraEnvironment` is added to the caller's environment. Returns the exit code, or
/// -1 when the program cannot be started or crashed.
int RunAndWait(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& extraEnvironment = {});

/// Window placement under "Software\\Tarnholt\\Folionix light\\FormStore\\<name>":
/// the outer bounds in screen coordinates and the window state (0 normal,
/// 1 minimised, 2 maximised). The widget side turns windows into these values.
void SavePlacement(const QString& name, const QRect& bounds, int windowState);
/// The stored bounds, or an empty optional when the key is absent.
std::optional<QRect> LoadPlacement(const QString& name);

} // namespace shell
