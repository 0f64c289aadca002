#pragma once

#include "pages/Page.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLockFile;

namespace pages {

/// The pages an ended instance left in its cache folder (after a crash, a kill or a
/// power cut): its page journal (PageJournal.h) and pixel files.
struct RecoverableFolder {
    QString path;
    /// Pages of the list as of the journal's last whole record.
    int pageCount = 0;
    /// When the journal was last written.
    QDateTime lastChange;
    /// Written by a newer program: not read, and kept for that program.
    bool newerVersion = false;
    /// The folder's lock, held while this (or a copy) lives: no clean-up and no other
    /// recovery touches the folder meanwhile.
    std::shared_ptr<QLockFile> lock;
};

/// The folders of ended instances that hold a page journal with pages, newest first,
/// each with its lock taken (folders another program holds now are left out). Ended
/// folders whose journal shows no page hold nothing to recover and are removed on the
/// way. Runs on any one thread.
std::vector<RecoverableFolder> findRecoverableFolders();

/// The ended instance folder `folder` (a full path, or the name of an instance folder
/// of the cache folder) locked and read; no value, with the reason in `error`
/// (German), when it is no such folder, its instance still runs or it holds no journal.
std::optional<RecoverableFolder> openRecoverableFolder(const QString& folder, QString* error);

/// The pages of `folder` as the journal left them: in order, with their labels,
/// parameter records and saved marks, pixels read when first asked for. With
/// `linkInto` (this instance's cache folder) the pixel files get a name there (a hard
/// link, else a copy) and belong to the pages, so the old folder can go; without it the
/// pages read the files where they are and never delete them. A page whose file is
/// missing or damaged comes back with an image that cannot be read. Throws
/// `common::Error` when a file cannot be linked or copied (a full disk). Empty for a
/// newer version's journal.
PageSequence recoverPages(const RecoverableFolder& folder, const QString& linkInto = {});

/// Removes the folder with everything in it ("Verwerfen", or its pages recovered) and
/// gives up its lock.
void removeRecoverableFolder(RecoverableFolder& folder);

} // namespace pages
