#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <unordered_map>

namespace pages {

class Page;
class PageList;
namespace internal {
class JournalWriter;
}

/// Keeps a page list durable in an instance's cache folder, so that a crash, a kill or
/// a power cut loses nothing: every page that enters the list is written losslessly
/// (zstd, through the page store: a page spilled already is not written twice), and the
/// journal `pages.journal` records the list's order, the labels, the parameter records
/// and the saved marks, and every change (insert, delete, clear, rotate, move, edit).
/// The records are appended as changes come and synced (fsync) at the end of each
/// batch of the list (PageList::Batch). The journal exists while the list holds pages;
/// recovery (PageRecovery.h) reads what an ended instance left.
///
/// The list's thread only hands over what changed; a thread of the journal's own writes
/// it, so journaling never holds up the window. A write that fails (a full disk) ends
/// journaling: `failed` is emitted once and the program works on without it.
///
/// Lives on the list's thread. Destroying it is a normal end: the journal and its files
/// go (the clean-up at exit empties the folder anyway).
class PageJournal : public QObject {
    Q_OBJECT
public:
    /// Starts journaling `list` with the pages it holds now, into the folder where the
    /// page store keeps its files (`pageStoreFolder()`, this instance's cache folder), so
    /// that a spilled page's file is its journaled file too. Without such a folder
    /// nothing is journaled.
    explicit PageJournal(PageList& list, QObject* parent = nullptr);
    ~PageJournal() override;

    /// True while changes are journaled (a folder was given and no write has failed).
    bool isActive() const;
    QString folder() const { return m_folder; }
    /// The number of list changes handed to the writer so far.
    quint64 changes() const { return m_changes; }
    /// The number of the last change whose records are written; may be read on any
    /// thread.
    quint64 writtenChanges() const;
    /// The number of the last change whose records are synced (durable also through a
    /// power cut); any thread.
    quint64 syncedChanges() const;
    /// Blocks until every change handed over so far is written and synced, or `ms`
    /// milliseconds have passed (tests and benchmarks). False on time-out or failure.
    bool waitWritten(int ms);

signals:
    /// Journaling has ended because a write failed; `reason` is the system's (English).
    void failed(const QString& reason);

private:
    struct Entry;

    void connectList();
    void describeAll();
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void modelReset();
    void layoutChanged();
    void dataChanged(int first, int last);
    void batchFinished();
    /// The journal's id of `page`, made on first sight.
    Entry& entryOf(const std::shared_ptr<Page>& page);

    PageList& m_list;
    QString m_folder;
    std::unique_ptr<internal::JournalWriter> m_writer;
    std::unordered_map<const Page*, std::unique_ptr<Entry>> m_entries;
    quint64 m_nextId = 1;
    quint64 m_changes = 0;
};

} // namespace pages
