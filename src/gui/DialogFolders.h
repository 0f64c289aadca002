#pragma once

#include "common/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace gui {

/// Where a file dialog starts: the folder it remembers (`remembered`), or the user's
/// documents folder the first time and when that folder is gone.
inline QString dialogStartFolder(const common::settings::Value<QString>& remembered) {
    const QString folder = remembered.read();
    if (!folder.isEmpty() && QDir(folder).exists()) {
        return folder;
    }
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

/// Remembers the folder of `chosenFile` for the next start of the same dialog.
inline void rememberDialogFolder(const common::settings::Value<QString>& remembered,
                                 const QString& chosenFile) {
    if (!chosenFile.isEmpty()) {
        remembered.write(QFileInfo(chosenFile).absolutePath());
    }
}

} // namespace gui
