#pragma once

// Durability of files: what survives a crash of the machine, not only of the program.
// Data handed to the system with a plain write survives the end of the program (a kill
// included); these calls make it survive a power cut too. Platform calls live here
// only.

#include <QString>

class QFileDevice;

namespace common {

/// Makes the data written so far to the open `file` durable on its storage (fsync).
/// Returns false when the system reports a failure.
bool SyncFileData(QFileDevice& file);
/// The same for the file at `path`, opened for the call.
bool SyncFileData(const QString& path);
/// Makes the entries of `folder` durable (a file created, renamed or removed in it).
/// Does nothing where the system has no such step.
bool SyncFolder(const QString& folder);
/// Renames `from` to `to`, replacing `to` in one step when it exists (a reader sees the
/// old file or the new one, never neither). False on failure.
bool ReplaceFile(const QString& from, const QString& to);
/// Gives the file `from` a second name `to` (a hard link) where the file system allows
/// it, else copies it; the data is not read when a link works. `to` must not exist.
/// Returns false on failure, and then `to` does not exist.
bool LinkOrCopyFile(const QString& from, const QString& to);

} // namespace common
