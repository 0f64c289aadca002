#pragma once

#include "common/Error.h"

#include <QString>
#include <QTemporaryFile>

namespace common {

/// Why a path cannot take a new file, found before any work is done for it.
enum class DestinationIssue {
    None,              ///< a new name in a writable folder, or a regular file the user may write
    NotUtf8,           ///< the name came with bytes that are not UTF-8 (they show as U+FFFD)
    Folder,            ///< an existing folder
    Device,            ///< a character or block device (/dev/null, a disk)
    Fifo,              ///< a named pipe
    Socket,            ///< a local socket
    OtherKind,         ///< anything else that is not a regular file
    WriteProtected,    ///< a regular file the user may not write (see checkDestination)
    NoFolder,          ///< the folder it would go in does not exist
    FolderNotWritable, ///< the folder does not let the user create the file
};

/// Whether `path` may be written by replacing it with a new regular file. An existing
/// destination that is not a regular file is refused: replacing a device node, a pipe
/// or a socket by a file would destroy it. A regular file counts as write-protected when
/// the user may not write it (`access(W_OK)`); for the superuser, whom the system lets
/// write anything, also when none of its write permission bits is set, so that a file
/// made read-only stays so. Symbolic links are followed. Never throws.
DestinationIssue checkDestination(const QString& path);

/// A destination refused by `checkDestination`.
class DestinationError : public Error {
public:
    DestinationError(DestinationIssue issue, const QString& path);
    DestinationIssue issue() const { return m_issue; }

private:
    DestinationIssue m_issue;
};

/// Throws `DestinationError` when `checkDestination` finds an issue.
void requireDestination(const QString& path);

/// A new file written under a temporary name in the destination's folder, which
/// replaces the destination only on `commit`. Until then an existing destination stays
/// as it was; without a commit the temporary file is removed. The device is open for
/// reading and writing. The destination is checked first (`requireDestination`), and
/// again right before it is replaced. Errors throw `common::Error` with the destination
/// as path and, where the system gave one, its error number as code.
class ReplacingFile {
public:
    explicit ReplacingFile(const QString& destination);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    QIODevice& device() { return m_file; }

    /// The system's error number of the last write to `device()` that failed (a full
    /// disk: ENOSPC), or 0. Writers that throw their own error on a failed write add it
    /// as the error's code.
    int systemError() const { return m_file.systemError; }

    /// Completes the file and renames it over the destination (atomically where the
    /// file system allows). The destination keeps its permissions when it existed.
    void commit();

private:
    /// Notes the error number of a failed write, which QFileDevice keeps only as text.
    class File : public QTemporaryFile {
    public:
        int systemError = 0;

    protected:
        qint64 writeData(const char* data, qint64 length) override;
    };

    QString m_destination;
    File m_file;
    bool m_committed = false;
};

} // namespace common
