/*
 * Mirrors the page list into a journal by turning the list's model signals into JournalItems
 * pushed to a JournalWriter, which works on another thread. entryOf gives each page a numeric id.
 * Every item except Sync carries an increasing change number, and waitWritten compares that number
 * with the writer's progress. Pixels are reserved and sent only when a page's image serial differs
 * from the one last sent. Without a page store folder there is no writer, and no list signal is
 * connected.
 */
#include "pages/PageJournal.h"

#include "pages/PageList.h"
#include "pages/PageMemory.h"
#include "pages/internal/JournalWriter.h"
#include "pages/internal/PixelStore.h"

#include <QPointer>

namespace pages {

using internal::JournalItem;
using internal::JournalPage;

/// What the journal knows of a page: its id, and the pixels last handed to the writer.
struct PageJournal::Entry {
    quint64 id = 0;
    // Weak, so the journal never keeps a page alive. It also shows whether an address now belongs
    // to a different page.
    std::weak_ptr<Page> page;
    quint64 sentSerial = 0;
};

PageJournal::PageJournal(PageList& list, QObject* parent)
    : QObject(parent), m_list(list), m_folder(pageStoreFolder()) {
    if (m_folder.isEmpty()) {
        return;
    }
    // The QPointer guards the queued call. If the journal is destroyed before the call runs, self
    // is null and nothing is emitted.
    QPointer<PageJournal> self(this);
    m_writer = std::make_unique<internal::JournalWriter>(internal::JournalWriter::Options{m_folder},
                                                         [self](const QString& reason) {
                                                             // On the writer's thread: tell the
                                                             // list's thread.
                                                             QMetaObject::invokeMethod(
                                                                 self,
                                                                 [self, reason] {
                                                                     if (self) {
                                                                         emit self->failed(reason);
                                                                     }
                                                                 },
                                                                 Qt::QueuedConnection);
                                                         });
    connectList();
    describeAll();
}

PageJournal::~PageJournal() {
    if (m_writer) {
        m_writer->finish();
    }
}

bool PageJournal::isActive() const {
    // Active only with a writer that has not reported failure.
    return m_writer && !m_writer->failed();
}

quint64 PageJournal::writtenChanges() const {
    return m_writer ? m_writer->written() : 0;
}

quint64 PageJournal::syncedChanges() const {
    return m_writer ? m_writer->synced() : 0;
}

bool PageJournal::waitWritten(int ms) {
    // Waits until the writer has written up to the latest change number handed out.
    return m_writer && m_writer->waitWritten(m_changes, std::chrono::milliseconds(ms));
}

void PageJournal::connectList() {
    connect(&m_list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsInserted(first, last); });
    connect(&m_list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { rowsAboutToBeRemoved(first, last); });
    connect(&m_list, &QAbstractItemModel::modelReset, this, &PageJournal::modelReset);
    connect(&m_list, &QAbstractItemModel::layoutChanged, this, &PageJournal::layoutChanged);
    connect(&m_list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                dataChanged(from.row(), to.row());
            });
    connect(&m_list, &PageList::batchFinished, this, &PageJournal::batchFinished);
}

PageJournal::Entry& PageJournal::entryOf(const std::shared_ptr<Page>& page) {
    auto it = m_entries.find(page.get());
    // A matching address is not enough: lock() must return this same page. Otherwise the address
    // belongs to a new page, which gets a new id.
    if (it != m_entries.end() && it->second->page.lock() == page) {
        return *it->second;
    }
    // Expired entries are pruned in bulk only when the map exceeds 64 plus twice the list size.
    // For example, with 10 pages that means more than 84 entries.
    if (m_entries.size() > 64 + 2 * static_cast<size_t>(m_list.count())) {
        // Forget pages that are gone (their address may come back for a new page).
        std::erase_if(m_entries, [](const auto& e) { return e.second->page.expired(); });
    }
    auto entry = std::make_unique<Entry>();
    entry->id = m_nextId++;
    entry->page = page;
    Entry& ref = *entry;
    m_entries[page.get()] = std::move(entry);
    return ref;
}

namespace {

internal::PageRecord recordOf(const Page& page) {
    // The record sent with every insert and change.
    return {page.label(), page.sourcePath(), page.params(), page.isSaved()};
}

} // namespace

void PageJournal::describeAll() {
    if (m_list.isEmpty()) {
        return;
    }
    // The starting list is sent as one Insert from row 0, followed by a Sync.
    rowsInserted(0, m_list.count() - 1);
    batchFinished();
}

void PageJournal::rowsInserted(int first, int last) {
    JournalItem item;
    item.kind = JournalItem::Kind::Insert;
    item.position = first;
    for (int row = first; row <= last; ++row) {
        const PageRef page = m_list.page(row);
        Entry& entry = entryOf(page);
        // Always reserved: the writer may have dropped the page's description since.
        const quint64 serial = internal::pixelsOf(*page).reservePixels();
        // dataChanged sends pixels again only once imageSerial differs from this value.
        entry.sentSerial = serial;
        item.pages.push_back({entry.id, page, serial, recordOf(*page)});
    }
    item.change = ++m_changes;
    m_writer->push(std::move(item));
}

void PageJournal::rowsAboutToBeRemoved(int first, int last) {
    JournalItem item;
    item.kind = JournalItem::Kind::Remove;
    // Ids are read before removal, while the rows still hold the pages.
    for (int row = first; row <= last; ++row) {
        item.ids.push_back(entryOf(m_list.page(row)).id);
    }
    item.change = ++m_changes;
    m_writer->push(std::move(item));
}

void PageJournal::modelReset() {
    JournalItem item;
    item.kind = JournalItem::Kind::Clear;
    item.change = ++m_changes;
    m_writer->push(std::move(item));
    // A reset is sent as Clear, followed by the new contents as one Insert.
    if (!m_list.isEmpty()) {
        rowsInserted(0, m_list.count() - 1);
    }
}

void PageJournal::layoutChanged() {
    JournalItem item;
    item.kind = JournalItem::Kind::Order;
    // Order carries the id of every listed page, not only the moved ones.
    for (const PageRef& page : m_list.pages()) {
        item.ids.push_back(entryOf(page).id);
    }
    item.change = ++m_changes;
    m_writer->push(std::move(item));
}

void PageJournal::dataChanged(int first, int last) {
    JournalItem item;
    item.kind = JournalItem::Kind::Changed;
    // Clamps the range to the rows that exist.
    for (int row = std::max(first, 0); row <= last && row < m_list.count(); ++row) {
        const PageRef page = m_list.page(row);
        Entry& entry = entryOf(page);
        // Stays 0 when the image is the one last sent, so no pixels are reserved again.
        quint64 serial = 0;
        if (page->imageSerial() != entry.sentSerial) {
            serial = internal::pixelsOf(*page).reservePixels();
            entry.sentSerial = serial;
        }
        item.pages.push_back({entry.id, page, serial, recordOf(*page)});
    }
    // An empty range pushes nothing and uses no change number.
    if (item.pages.empty()) {
        return;
    }
    item.change = ++m_changes;
    m_writer->push(std::move(item));
}

void PageJournal::batchFinished() {
    JournalItem item;
    // A Sync carries no change number and is pushed once per finished list batch.
    item.kind = JournalItem::Kind::Sync;
    m_writer->push(std::move(item));
}

} // namespace pages
