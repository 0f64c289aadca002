#pragma once

#include <QString>
#include <QTemporaryFile>

namespace common {

/// A new file written under a temporary name in the destination's folder, which
/// replaces the destination only on `commit`. Until then an existing destination stays
/// as it was; without a commit the temporary file is removed. The device is open for
/// reading and writing. Errors throw `common::Error` with the destination as path and,
/// where the system gave one, its error number as code.
class ReplacingFile {
public:
    explicit ReplacingFile(const QString& destination);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    QIODevice& device() { return m_file; }

    /// Completes the file and renames it over the destination (atomically where the
    /// file system allows). The destination keeps its permissions when it existed.
    void commit();

private:
    QString m_destination;
    QTemporaryFile m_file;
    bool m_committed = false;
};

} // namespace common
