#pragma once

#include "pages/Page.h"
#include "pages/internal/JournalFormat.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace pages::internal {

/// A page as handed to the journal writer.
struct JournalPage {
    quint64 id = 0;
    /// Keeps the page alive until its record is written.
    PageRef page;
    /// Pixels reserved for the writer (`PixelSlot::reservePixels`); 0 when the writer
    /// has them described already (a change of the record only).
    quint64 serial = 0;
    PageRecord record;
};

/// One change of the list, or the end of a batch.
struct JournalItem {
    enum class Kind { Insert, Remove, Clear, Order, Changed, Sync };
    Kind kind = Kind::Sync;
    int position = 0;               ///< Insert
    std::vector<JournalPage> pages; ///< Insert, Changed
    std::vector<quint64> ids;       ///< Remove, Order
    /// The number of the list change this item completes; 0 for none.
    quint64 change = 0;
};

/// Writes the journal of one page list on a thread of its own: the pixel files of the
/// pages (through the page store, so a spilled page is not written twice), the records
/// appended in the order the changes came, an fsync at every Sync item (and at least
/// every `syncInterval` while changes keep coming), the journal rewritten as a
/// compact description of the list when it has grown, and removed whenever the list
/// is empty. Files the journal no longer needs are deleted once a synced journal no
/// longer names them.
///
/// A write that fails (a full disk) ends journaling: the journal goes, `onFailure` is
/// called once on the writer's thread with the system's reason, and later items are
/// dropped. Threading: `push`, `written` and `waitWritten` from any thread.
class JournalWriter {
public:
    struct Options {
        QString folder;
        /// The journal is rewritten when it has grown past this and past four times its
        /// size after the last rewrite.
        qint64 compactBytes = qint64(1) << 20;
        std::chrono::milliseconds syncInterval{2000};
    };

    JournalWriter(Options options, std::function<void(const QString& reason)> onFailure);
    /// Ends journaling as at a normal end (`finish`).
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    void push(JournalItem item);
    /// The number of the last list change whose records are written (not necessarily
    /// synced).
    quint64 written() const;
    /// The number of the last list change whose records are synced.
    quint64 synced() const;
    /// Blocks until change `change` is written and synced, or `limit` has passed.
    bool waitWritten(quint64 change, std::chrono::milliseconds limit);
    bool failed() const;
    /// A normal end: what is still queued is dropped, the thread ends, and the journal
    /// and every file it kept are deleted.
    void finish();

    QString journalPath() const;

private:
    struct Shared;
    class Keeper;
    class Worker;

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Worker> m_worker;
    std::jthread m_thread;
};

} // namespace pages::internal
