#include "pages/PageCommands.h"

#include "common/UiServices.h"
#include "pages/PageList.h"
#include "pages/PageRotation.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <utility>

namespace pages {

namespace {

/// The busy light for one command: on at creation, back to ready at the end.
class BusyScope {
public:
    explicit BusyScope(PageCommandHost& host) : m_host(host) { m_host.setBusy(true); }
    ~BusyScope() { m_host.setBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    PageCommandHost& m_host;
};

} // namespace

void deleteSelectedPages(PageCommandHost& host, PageList& list) {
    if (list.currentRow() < 0) {
        return;
    }
    if (host.ui().askYesNo(QCoreApplication::translate(
            "pages::PageCommands", "Möchten Sie die ausgewählten Bilder wirklich löschen?"))) {
        list.removePages(list.selectedRows());
    }
}

void deleteAllPages(PageCommandHost& host, PageList& list) {
    if (host.ui().askYesNo(QCoreApplication::translate(
            "pages::PageCommands", "Möchten Sie alle Bilder wirklich löschen?"))) {
        list.clear();
    }
}

bool rotateSelectedPages(PageCommandHost& host, PageList& list, int angle) {
    BusyScope busy(host);
    if (list.currentRow() < 0) {
        return true;
    }
    const bool quarter = ((angle % 360) + 360) % 180 == 90;
    // Pages, not rows: the window may handle events between pages.
    const PageSequence selected = list.sequence(true);
    for (const PageRef& page : selected) {
        const QImage turned = rotatePageImage(page->image(), angle);
        if (turned.isNull()) {
            return false;
        }
        page->setImage(turned);
        if (quarter) {
            std::swap(page->params().DpiX, page->params().DpiY);
        }
        list.imageChanged(list.rowOf(page.get()));
        host.processEvents();
    }
    return true;
}

LoadFilesCommand::LoadFilesCommand(PageCommandHost& host, PageList& list, QObject* parent)
    : QObject(parent), m_host(host), m_list(list) {}

LoadFilesCommand::~LoadFilesCommand() = default;

bool LoadFilesCommand::start() {
    if (isRunning()) {
        return false;
    }
    const QStringList files = m_host.askImageFiles();
    if (files.isEmpty()) {
        m_host.setBusy(false);
        return false;
    }
    return start(files);
}

bool LoadFilesCommand::start(const QStringList& files) {
    if (isRunning() || files.isEmpty()) {
        return false;
    }
    m_host.setBusy(true);
    m_failed.clear();
    m_job = new FileLoadJob(this);
    connect(m_job, &FileLoadJob::pagesLoaded, this, &LoadFilesCommand::pagesLoaded);
    connect(m_job, &FileLoadJob::fileLoaded, this, &LoadFilesCommand::fileLoaded);
    connect(m_job, &FileLoadJob::finished, this, &LoadFilesCommand::jobFinished);
    m_job->start(files);
    return true;
}

void LoadFilesCommand::pagesLoaded(const QString& path, const PageSequence& pages) {
    // New pages go to the end, whatever page is current.
    m_list.appendLabelledPages(pages);
    m_host.showLastOpened(path);
}

void LoadFilesCommand::fileLoaded(const QString& path, const QString& error) {
    m_host.showLastOpened(path);
    if (!error.isEmpty()) {
        m_failed << QFileInfo(path).fileName();
    }
}

void LoadFilesCommand::jobFinished() {
    m_job->deleteLater();
    m_job = nullptr;
    if (!m_list.isEmpty()) {
        m_list.selectRows({m_list.count() - 1});
    }
    if (m_failed.size() == 1) {
        m_host.ui().showStatus(
            QCoreApplication::translate("pages::PageCommands",
                                        "Die Datei \"%1\" konnte nicht gelesen werden.")
                .arg(m_failed.first()));
    } else if (m_failed.size() > 1) {
        m_host.ui().showStatus(
            QCoreApplication::translate("pages::PageCommands",
                                        "%1 Dateien konnten nicht gelesen werden: %2")
                .arg(m_failed.size())
                .arg(m_failed.join(QStringLiteral(", "))));
    }
    m_host.setBusy(false);
    emit finished();
}

} // namespace pages
