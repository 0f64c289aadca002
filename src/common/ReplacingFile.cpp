#include "common/ReplacingFile.h"

#include "common/Error.h"

#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace common {

namespace {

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
    while (QFile::encodeName(name).size() > kMaxBaseBytes) {
        name.chop(name.size() > 1 && name.back().isLowSurrogate() ? 2 : 1);
    }
    return name;
}

} // namespace

ReplacingFile::ReplacingFile(const QString& destination)
    : m_destination(QFileInfo(destination).absoluteFilePath()) {
    const QFileInfo info(m_destination);
    m_file.setFileTemplate(info.absolutePath() + QStringLiteral("/.") +
                           temporaryBase(info.fileName()) + QStringLiteral(".XXXXXX"));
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
    bool ok = m_file.flush();
#ifdef Q_OS_UNIX
    ok = ok && ::fsync(m_file.handle()) == 0;
#endif
    if (!ok) {
        throw common::Error("cannot write the file: " + m_file.errorString().toStdString(),
                            m_destination, -1, -1, errno);
    }
    m_file.close();
    const QFileInfo existing(m_destination);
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
    m_committed = true;
}

} // namespace common
