#include "pages/RecoveryController.h"

#include "common/Error.h"
#include "common/UiServices.h"
#include "pages/PageJournal.h"
#include "pages/PageList.h"
#include "pages/PageMemory.h"

#include <QDir>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcRecoveryUi, "folionix.pages.recovery")

namespace pages {

namespace {

/// How often the journal's progress is looked at while an old folder waits to go.
constexpr int kJournalPollMs = 20;

} // namespace

RecoveryController::RecoveryController(const gui::WindowContext& context, PageJournal* journal,
                                       QObject* parent)
    : QObject(parent), m_context(context), m_journal(journal) {
    setObjectName(QStringLiteral("RecoveryController"));
}

QString RecoveryController::questionText(const RecoverableFolder& folder) {
    //: %1 pages, %2 date and time of the last change
    return tr("Folionix wurde nicht ordnungsgemäß beendet. %1 Seiten vom %2 wiederherstellen?")
        .arg(folder.pageCount)
        //: date format of the recovery question (Qt's QDateTime::toString)
        .arg(folder.lastChange.toString(tr("dd.MM.yyyy, HH:mm")));
}

int RecoveryController::OfferRecovery() {
    int restored = 0;
    for (RecoverableFolder& folder : findRecoverableFolders()) {
        if (folder.newerVersion) {
            m_context.ui.showStatus(
                tr("Die Wiederherstellungsdaten in %1 stammen von einer neueren "
                   "Folionix-Version; sie werden nicht gelesen und bleiben erhalten.")
                    .arg(QDir::toNativeSeparators(folder.path)));
            continue;
        }
        const int answer = m_context.ui.askChoice(
            questionText(folder), {tr("Wiederherstellen"), tr("Verwerfen"), tr("Später")});
        if (answer == 0) {
            restored += restore(std::move(folder));
        } else if (answer == 1) {
            removeRecoverableFolder(folder);
        } // "Später": the lock goes with `folder`; the next start asks again
    }
    return restored;
}

int RecoveryController::restore(RecoverableFolder folder) {
    PageSequence pages;
    try {
        pages = recoverPages(folder, pageStoreFolder());
    } catch (const common::Error& e) {
        qCWarning(lcRecoveryUi) << "restore failed:" << e.what() << e.path();
        m_context.ui.showError(tr("Die Seiten konnten nicht wiederhergestellt werden; sie bleiben "
                                  "für den nächsten Start erhalten.\n%1")
                                   .arg(QString::fromStdString(e.what())));
        return 0;
    }
    PageList& list = m_context.pages;
    {
        const PageList::Batch batch(list);
        list.appendPages(pages);
    }
    if (!list.isEmpty()) {
        list.selectRows({list.count() - 1});
    }
    const bool journaled = m_journal && m_journal->isActive();
    ++m_pending;
    removeWhenJournaled(std::move(folder), journaled ? m_journal->changes() : 0);
    return static_cast<int>(pages.size());
}

void RecoveryController::removeWhenJournaled(RecoverableFolder folder, quint64 change) {
    // The old folder goes only once this instance's journal names the pages (their files
    // are linked into this instance's folder): a crash in between loses nothing.
    if (change != 0 && m_journal && m_journal->isActive() && m_journal->syncedChanges() < change) {
        QTimer::singleShot(kJournalPollMs, this,
                           [this, folder = std::move(folder), change]() mutable {
                               removeWhenJournaled(std::move(folder), change);
                           });
        return;
    }
    const QString path = folder.path;
    removeRecoverableFolder(folder);
    --m_pending;
    emit restoreCompleted(path);
}

} // namespace pages
