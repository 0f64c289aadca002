#pragma once

#include <QString>

namespace update {

/// Where a downloaded setup program lives until it runs: a fresh folder per download
/// with an unpredictable name ("update-" and six random characters, mode 0700) in the
/// user's private temporary folder (common::TempFolder()), not in the instance cache
/// folder, which is emptied when the window closes while the setup still runs.

/// Makes a fresh update folder; empty when the temporary folder is unusable or the
/// folder cannot be made.
QString makeUpdateFolder();

/// Removes every update folder of ours with its contents (a symbolic link of that name
/// is removed, never followed). Called at start and before a new download.
void removeUpdateFolders();

/// The file name to store a setup under, from the `FileName` the server sent: only
/// its last path component ('/' and '\\' both separate). Empty, meaning no download,
/// when that is empty, ".", "..", starts with '.' or holds a control character.
QString setupFileName(const QString& fromServer);

} // namespace update
