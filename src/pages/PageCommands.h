#pragma once

#include "pages/FileLoadJob.h"

#include <QObject>
#include <QStringList>

namespace common {
class UiServices;
}

namespace pages {

class PageList;

/// What the page-list commands need from the window that runs them. The main window
/// implements it over its status bars and dialogs; tests answer it without a person.
/// Every call comes on the thread that owns the page list.
class PageCommandHost {
public:
    virtual ~PageCommandHost() = default;

    /// Questions, and the status note about files that could not be read.
    virtual common::UiServices& ui() = 0;
    /// The busy light: red while true (page dragging blocked), green when false.
    virtual void setBusy(bool busy) = 0;
    /// The multi-select image open dialog; an empty list when cancelled.
    virtual QStringList askImageFiles() = 0;
    /// Shows the full path of the file just added in the page status bar.
    virtual void showLastOpened(const QString& path) = 0;
    /// Lets the window handle pending events between pages of a long command.
    virtual void processEvents() {}
};

/// Deletes the selected pages after the question "Möchten Sie die ausgewählten Bilder
/// wirklich löschen?"; nothing happens without a current page or on No.
void deleteSelectedPages(PageCommandHost& host, PageList& list);

/// Deletes every page after the question "Möchten Sie alle Bilder wirklich löschen?".
void deleteAllPages(PageCommandHost& host, PageList& list);

/// Turns every selected page, in selection order, by `angle` degrees (90 left, -90 right,
/// 180) with an exact quarter turn; quarter turns swap the page's DpiX and DpiY. The
/// busy light is on meanwhile and back to ready afterwards, also when nothing is turned
/// (no current page) or a page fails; the pages turned before a failure stay turned.
/// Returns false when a page could not be turned (its pixels could not be read).
bool rotateSelectedPages(PageCommandHost& host, PageList& list, int angle);

/// Adding pages from files ("Datei öffnen"): asks for the files, then reads them on a
/// worker thread while the window stays usable. Every page is appended and labelled as
/// soon as it is read (a multi-page file page by page), the path of the file being read
/// goes to the page status bar, and at the end
/// the last page becomes the selected one. Files that cannot be read add no page; they
/// are named in one status note at the end. The busy light is on while files are read.
class LoadFilesCommand : public QObject {
    Q_OBJECT
public:
    LoadFilesCommand(PageCommandHost& host, PageList& list, QObject* parent = nullptr);
    ~LoadFilesCommand() override;

    /// Shows the dialog and starts reading; returns false when the user cancelled (the
    /// busy light is then set to ready, nothing else changes) or a load is running.
    bool start();
    /// Starts reading the given files without the dialog.
    bool start(const QStringList& files);
    bool isRunning() const { return m_job != nullptr; }

signals:
    /// Every file has been read.
    void finished();

private:
    void pagesLoaded(const QString& path, const PageSequence& pages);
    void fileLoaded(const QString& path, const QString& error);
    void jobFinished();

    PageCommandHost& m_host;
    PageList& m_list;
    FileLoadJob* m_job = nullptr;
    QStringList m_failed;
};

} // namespace pages
