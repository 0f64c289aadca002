/*
 * Wraps the platform calls that push file data and folder entries to storage: fsync on Unix,
 * _commit on Windows, and nothing on other systems. ReplaceFile renames over an existing file in
 * one step, and LinkOrCopyFile tries a hard link before falling back to a byte copy.
 */
#include "common/FileSync.h"

#include <QFile>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#endif

namespace common {

bool SyncFileData(QFileDevice& file) {
    // Qt's own write buffer must reach the system first, because syncing the descriptor alone
    // would miss data still held inside QFileDevice.
    if (!file.isOpen() || !file.flush()) {
        return false;
    }
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#elif defined(Q_OS_WIN)
    return ::_commit(file.handle()) == 0;
#else
    return true;
#endif
}

bool SyncFileData(const QString& path) {
    QFile file(path);
    // fsync flushes the file's data whatever the descriptor was opened for.
    return file.open(QIODevice::ReadOnly) && SyncFileData(file);
}

bool SyncFolder(const QString& folder) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return false;
    }
    // The descriptor is closed whether or not fsync worked, and the result reported is fsync's.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
#else
    (void)folder; // NTFS journals its folder entries itself
    return true;
#endif
}

bool ReplaceFile(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    return ::MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                         reinterpret_cast<const wchar_t*>(to.utf16()),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

bool LinkOrCopyFile(const QString& from, const QString& to) {
#ifdef Q_OS_UNIX
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
        return true;
    }
#elif defined(Q_OS_WIN)
    if (::CreateHardLinkW(reinterpret_cast<const wchar_t*>(to.utf16()),
                          reinterpret_cast<const wchar_t*>(from.utf16()), nullptr)) {
        return true;
    }
#endif
    // Another file system, or one without links: the data is copied.
    if (QFile::copy(from, to)) {
        return true;
    }
    // Removing `to` makes a false result mean that `to` does not exist, as the declaration
    // promises.
    QFile::remove(to);
    return false;
}

} // namespace common
