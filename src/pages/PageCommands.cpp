/*
 * Carries out the page-list commands that ask the user or take time: deleting the selected or all
 * pages after a yes/no question, turning the selected pages, and loading files through a
 * FileLoadJob. The question, the repaint callback and the loading all let events run. So each
 * command works on the pages it captured beforehand, and looks their rows up again when it needs
 * them. LoadFilesCommand creates one job per start and sorts the job's per-file outcomes into
 * three lists. It reports them in jobFinished, which also drops the job so isRunning turns false.
 */
#include "pages/PageCommands.h"

#include "common/UiServices.h"
#include "pages/FileFormatRegistry.h"
#include "pages/PageList.h"
#include "pages/PageRotation.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <utility>

namespace pages {

namespace {

/// Removes those of `pages` that are still in the list, wherever they are now.
void removeStillListed(PageList& list, const PageSequence& pages) {
    // Rows are looked up now, because rows captured earlier may have shifted. Pages that are gone
    // (rowOf below zero) are skipped.
    QList<int> rows;
    for (const PageRef& page : pages) {
        const int row = list.rowOf(page.get());
        if (row >= 0) {
            rows << row;
        }
    }
    list.removePages(rows);
}

} // namespace

void deleteSelectedPages(common::UiServices& ui, PageList& list) {
    // Without a current row, no question is asked.
    if (list.currentRow() < 0) {
        return;
    }
    // The question runs an event loop: pages may arrive or move while it is open.
    const PageSequence selected = list.sequence(true);
    if (ui.askYesNo(QCoreApplication::translate(
            "pages::PageCommands", "Möchten Sie die ausgewählten Bilder wirklich löschen?"))) {
        removeStillListed(list, selected);
    }
}

void deleteAllPages(common::UiServices& ui, PageList& list) {
    const PageSequence asked = list.pages();
    if (ui.askYesNo(QCoreApplication::translate("pages::PageCommands",
                                                "Möchten Sie alle Bilder wirklich löschen?"))) {
        // Only the counts are compared. Equal counts are taken to mean the list still holds the
        // asked pages, so it is cleared in one call. Otherwise only the asked pages that are still
        // present are removed.
        if (asked.size() == list.pages().size()) {
            list.clear(); // nothing came meanwhile
        } else {
            removeStillListed(list, asked);
        }
    }
}

bool rotateSelectedPages(PageList& list, int angle, const std::function<void()>& afterPage,
                         PageSequence* turned) {
    if (list.currentRow() < 0) {
        return true;
    }
    // Brings the angle to a non-negative remainder. For example, -90 gives (-90+360)%180 = 90, 270
    // gives 90, and 180 gives 0. So only quarter turns swap the resolutions.
    const bool quarter = ((angle % 360) + 360) % 180 == 90;
    // Pages, not rows: the window may handle events between pages.
    const PageSequence selected = list.sequence(true);
    for (const PageRef& page : selected) {
        const QImage image = rotatePageImage(page->image(), angle);
        // Stops at the first page that cannot be turned. Earlier pages keep their new image and
        // are already in `turned`.
        if (image.isNull()) {
            return false;
        }
        page->setImage(image);
        if (quarter) {
            std::swap(page->params().DpiX, page->params().DpiY);
        }
        if (turned) {
            turned->push_back(page);
        }
        // The row is looked up for each page, since afterPage may have let the list move pages.
        list.imageChanged(list.rowOf(page.get()));
        if (afterPage) {
            afterPage();
        }
    }
    return true;
}

LoadFilesCommand::LoadFilesCommand(common::UiServices& ui, PageList& list, QObject* parent)
    : QObject(parent), m_ui(ui), m_list(list) {}

LoadFilesCommand::~LoadFilesCommand() = default;

bool LoadFilesCommand::start(const QStringList& files) {
    if (isRunning() || files.isEmpty()) {
        return false;
    }
    m_failed.clear();
    m_damaged.clear();
    m_messages.clear();
    // The job is a Qt child of the command. m_job being non-null is what isRunning reports.
    m_job = new FileLoadJob(this);
    connect(m_job, &FileLoadJob::pagesLoaded, this, &LoadFilesCommand::pagesLoaded);
    connect(m_job, &FileLoadJob::fileLoaded, this, &LoadFilesCommand::fileLoaded);
    // The description of the damage is dropped; only the file name reaches the status note.
    connect(m_job, &FileLoadJob::fileDamaged, this, [this](const QString& path, const QString&) {
        m_damaged << QFileInfo(path).fileName();
    });
    connect(m_job, &FileLoadJob::finished, this, &LoadFilesCommand::jobFinished);
    m_job->start(files);
    return true;
}

void LoadFilesCommand::cancel() {
    if (m_job) {
        m_job->cancel();
    }
}

void LoadFilesCommand::pagesLoaded(const QString& path, const PageSequence& pages) {
    // New pages go to the end, whatever page is current.
    m_list.appendLabelledPages(pages);
    emit fileOpened(path);
}

void LoadFilesCommand::fileLoaded(const QString& path, const QString& error) {
    emit fileOpened(path);
    if (error.isEmpty()) {
        return;
    }
    // A plug-in's error is its message for the user (a protected or damaged PDF, pages
    // left out); the loader's own are technical and only the file is named.
    if (fileFormatForName(path).has_value()) {
        m_messages << error;
    } else {
        m_failed << QFileInfo(path).fileName();
    }
}

void LoadFilesCommand::jobFinished() {
    // deleteLater rather than delete, because this slot runs from the job's own finished signal.
    m_job->deleteLater();
    m_job = nullptr;
    if (!m_list.isEmpty()) {
        // Selects the last row, even when no file added a page.
        m_list.selectRows({m_list.count() - 1});
    }
    // Damaged files are mentioned only when no file failed outright.
    if (!m_damaged.isEmpty() && m_failed.isEmpty()) {
        m_ui.showStatus(
            QCoreApplication::translate("pages::PageCommands",
                                        "Beschädigt oder unvollständig, geladen so weit lesbar: %1")
                .arg(m_damaged.join(QStringLiteral(", "))));
    }
    if (m_failed.size() == 1) {
        m_ui.showStatus(QCoreApplication::translate("pages::PageCommands",
                                                    "Die Datei \"%1\" konnte nicht gelesen werden.")
                            .arg(m_failed.first()));
    } else if (m_failed.size() > 1) {
        m_ui.showStatus(QCoreApplication::translate("pages::PageCommands",
                                                    "%1 Dateien konnten nicht gelesen werden: %2")
                            .arg(m_failed.size())
                            .arg(m_failed.join(QStringLiteral(", "))));
    }
    // All plug-in messages go into one error box, one per line, after the status notes.
    if (!m_messages.isEmpty()) {
        m_ui.showError(m_messages.join(QLatin1Char('\n')));
    }
    emit finished();
}

} // namespace pages
