/*
 * Checks whether a path can take a new regular file, and writes such a file without ever leaving
 * the destination half written. ReplacingFile creates a hidden temporary file beside the resolved
 * destination and lets the caller write through device(). On commit it flushes and syncs the file,
 * checks the destination again, copies its permissions and renames the temporary file over it. On
 * Unix, checkDestination classifies the target with stat and access; elsewhere it uses QFileInfo.
 * Without a commit, the destructor deletes the temporary file.
 */
#include "common/ReplacingFile.h"

#include "common/Error.h"

#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace common {

namespace {

// std::filesystem needs the platform's native form of the name: wide characters on Windows, and
// elsewhere the bytes that QFile::encodeName gives.
std::filesystem::path nativePath(const QString& name) {
#ifdef Q_OS_WIN
    return std::filesystem::path(name.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}

/// The destination's name shortened for the temporary name, so that a destination name
/// close to the file system's limit (255 bytes) does not fail for the temporary file's
/// longer name alone.
QString temporaryBase(QString name) {
    constexpr qsizetype kMaxBaseBytes = 200;
    // The limit is measured in encoded bytes, not characters. For example, a 250-byte name is cut
    // to 200 bytes, and "." + name + ".XXXXXX" then takes 208 bytes.
    while (QFile::encodeName(name).size() > kMaxBaseBytes) {
        // A low surrogate at the end is the second half of a character stored as two UTF-16 units,
        // so both units are chopped and no half character remains.
        name.chop(name.size() > 1 && name.back().isLowSurrogate() ? 2 : 1);
    }
    return name;
}

const char* issueText(DestinationIssue issue) {
    switch (issue) {
    case DestinationIssue::None:
        break;
    case DestinationIssue::NotUtf8:
        return "the file name is not valid UTF-8";
    case DestinationIssue::Folder:
        return "the destination is a folder";
    case DestinationIssue::Device:
        return "the destination is a device";
    case DestinationIssue::Fifo:
        return "the destination is a named pipe";
    case DestinationIssue::Socket:
        return "the destination is a socket";
    case DestinationIssue::OtherKind:
        return "the destination is not a regular file";
    case DestinationIssue::WriteProtected:
        return "the destination is write-protected";
    case DestinationIssue::NoFolder:
        return "the destination's folder does not exist";
    case DestinationIssue::FolderNotWritable:
        return "the destination's folder is not writable";
    }
    // Reached only for None.
    return "the destination can be written";
}

#ifdef Q_OS_UNIX
DestinationIssue kindIssue(mode_t mode) {
    if (S_ISDIR(mode)) {
        return DestinationIssue::Folder;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return DestinationIssue::Device;
    }
    if (S_ISFIFO(mode)) {
        return DestinationIssue::Fifo;
    }
    if (S_ISSOCK(mode)) {
        return DestinationIssue::Socket;
    }
    return S_ISREG(mode) ? DestinationIssue::None : DestinationIssue::OtherKind;
}

DestinationIssue folderIssue(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return DestinationIssue::NoFolder;
    }
    // Creating a file in a folder needs both write and search permission on the folder.
    return ::access(name.constData(), W_OK | X_OK) == 0 ? DestinationIssue::None
                                                        : DestinationIssue::FolderNotWritable;
}
#endif

/// The file a destination names: a symbolic link's target, so that saving over a link
/// updates the file it points to and the link stays.
QString resolvedDestination(const QString& destination) {
    const QFileInfo info(destination);
    // A dangling link fails exists(), so its own path is kept; the rename then replaces the link
    // itself.
    return info.isSymLink() && info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

} // namespace

DestinationIssue checkDestination(const QString& path) {
    // Qt 6 decodes a name's bytes as UTF-8 and puts U+FFFD for what it cannot: such a
    // name would name another file than the one meant.
    if (path.contains(QChar::ReplacementCharacter)) {
        return DestinationIssue::NotUtf8;
    }
    // Made absolute so that a relative name still yields a real parent folder for the folder
    // checks.
    const QFileInfo info(QFileInfo(path).absoluteFilePath());
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        // Anything but a missing file (a name too long, a loop of links) is left to the
        // creation of the file, which reports the system's reason.
        return errno == ENOENT ? folderIssue(info.absolutePath()) : DestinationIssue::None;
    }
    if (const DestinationIssue kind = kindIssue(status.st_mode); kind != DestinationIssue::None) {
        return kind;
    }
    const bool anyWriteBit = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (::access(name.constData(), W_OK) != 0 || (::geteuid() == 0 && !anyWriteBit)) {
        return DestinationIssue::WriteProtected;
    }
    // An existing writable file still needs a writable folder, because it is replaced by renaming
    // a new file created in that folder.
    return folderIssue(info.absolutePath());
#else
    if (info.exists()) {
        if (info.isDir()) {
            return DestinationIssue::Folder;
        }
        if (!info.isFile()) {
            return DestinationIssue::OtherKind;
        }
        if (!info.isWritable()) {
            return DestinationIssue::WriteProtected;
        }
    }
    return QFileInfo(info.absolutePath()).isDir() ? DestinationIssue::None
                                                  : DestinationIssue::NoFolder;
#endif
}

DestinationError::DestinationError(DestinationIssue issue, const QString& path)
    : Error(issueText(issue), path), m_issue(issue) {}

void requireDestination(const QString& path) {
    if (const DestinationIssue issue = checkDestination(path); issue != DestinationIssue::None) {
        throw DestinationError(issue, path);
    }
}

qint64 ReplacingFile::File::writeData(const char* data, qint64 length) {
    // errno is cleared so that a value left over from an earlier call is not taken for this
    // write's failure.
    errno = 0;
    const qint64 written = QTemporaryFile::writeData(data, length);
    // Only a short write with errno set is noted, so a failure that comes without a system number
    // leaves the last noted number as it was.
    if (written < length && errno != 0) {
        systemError = errno;
    }
    return written;
}

ReplacingFile::ReplacingFile(const QString& destination)
    : m_destination(resolvedDestination(destination)) {
    requireDestination(destination);
    const QFileInfo info(m_destination);
    // The leading '.' hides the temporary file. Keeping it in the destination's folder makes the
    // final rename stay within one file system.
    m_file.setFileTemplate(info.absolutePath() + QStringLiteral("/.") +
                           temporaryBase(info.fileName()) + QStringLiteral(".XXXXXX"));
    // Removal is left to the destructor, which skips it once the rename has happened.
    m_file.setAutoRemove(false);
    errno = 0;
    if (!m_file.open()) {
        throw common::Error("cannot create the file: " + m_file.errorString().toStdString(),
                            m_destination, -1, -1, errno);
    }
}

ReplacingFile::~ReplacingFile() {
    if (!m_committed) {
        m_file.close();
        QFile::remove(m_file.fileName());
    }
}

void ReplacingFile::commit() {
    errno = 0;
    // The data is synced before the rename, so the destination's name is not switched to data that
    // has not yet reached storage.
    bool ok = m_file.flush();
#ifdef Q_OS_UNIX
    ok = ok && ::fsync(m_file.handle()) == 0;
#endif
    if (!ok) {
        // An errno from flush or fsync is preferred; otherwise the number that File noted at an
        // earlier failed write is used.
        const int code = errno != 0 ? errno : m_file.systemError;
        throw common::Error("cannot write the file: " + m_file.errorString().toStdString(),
                            m_destination, -1, -1, code);
    }
    m_file.close();
    // The destination may have changed kind while the file was written.
    requireDestination(m_destination);
    const QFileInfo existing(m_destination);
    // A new destination gets mode 0644: the owner may read and write, group and others may only
    // read.
    m_file.setPermissions(existing.exists()
                              ? existing.permissions()
                              : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                    QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
    std::error_code error;
    std::filesystem::rename(nativePath(m_file.fileName()), nativePath(m_destination), error);
    if (error) {
        throw common::Error("cannot replace the file: " + error.message(), m_destination, -1, -1,
                            error.value());
    }
    // Set only after the rename, so any throw above lets the destructor delete the temporary file.
    m_committed = true;
}

} // namespace common
