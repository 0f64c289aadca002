#pragma once

#include "common/TaskRunner.h"

#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QLockFile;
class QSettings;

namespace common {

/// Root of a settings-store key: the user's store or the machine-wide one.
enum class RegRoot { CurrentUser, LocalMachine };

// ---- Folders ----------------------------------------------------------------------
// Every folder routine returns its path without a trailing separator. On Linux the
// temporary folder is private to the user: a folder on disk (pages are spilled there,
// so not a memory file system), created with mode 0700. A folder of ours that is a
// symbolic link or belongs to another user is refused, and the routine returns an
// empty path, as it does for a folder that cannot be created.

/// Folder of the running program file.
QString AppFolder();
/// The user's private temporary folder, created on demand; empty when unsafe or when
/// it cannot be created.
QString TempFolder();
/// The cache folder "FolionixCache" below the temporary folder, created on demand;
/// empty on failure.
QString CacheFolder();
/// This running instance's own subfolder of the cache folder, held by a lock file so
/// that other instances leave it alone; created on demand (the lock is taken before
/// the folder exists, so no clean-up can take it for an ended instance's); empty on
/// failure. Making a new folder also removes the folders of ended instances
/// (`RemoveEndedInstanceFolders`). Every temporary file of the program belongs here
/// (use QTemporaryFile or NewGuidName for the names). Thread-safe, as are the other
/// instance-folder routines.
QString InstanceCacheFolder();
/// Gives up this instance's subfolder at program end: removes it when it is empty
/// and releases its lock.
void ReleaseInstanceCacheFolder();
/// Removes this instance's subfolder with everything in it and releases its lock (the
/// end of a command-line run). The next `InstanceCacheFolder` makes a new one.
void RemoveInstanceCacheFolder();
/// The machine-wide data folder: "Common AppData" from the machine-wide store when
/// present, otherwise the user's data folder (so the curve folder is writable).
QString CommonAppDataFolder();
/// The curve preset folder "Folionix light/Curve" of the data folder, created on
/// demand; empty on failure.
QString CurveFolder();

/// Removes one trailing separator ('\\' or '/'); an empty string stays empty.
QString StripTrailingBackslash(const QString& path);
/// A fresh GUID text without braces: 36 characters, upper-case hex digits and hyphens.
QString NewGuidName();
/// True when LOGONSERVER is set and, without its leading backslashes, names another
/// machine than COMPUTERNAME (compared in lower case).
bool IsNetworkLogon();

// ---- Settings store ---------------------------------------------------------------
// Key paths use '\\' as separator, as in "Software\\Tarnholt\\FolionixLight\\Scanner",
// and are used exactly as written (their spellings differ on purpose). A missing key
// or value reads as the type's default (empty, 0, 0.0, false); a write that cannot be
// stored is dropped silently.

/// One opened key of the settings store, for reading or writing several values at
/// once. Reads never create the key.
class RegKey {
public:
    RegKey(RegRoot root, const QString& key);
    ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    bool exists() const;
    bool hasValue(const QString& value) const;
    QString readString(const QString& value) const;
    int readInteger(const QString& value) const;
    double readFloat(const QString& value) const;
    bool readBool(const QString& value) const;
    QStringList readStringList(const QString& value) const;

    void writeString(const QString& value, const QString& data);
    void writeInteger(const QString& value, int data);
    void writeFloat(const QString& value, double data);
    void writeBool(const QString& value, bool data);
    void writeStringList(const QString& value, const QStringList& data);

private:
    QVariant read(const QString& value) const;
    void write(const QString& value, const QVariant& data);

    std::unique_ptr<QSettings> m_store;
    QString m_group;
};

QString RegReadString(RegRoot root, const QString& key, const QString& value);
int RegReadInteger(RegRoot root, const QString& key, const QString& value);
double RegReadFloat(RegRoot root, const QString& key, const QString& value);
bool RegReadBool(RegRoot root, const QString& key, const QString& value);
bool RegKeyExists(RegRoot root, const QString& key);
void RegWriteString(RegRoot root, const QString& key, const QString& value, const QString& data);
void RegWriteInteger(RegRoot root, const QString& key, const QString& value, int data);
void RegWriteFloat(RegRoot root, const QString& key, const QString& value, double data);
void RegWriteBool(RegRoot root, const QString& key, const QString& value, bool data);

/// Position of the remembered scanner ("LastScanner") in `currentScannerList`,
/// compared without regard to case; 0 (the list's placeholder) when it is not there.
int GetLastScanner(const QStringList& currentScannerList);
/// Remembers `scannerName` as "LastScanner".
void SetLastScanner(const QString& scannerName);

// ---- Cache clean-up ---------------------------------------------------------------

/// Deletes the ordinary files of `folder` (not hidden files, not subfolders, never
/// through a symbolic link); files that cannot be deleted are skipped.
void DeleteFolderFiles(const QString& folder);
/// Appends every subfolder of `folder` (names not starting with '.') at any depth,
/// parents before children; symbolic links are not followed.
void CollectSubfolders(QStringList& list, const QString& folder);
/// The one rule for the folders of instances that have ended (their lock can be
/// taken): true keeps the folder with its files. Every clean-up asks it. An ended
/// instance's folder is kept while it holds a page journal (`HoldsPageJournal`: the
/// pages a crash, a kill or a power cut left, to be recovered).
bool SpareEndedInstanceFolder(const QString& folder);
/// Removes the folders of instances that have ended, with everything in them, except
/// those `SpareEndedInstanceFolder` keeps, and their left-over locks. The folders of
/// running instances and this instance's own stay. Every program calls it when it
/// starts (and `InstanceCacheFolder` does whenever it makes a new folder).
void RemoveEndedInstanceFolders();
/// Deletes the files of the cache folder and its subfolders (this instance's folder
/// included), skipping the folders of other instances that are still running; the
/// folders of instances that have ended go as `RemoveEndedInstanceFolders` says.
/// Other folders are kept. A missing cache folder stays missing.
void ClearCacheFolder();

// ---- Instance folders and page journals --------------------------------------------
// An instance keeps its page list durable in a journal in its folder
// (pages/PageJournal.h) while the list holds pages; the journal goes when the list is
// emptied and at every normal end. An ended instance's folder with a journal is what a
// crash, a kill or a power cut left behind: only a recovery or its "Verwerfen" removes it.

/// The journal's file name in an instance folder.
QString PageJournalFileName();
/// True when `folder` holds a page journal.
bool HoldsPageJournal(const QString& folder);
/// The instance folders of the cache folder other than this instance's own, of running
/// and of ended instances, sorted by name.
QStringList OtherInstanceFolders();
/// Takes the lock of the instance folder `folder` when its instance has ended; null
/// while the instance runs, for this instance's own folder and for a folder that is no
/// instance folder of the cache folder. While the lock is held no clean-up and no other
/// recovery touches the folder.
std::unique_ptr<QLockFile> LockEndedInstanceFolder(const QString& folder);
/// Removes `folder` with everything in it (links inside go as links, never their
/// targets).
void RemoveFolderTree(const QString& folder);

// ---- Processes --------------------------------------------------------------------

/// Starts `program` with `arguments` (no shell, no length limit) and waits for its end
/// on a worker thread while the calling thread keeps processing its events (the task
/// runner's blocking wait). `extraEnvironment` is added to the caller's environment.
/// A stop request or the time limit of `control` ends the program (terminate, then
/// kill after a grace time). Returns the exit code, or -1 when the program cannot be
/// started, did not end normally (crashed) or was stopped.
int RunAndWait(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& extraEnvironment = {},
               const BlockingOptions& control = {});

// ---- Window placements ------------------------------------------------------------

/// Window placement under "Software\\Tarnholt\\Folionix light\\FormStore\\<name>":
/// the outer bounds in screen coordinates as Left, Top, Right, Bottom and the window
/// state (0 normal, 1 minimised, 2 maximised). The widget side turns windows into
/// these values.
void SavePlacement(const QString& name, const QRect& bounds, int windowState);
/// The stored outer bounds, or an empty optional when the key or one of the four
/// bound values is absent.
std::optional<QRect> LoadPlacement(const QString& name);

} // namespace common
