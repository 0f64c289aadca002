// The page journal's writer thread. Everything that touches the journal's files runs
// here; the list's thread only hands over what changed (JournalItem), so a slow disk
// never holds up the window.
//
// Order of writing, so that a journal read back after a crash never names a file that
// is gone: a page's pixel file is complete before the record naming it is appended; a
// file the journal no longer needs is deleted only after an fsync of records that no
// longer name it (`deleteUnneeded`); a rewritten journal replaces the old one by rename
// after its own fsync.

#include "pages/internal/JournalWriter.h"

#include "common/ClientRoutines.h"
#include "common/FileSync.h"
#include "pages/internal/PixelStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

Q_LOGGING_CATEGORY(lcJournal, "folionix.pages.journal")

namespace pages::internal {

namespace {

/// A write that failed; ends journaling.
struct WriteFailure {
    QString reason;
};

} // namespace

/// What the list's thread, the page store (through the keeper) and the writer share.
struct JournalWriter::Shared {
    std::mutex mutex;
    std::condition_variable wake;     ///< work for the writer
    std::condition_variable progress; ///< `synced` moved, or the writer failed
    std::deque<JournalItem> queue;    // mutex
    std::vector<QString> released;    // mutex: files the page store let go of
    bool accepting = true;            // mutex: false once failed or finished
    bool failed = false;              // mutex
    std::atomic<quint64> written{0};
    quint64 synced = 0; // mutex
    QString folder;
};

/// Takes the files the page store lets go of: to the writer while it runs, else
/// deleted at once.
class JournalWriter::Keeper : public PixelFileKeeper {
public:
    explicit Keeper(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    void release(const QString& path) override {
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->accepting) {
                m_shared->released.push_back(path);
                m_shared->wake.notify_one();
                return;
            }
        }
        QFile::remove(path);
    }

private:
    std::shared_ptr<Shared> m_shared;
};

/// The writer's own state; used on its thread only.
class JournalWriter::Worker {
public:
    Worker(Options options, std::shared_ptr<Shared> shared,
           std::function<void(const QString&)> onFailure)
        : m_options(std::move(options)), m_shared(std::move(shared)),
          m_onFailure(std::move(onFailure)), m_keeper(std::make_shared<Keeper>(m_shared)),
          m_journal(journalPath(m_options.folder)) {
        m_sinceSync.start();
    }

    static QString journalPath(const QString& folder) {
        return folder + u'/' + common::PageJournalFileName();
    }

    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            JournalItem item;
            bool haveItem = false;
            std::vector<QString> released;
            {
                std::unique_lock lock(m_shared->mutex);
                m_shared->wake.wait_for(lock, m_options.syncInterval, [&] {
                    return stop.stop_requested() || !m_shared->queue.empty() ||
                           !m_shared->released.empty();
                });
                if (stop.stop_requested()) {
                    break;
                }
                released.swap(m_shared->released);
                if (!m_shared->queue.empty()) {
                    item = std::move(m_shared->queue.front());
                    m_shared->queue.pop_front();
                    haveItem = true;
                }
            }
            for (QString& path : released) {
                m_released.insert(std::move(path));
            }
            if (m_failed) {
                drop(item);
                deleteAll(m_released);
                continue;
            }
            try {
                if (haveItem) {
                    process(item);
                } else if (!released.empty() || m_dirty) {
                    // Quiet: what was written gets synced; files no longer named go.
                    if (m_dirty && m_sinceSync.elapsed() >= m_options.syncInterval.count()) {
                        sync();
                    }
                }
            } catch (const WriteFailure& failure) {
                fail(failure.reason);
                drop(item);
            }
        } // `item` goes here, outside the lock: a page freed with it lets go of its file
    }

    /// A normal end: the journal and every file it kept are deleted.
    void finish() {
        m_journal.close();
        QFile::remove(m_journal.fileName());
        QFile::remove(m_journal.fileName() + QStringLiteral(".new"));
        std::vector<QString> released;
        {
            std::lock_guard lock(m_shared->mutex);
            released.swap(m_shared->released);
        }
        for (QString& path : released) {
            m_released.insert(std::move(path));
        }
        deleteAll(m_released);
    }

    const std::shared_ptr<Keeper>& keeper() const { return m_keeper; }

    /// Gives back the reservations of an item that will not be written.
    static void drop(JournalItem& item) {
        for (JournalPage& p : item.pages) {
            if (p.serial != 0 && p.page) {
                pixelsOf(*p.page).unreservePixels(std::exchange(p.serial, 0));
            }
        }
    }

private:
    struct Described {
        JournaledPage page;
        quint64 serial = 0;
        QByteArray record; ///< the record as last written, to skip repeats
    };

    void process(JournalItem& item) {
        switch (item.kind) {
        case JournalItem::Kind::Insert:
            describe(item.pages);
            append(RecordType::Insert, insertPayload(item.position, idsOf(item.pages)));
            insertIntoOrder(item.position, idsOf(item.pages));
            break;
        case JournalItem::Kind::Changed:
            describe(item.pages);
            break;
        case JournalItem::Kind::Remove:
            if (!m_order.empty()) {
                append(RecordType::Remove, idsPayload(item.ids));
                const std::unordered_set<quint64> gone(item.ids.begin(), item.ids.end());
                std::erase_if(m_order, [&](quint64 id) { return gone.count(id) > 0; });
            }
            break;
        case JournalItem::Kind::Clear:
            if (m_journal.isOpen()) {
                append(RecordType::Clear, clearPayload());
            }
            m_order.clear();
            break;
        case JournalItem::Kind::Order:
            if (!m_order.empty() || !item.ids.empty()) {
                append(RecordType::Order, idsPayload(item.ids));
                m_order = item.ids;
            }
            break;
        case JournalItem::Kind::Sync:
            sync();
            break;
        }
        if (item.change != 0) {
            m_lastChange = item.change;
            m_shared->written = item.change;
        }
        if (m_dirty && m_sinceSync.elapsed() >= m_options.syncInterval.count()) {
            sync(); // a long batch is synced now and then
        }
    }

    static std::vector<quint64> idsOf(const std::vector<JournalPage>& pages) {
        std::vector<quint64> ids;
        ids.reserve(pages.size());
        for (const JournalPage& p : pages) {
            ids.push_back(p.id);
        }
        return ids;
    }

    void insertIntoOrder(int position, const std::vector<quint64>& ids) {
        const auto at = std::clamp<std::ptrdiff_t>(position, 0, std::ssize(m_order));
        m_order.insert(m_order.begin() + at, ids.begin(), ids.end());
    }

    /// Writes what the journal does not know yet of `pages`: new pixels as a Page
    /// record, a new label, parameters or saved mark as a Record record.
    void describe(std::vector<JournalPage>& pages) {
        for (JournalPage& p : pages) {
            const QByteArray record = recordPayload(p.id, p.record);
            auto it = m_described.find(p.id);
            const bool newPixels =
                p.serial != 0 && (it == m_described.end() || it->second.serial != p.serial);
            if (!newPixels) {
                if (p.serial != 0) {
                    pixelsOf(*p.page).unreservePixels(std::exchange(p.serial, 0));
                }
                if (it != m_described.end() && it->second.record != record) {
                    append(RecordType::Record, record);
                    it->second.page.record = p.record;
                    it->second.record = record;
                }
                continue;
            }
            const quint64 serial = std::exchange(p.serial, 0);
            const auto kept = pixelsOf(*p.page).keepPixels(serial, m_keeper);
            if (!kept) {
                throw WriteFailure{QStringLiteral("page file")};
            }
            if (kept->callerOwns) {
                m_released.insert(kept->file.path);
            }
            if (!kept->file.path.isEmpty()) {
                m_unsynced.insert(kept->file.path);
            }
            JournaledPage page{p.id, kept->file, p.record};
            append(RecordType::Page, pagePayload(page));
            m_described[p.id] = {std::move(page), serial, record};
        }
    }

    void ensureJournal() {
        if (m_journal.isOpen()) {
            return;
        }
        if (!m_journal.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw WriteFailure{m_journal.errorString()};
        }
        m_journalBytes = 0;
        m_newJournal = true;
        write(encodeHeader());
        m_compactedBytes = m_journalBytes;
    }

    void append(RecordType type, const QByteArray& payload) {
        ensureJournal();
        write(encodeRecord(type, payload));
        m_dirty = true;
    }

    void write(const QByteArray& bytes) {
        // Unbuffered in effect: every record reaches the system at once, so a kill of
        // the program loses nothing that was appended.
        if (m_journal.write(bytes) != bytes.size() || !m_journal.flush()) {
            throw WriteFailure{m_journal.errorString()};
        }
        m_journalBytes += bytes.size();
    }

    void sync() {
        for (const QString& path : std::as_const(m_unsynced)) {
            if (QFile::exists(path) && !common::SyncFileData(path)) {
                throw WriteFailure{QStringLiteral("sync of a page file")};
            }
        }
        m_unsynced.clear();
        if (m_journal.isOpen()) {
            if (!common::SyncFileData(m_journal)) {
                throw WriteFailure{m_journal.errorString()};
            }
            if (m_newJournal) {
                common::SyncFolder(m_options.folder);
                m_newJournal = false;
            }
            if (m_order.empty()) {
                // Nothing to recover: the journal goes (and with it the reason to spare
                // this folder after a crash).
                m_journal.close();
                QFile::remove(m_journal.fileName());
                common::SyncFolder(m_options.folder);
                m_described.clear();
            }
        }
        m_dirty = false;
        m_sinceSync.restart();
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->synced = m_lastChange;
        }
        m_shared->progress.notify_all();
        deleteUnneeded();
        if (m_journal.isOpen() && m_journalBytes > m_options.compactBytes &&
            m_journalBytes > 4 * m_compactedBytes) {
            compact();
        }
    }

    /// Rewrites the journal as the description of the list as it is.
    void compact() {
        const QString next = m_journal.fileName() + QStringLiteral(".new");
        QFile file(next);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw WriteFailure{file.errorString()};
        }
        QByteArray bytes = encodeHeader();
        std::unordered_map<quint64, Described> kept;
        for (quint64 id : m_order) {
            const Described& d = m_described.at(id);
            bytes += encodeRecord(RecordType::Page, pagePayload(d.page));
            kept.emplace(id, d);
        }
        bytes += encodeRecord(RecordType::Insert, insertPayload(0, m_order));
        if (file.write(bytes) != bytes.size() || !common::SyncFileData(file)) {
            const QString reason = file.errorString();
            file.close();
            QFile::remove(next);
            throw WriteFailure{reason};
        }
        file.close();
        m_journal.close();
        if (!common::ReplaceFile(next, m_journal.fileName())) {
            QFile::remove(next);
            throw WriteFailure{QStringLiteral("rename of the rewritten journal")};
        }
        common::SyncFolder(m_options.folder);
        if (!m_journal.open(QIODevice::WriteOnly | QIODevice::Append)) {
            throw WriteFailure{m_journal.errorString()};
        }
        m_journalBytes = bytes.size();
        m_compactedBytes = m_journalBytes;
        m_described = std::move(kept);
        qCDebug(lcJournal) << "journal rewritten:" << m_order.size() << "pages," << bytes.size()
                           << "bytes";
    }

    /// Deletes the files let go of that the synced journal does not name.
    void deleteUnneeded() {
        if (m_released.empty()) {
            return;
        }
        std::unordered_set<QString> needed;
        for (quint64 id : m_order) {
            needed.insert(m_described.at(id).page.pixels.path);
        }
        for (auto it = m_released.begin(); it != m_released.end();) {
            if (needed.count(*it)) {
                ++it;
            } else {
                QFile::remove(*it);
                it = m_released.erase(it);
            }
        }
    }

    static void deleteAll(std::unordered_set<QString>& files) {
        for (const QString& path : files) {
            QFile::remove(path);
        }
        files.clear();
    }

    void fail(const QString& reason) {
        qCWarning(lcJournal) << "journaling ends:" << reason;
        m_failed = true;
        std::deque<JournalItem> pending;
        std::vector<QString> released;
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->accepting = false;
            m_shared->failed = true;
            pending.swap(m_shared->queue);
            released.swap(m_shared->released);
        }
        m_shared->progress.notify_all();
        for (JournalItem& item : pending) {
            drop(item);
        }
        for (QString& path : released) {
            m_released.insert(std::move(path));
        }
        m_journal.close();
        QFile::remove(m_journal.fileName());
        QFile::remove(m_journal.fileName() + QStringLiteral(".new"));
        deleteAll(m_released);
        m_described.clear();
        m_order.clear();
        if (m_onFailure) {
            m_onFailure(reason);
        }
    }

    Options m_options;
    std::shared_ptr<Shared> m_shared;
    std::function<void(const QString&)> m_onFailure;
    std::shared_ptr<Keeper> m_keeper;
    QFile m_journal;
    qint64 m_journalBytes = 0;
    qint64 m_compactedBytes = 0;
    bool m_newJournal = false;
    bool m_dirty = false;
    bool m_failed = false;
    quint64 m_lastChange = 0;
    QElapsedTimer m_sinceSync;
    std::unordered_map<quint64, Described> m_described;
    std::vector<quint64> m_order;
    std::unordered_set<QString> m_unsynced;
    /// Files that are the journal's to delete once no synced record names them.
    std::unordered_set<QString> m_released;
};

JournalWriter::JournalWriter(Options options, std::function<void(const QString&)> onFailure)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->folder = options.folder;
    m_worker = std::make_unique<Worker>(std::move(options), m_shared, std::move(onFailure));
    m_thread = std::jthread([this](std::stop_token stop) { m_worker->run(stop); });
}

JournalWriter::~JournalWriter() {
    finish();
}

void JournalWriter::push(JournalItem item) {
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->accepting) {
            m_shared->queue.push_back(std::move(item));
            m_shared->wake.notify_one();
            return;
        }
    }
    Worker::drop(item);
}

quint64 JournalWriter::written() const {
    return m_shared->written;
}

quint64 JournalWriter::synced() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->synced;
}

bool JournalWriter::waitWritten(quint64 change, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_shared->mutex);
    return m_shared->progress.wait_for(lock, limit, [&] {
        return m_shared->failed || m_shared->synced >= change;
    }) && !m_shared->failed;
}

bool JournalWriter::failed() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->failed;
}

void JournalWriter::finish() {
    if (!m_thread.joinable()) {
        return;
    }
    std::deque<JournalItem> pending;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->accepting = false;
        pending.swap(m_shared->queue);
    }
    m_thread.request_stop();
    m_shared->wake.notify_all();
    m_thread.join();
    for (JournalItem& item : pending) {
        Worker::drop(item);
    }
    pending.clear();
    m_worker->finish();
}

QString JournalWriter::journalPath() const {
    return Worker::journalPath(m_shared->folder);
}

} // namespace pages::internal
