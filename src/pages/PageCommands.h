#pragma once

#include "pages/FileLoadJob.h"

#include <QObject>
#include <QStringList>

#include <functional>

namespace common {
class UiServices;
}

namespace pages {

class PageList;

/// Deletes the selected pages after the question "Möchten Sie die ausgewählten Bilder
/// wirklich löschen?"; nothing happens without a current page or on No. Yes removes the
/// pages that were selected when the question was asked, wherever they are by then.
void deleteSelectedPages(common::UiServices& ui, PageList& list);

/// Deletes every page after the question "Möchten Sie alle Bilder wirklich löschen?".
/// Yes removes the pages the list held when the question was asked; pages that arrived
/// while it was open stay.
void deleteAllPages(common::UiServices& ui, PageList& list);

/// Turns every selected page, in selection order, by `angle` degrees (90 left, -90 right,
/// 180) with an exact quarter turn; quarter turns swap the page's DpiX and DpiY.
/// `afterPage` runs after each page (the window repaints). Nothing happens without a
/// current page. Returns false when a page could not be turned (its pixels could not be
/// read); the pages turned before it stay turned. `turned`, when given, receives the
/// pages that were turned.
bool rotateSelectedPages(PageList& list, int angle, const std::function<void()>& afterPage = {},
                         PageSequence* turned = nullptr);

/// Adding pages from files ("Datei öffnen"): reads the files on worker threads while
/// the window stays usable. Every page is appended and labelled as soon as it is read
/// (a multi-page file page by page), `fileOpened` names the file being read, and at the
/// end the last page becomes the selected one. Files that cannot be read add no page;
/// they are named in one status note at the end, except files read by a plug-in (PDF),
/// whose messages are shown in one error box at the end, one line per file (a PDF with
/// pages left out has its pages added and its message shown).
class LoadFilesCommand : public QObject {
    Q_OBJECT
public:
    LoadFilesCommand(common::UiServices& ui, PageList& list, QObject* parent = nullptr);
    ~LoadFilesCommand() override;

    /// Starts reading `files`; false when there are none or a load is running.
    bool start(const QStringList& files);
    /// Stops after the page being read; the pages read so far stay and `finished`
    /// follows.
    void cancel();
    bool isRunning() const { return m_job != nullptr; }

signals:
    /// The full path of the file whose pages are being added.
    void fileOpened(const QString& path);
    /// Every file has been read, or the load was cancelled.
    void finished();

private:
    void pagesLoaded(const QString& path, const PageSequence& pages);
    void fileLoaded(const QString& path, const QString& error);
    void jobFinished();

    common::UiServices& m_ui;
    PageList& m_list;
    FileLoadJob* m_job = nullptr;
    QStringList m_failed;
    QStringList m_damaged; ///< files read although damaged or cut short
    /// The messages of files read by a plug-in (PDF), one line per file.
    QStringList m_messages;
};

} // namespace pages
