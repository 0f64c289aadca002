/*
 * Manages the folders that hold downloaded setup programs. makeUpdateFolder creates one below the
 * private temporary folder through QTemporaryDir and keeps it. removeUpdateFolders deletes every
 * entry whose name fits the same pattern. setupFileName reduces the server's file name to a plain
 * last component.
 */
#include "update/UpdateFolder.h"

#include "common/ClientRoutines.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

namespace update {

namespace {

const QString kFolderPrefix = QStringLiteral("update-");
constexpr int kRandomLength = 6; // QTemporaryDir's XXXXXX

} // namespace

QString makeUpdateFolder() {
    const QString temp = common::TempFolder();
    if (temp.isEmpty()) {
        return {};
    }
    // QTemporaryDir replaces the six X's with random characters, so the name fits the six-'?'
    // pattern that removeUpdateFolders lists.
    QTemporaryDir folder(temp + u'/' + kFolderPrefix + QString(kRandomLength, u'X'));
    if (!folder.isValid()) {
        return {};
    }
    // The setup runs on after the program has ended; the folder goes at the next
    // start or before the next download (removeUpdateFolders).
    folder.setAutoRemove(false);
    return folder.path();
}

void removeUpdateFolders() {
    const QString temp = common::TempFolder();
    if (temp.isEmpty()) {
        return;
    }
    const QDir dir(temp);
    // Files and hidden or system entries are listed too, so anything else holding a matching name
    // is removed as well.
    const QStringList names = dir.entryList({kFolderPrefix + QString(kRandomLength, u'?')},
                                            QDir::Dirs | QDir::Files | QDir::System | QDir::Hidden |
                                                QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const QFileInfo info(path);
        // A link is removed as a file, so removeRecursively never runs through it into another
        // folder.
        if (info.isSymLink() || !info.isDir()) {
            QFile::remove(path);
        } else {
            QDir(path).removeRecursively();
        }
    }
}

QString setupFileName(const QString& fromServer) {
    // Without any separator both searches give -1, so cut + 1 is 0 and the whole string stays. For
    // example, "a/b\setup.exe" gives "setup.exe".
    const qsizetype cut = std::max(fromServer.lastIndexOf(u'/'), fromServer.lastIndexOf(u'\\'));
    const QString name = fromServer.mid(cut + 1).trimmed();
    const bool control = std::any_of(name.begin(), name.end(),
                                     [](QChar c) { return c.category() == QChar::Other_Control; });
    if (name.isEmpty() || name.startsWith(u'.') || control) {
        return {};
    }
    return name;
}

} // namespace update
