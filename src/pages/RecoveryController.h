#pragma once

#include "gui/WindowContext.h"
#include "pages/PageRecovery.h"

#include <QObject>

namespace pages {

class PageJournal;

/// Recovery at start: the pages an ended instance left in its cache folder (a crash, a
/// kill, a power cut) are offered once per start with "Folionix wurde nicht
/// ordnungsgemäß beendet. %1 Seiten vom %2 wiederherstellen?": "Wiederherstellen"
/// appends them to the list as they were after the last journaled change and removes the
/// old folder once this instance's journal holds them; "Verwerfen" removes the folder;
/// "Später" keeps it for the next start. A journal of a newer program is named in the
/// status bar and kept. Owned by the window; runs on the user-interface thread.
class RecoveryController : public QObject {
    Q_OBJECT
public:
    /// `journal` journals the window's list (null or inactive: the old folder goes as
    /// soon as the pages are in the list).
    RecoveryController(const gui::WindowContext& context, PageJournal* journal,
                       QObject* parent = nullptr);

    /// Asks about every folder there is to recover, newest first. Returns the number of
    /// pages restored.
    int OfferRecovery();

    /// Restores whose old folder still waits for this instance's journal.
    int pendingRestores() const { return m_pending; }

    /// The question for `folder` (for tests and the screenshot script).
    static QString questionText(const RecoverableFolder& folder);

signals:
    /// The pages of a restore are in this instance's journal and the old folder is gone
    /// (or stays, when its removal is not possible).
    void restoreCompleted(const QString& folder);

private:
    int restore(RecoverableFolder folder);
    /// Removes `folder` once the journal has written change `change`.
    void removeWhenJournaled(RecoverableFolder folder, quint64 change);

    gui::WindowContext m_context;
    PageJournal* m_journal;
    int m_pending = 0;
};

} // namespace pages
