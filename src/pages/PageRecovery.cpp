/*
 * Finds, opens, restores and removes the cache folders of ended instances, working from their page
 * journals. Each folder is locked through common::LockEndedInstanceFolder before it is read, and
 * the lock travels inside RecoverableFolder. describe reads a journal to decide whether the folder
 * is worth offering. recoverPages rebuilds Page objects from the journal's records and pixel-file
 * descriptions. removeRecoverableFolder deletes the folder tree and only then releases the lock.
 */
#include "pages/PageRecovery.h"

#include "common/ClientRoutines.h"
#include "common/Error.h"
#include "common/FileSync.h"
#include "pages/internal/JournalFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRecovery, "folionix.pages.recovery")

namespace pages {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("pages::PageRecovery", text);
}

QString journalOf(const QString& folder) {
    return folder + u'/' + common::PageJournalFileName();
}

/// Reads the locked `folder`'s journal into `found`; false when it shows no page.
bool describe(RecoverableFolder& found) {
    // A newer version's journal counts as found, so it is listed and kept. An Ok journal counts
    // only when it holds at least one page. A missing or unreadable journal holds nothing to
    // recover.
    const internal::JournalState state = internal::readJournal(journalOf(found.path));
    found.lastChange = QFileInfo(journalOf(found.path)).lastModified();
    switch (state.status) {
    case internal::JournalState::Status::NewerVersion:
        found.newerVersion = true;
        return true;
    case internal::JournalState::Status::Ok:
        found.pageCount = static_cast<int>(state.pages.size());
        return found.pageCount > 0;
    case internal::JournalState::Status::Missing:
    case internal::JournalState::Status::NotAJournal:
        return false;
    }
    // Reached only by a status value outside the enum's cases.
    return false;
}

} // namespace

std::vector<RecoverableFolder> findRecoverableFolders() {
    std::vector<RecoverableFolder> found;
    // Folders without a journal, and folders whose lock cannot be taken, are skipped. The lock is
    // taken before the journal is read. A locked folder with nothing to recover is removed, which
    // also gives up its lock.
    for (const QString& folder : common::OtherInstanceFolders()) {
        if (!common::HoldsPageJournal(folder)) {
            continue; // the clean-ups take care of it
        }
        std::shared_ptr<QLockFile> lock = common::LockEndedInstanceFolder(folder);
        if (!lock) {
            continue; // its instance runs, or another program recovers it now
        }
        // The candidate holds the shared lock pointer, and moving it into `found` keeps the lock
        // held.
        RecoverableFolder candidate{folder, 0, {}, false, lock};
        if (describe(candidate)) {
            found.push_back(std::move(candidate));
        } else {
            qCInfo(lcRecovery) << "nothing to recover in" << folder << "; removed";
            removeRecoverableFolder(candidate);
        }
    }
    std::sort(found.begin(), found.end(),
              [](const RecoverableFolder& a, const RecoverableFolder& b) {
                  return a.lastChange > b.lastChange;
              });
    return found;
}

std::optional<RecoverableFolder> openRecoverableFolder(const QString& folder, QString* error) {
    QString path = folder;
    // A bare name, one without a slash or a backslash, is taken as a folder inside the cache
    // folder. The path is then made absolute and cleaned.
    if (!path.contains(u'/') && !path.contains(u'\\')) {
        path = common::CacheFolder() + u'/' + path;
    }
    path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The lambda writes the error only when a pointer was given, and it always yields nullopt.
    const auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return std::nullopt;
    };
    std::shared_ptr<QLockFile> lock = common::LockEndedInstanceFolder(path);
    if (!lock) {
        return fail(tr("%1 ist kein Ordner einer beendeten Folionix-Sitzung.").arg(path));
    }
    RecoverableFolder found{path, 0, {}, false, lock};
    // Unlike findRecoverableFolders, this leaves a folder with nothing to recover in place.
    if (!common::HoldsPageJournal(path) || !describe(found)) {
        return fail(tr("In %1 sind keine Seiten wiederherzustellen.").arg(path));
    }
    return found;
}

PageSequence recoverPages(const RecoverableFolder& folder, const QString& linkInto) {
    // The journal is read again here. Any status other than Ok, a newer version's included, gives
    // an empty sequence.
    const internal::JournalState state = internal::readJournal(journalOf(folder.path));
    if (state.status != internal::JournalState::Status::Ok) {
        return {};
    }
    PageSequence pages;
    pages.reserve(state.pages.size());
    for (const internal::JournaledPage& journaled : state.pages) {
        PixelFile pixels = journaled.pixels;
        bool owns = false;
        // With linkInto, each existing file gets a new name, page-<13 characters>.zst, in
        // linkInto, and the page owns it. Otherwise the page reads the file at its old path with
        // owns false. A missing file is only logged, and the page is still built.
        if (!linkInto.isEmpty() && !pixels.path.isEmpty() && QFileInfo::exists(pixels.path)) {
            const QString target = linkInto + QStringLiteral("/page-") +
                                   common::NewGuidName().left(13) + QStringLiteral(".zst");
            if (!common::LinkOrCopyFile(pixels.path, target)) {
                // Throwing here discards the pages already built along with the local vector.
                throw common::Error("cannot link or copy a recovered page file", pixels.path);
            }
            pixels.path = target;
            owns = true;
        } else if (!pixels.path.isEmpty() && !QFileInfo::exists(pixels.path)) {
            qCWarning(lcRecovery) << "page file missing:" << pixels.path;
        }
        auto page = std::make_shared<Page>(pixels, owns, journaled.record.params,
                                           journaled.record.sourcePath);
        page->setLabel(journaled.record.label);
        if (journaled.record.saved) {
            page->markSaved();
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

void removeRecoverableFolder(RecoverableFolder& folder) {
    // The folder tree goes first and the lock after, so no other program can take the folder while
    // it is being deleted. An empty path only releases the lock.
    if (!folder.path.isEmpty()) {
        common::RemoveFolderTree(folder.path);
    }
    if (folder.lock) {
        folder.lock->unlock();
        folder.lock.reset();
    }
}

} // namespace pages
