/*
 * Keeps the pages in one vector and shows it as a flat, one-column Qt list model, with a selection
 * model that belongs to the list. Every method that changes the list opens a Batch first. Nested
 * calls, such as insertAcquiredPage calling insertPages and labelPage, therefore emit batchStarted
 * and batchFinished only once around the whole change. Row changes go through the model's
 * begin/end or layout signals, so views and persistent indexes follow them. The order of selection
 * is kept by page identity in m_selectionOrder, and updateSelectionOrder rebuilds it whenever the
 * selection or the set of rows changes.
 */
#include "pages/PageList.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace pages {

// The selection model has this list as both its model and its parent, so Qt deletes it together
// with the list.
PageList::PageList(QObject* parent)
    : QAbstractListModel(parent), m_selection(new QItemSelectionModel(this, this)) {
    connect(m_selection, &QItemSelectionModel::selectionChanged, this,
            &PageList::updateSelectionOrder);
    // The selection model drops rows on removal and reset without always saying so.
    connect(this, &QAbstractItemModel::rowsRemoved, this, &PageList::updateSelectionOrder);
    connect(this, &QAbstractItemModel::modelReset, this, &PageList::updateSelectionOrder);
}

PageList::~PageList() = default;

// Only the outermost Batch, the step of the depth from 0 to 1, emits batchStarted; nested Batches
// only count up.
PageList::Batch::Batch(PageList& list) : m_list(&list) {
    if (list.m_batchDepth++ == 0) {
        emit list.batchStarted();
    }
}

// m_list is a QPointer, so a Batch that outlives its list does nothing here. Only the step from
// depth 1 to 0 emits batchFinished, and it comes after every change made in the batch.
PageList::Batch::~Batch() {
    if (m_list && --m_list->m_batchDepth == 0) {
        emit m_list->batchFinished();
    }
}

int PageList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

// A row past count() gives an empty QVariant. DisplayRole and LabelRole both give the label;
// PageRole falls to the default and gives nothing.
QVariant PageList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const PageRef& p = m_pages[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole:
        return p->label();
    case SourcePathRole:
        return p->sourcePath();
    case SizeRole:
        return p->size();
    case SavedRole:
        return p->isSaved();
    default:
        return {};
    }
}

PageRef PageList::page(int row) const {
    if (row < 0 || row >= count()) {
        return nullptr;
    }
    return m_pages[static_cast<size_t>(row)];
}

// The Batch opens before the empty check, so even an empty insert emits a
// batchStarted/batchFinished pair. For example, position 10 on a 3-page list is clamped to 3,
// which appends.
int PageList::insertPages(int position, const PageSequence& pages) {
    const Batch batch(*this);
    position = std::clamp(position, 0, count());
    if (pages.empty()) {
        return position;
    }
    // Inserting 2 pages at position 3 announces rows 3..4.
    beginInsertRows({}, position, position + static_cast<int>(pages.size()) - 1);
    m_pages.insert(m_pages.begin() + position, pages.begin(), pages.end());
    endInsertRows();
    emit countChanged(count());
    return position;
}

int PageList::appendLabelledPages(const PageSequence& pages) {
    const Batch batch(*this);
    const int first = appendPages(pages);
    // appendPages returns the first new row, so the rows from there to count()-1 are exactly the
    // new pages. Each is labelled from its own row, all within one batch.
    for (int row = first; row < count(); ++row) {
        labelPage(row);
    }
    return first;
}

int PageList::acquisitionInsertPosition(bool appendAtEnd) const {
    const int current = currentRow();
    // With current row 2 and appendAtEnd false, the sheet goes to row 2, in front of the current
    // page. With no current row (-1), or with appendAtEnd, it goes to count().
    return !appendAtEnd && current >= 0 ? current : count();
}

int PageList::insertAcquiredPage(int position, const PageRef& page) {
    const Batch batch(*this);
    const int row = insertPages(position, {page});
    labelPage(row);
    // Selects the list's last row, not necessarily `row`: inserting at 0 into a 3-page list
    // selects row 3. selectRows also makes that row current.
    selectRows({count() - 1});
    return row;
}

void PageList::removePages(const QList<int>& rows) {
    const Batch batch(*this);
    // std::greater orders the rows descending, and the set drops duplicates; rows out of range are
    // filtered before they enter it.
    std::set<int, std::greater<>> unique;
    for (int row : rows) {
        if (row >= 0 && row < count()) {
            unique.insert(row);
        }
    }
    if (unique.empty()) {
        return;
    }
    // Remove contiguous runs from the bottom up, so rows above stay valid.
    auto it = unique.begin();
    // Each pass collects one descending run. For rows {7,5,4,3}, the first pass removes 7..7 and
    // the second removes 3..5; removing 7 first keeps rows 3..5 valid. Each run gets one
    // beginRemoveRows/endRemoveRows pair.
    while (it != unique.end()) {
        const int last = *it;
        int first = last;
        while (++it != unique.end() && *it == first - 1) {
            first = *it;
        }
        beginRemoveRows({}, first, last);
        m_pages.erase(m_pages.begin() + first, m_pages.begin() + last + 1);
        endRemoveRows();
    }
    emit countChanged(count());
}

// Opens no Batch of its own, because removePages opens one. The rows are gathered in ascending
// order by pointer identity, and duplicate pages collapse in the set. Every gathered row is
// distinct and in range, so the returned count equals the number removed.
int PageList::removeExactly(const PageSequence& pages) {
    std::unordered_set<const Page*> wanted;
    for (const PageRef& page : pages) {
        wanted.insert(page.get());
    }
    QList<int> rows;
    for (int row = 0; row < count(); ++row) {
        if (wanted.count(m_pages[static_cast<size_t>(row)].get())) {
            rows << row;
        }
    }
    removePages(rows);
    return static_cast<int>(rows.size());
}

// Uses a model reset rather than a row removal; the selection is cleared explicitly afterwards. An
// empty list returns after an empty batch.
void PageList::clear() {
    const Batch batch(*this);
    if (m_pages.empty()) {
        return;
    }
    beginResetModel();
    m_pages.clear();
    endResetModel();
    m_selection->clear();
    emit countChanged(0);
}

void PageList::movePages(const QList<int>& rows, int before) {
    const Batch batch(*this);
    std::set<int> unique;
    for (int row : rows) {
        if (row >= 0 && row < count()) {
            unique.insert(row);
        }
    }
    if (unique.empty()) {
        return;
    }
    // Before clamping, the moved rows are deduplicated, filtered to the range and kept in
    // ascending (display) order.
    before = std::clamp(before, 0, count());
    // newOrder[i] is the old row of the page that ends up at row i.
    std::vector<int> newOrder;
    std::vector<int> rest;
    int insertAt = -1;
    // insertAt becomes the number of unmoved rows above `before`. Example: 5 rows, move {1,3}
    // before 4. At row 4, rest holds {0,2}, so insertAt is 2, and newOrder is {0,2,1,3,4}.
    for (int row = 0; row < count(); ++row) {
        if (row == before) {
            insertAt = static_cast<int>(rest.size());
        }
        if (!unique.count(row)) {
            rest.push_back(row);
        }
    }
    // When `before` is count(), the loop never reaches it, so the moved rows go to the end.
    if (insertAt < 0) {
        insertAt = static_cast<int>(rest.size());
    }
    newOrder.assign(rest.begin(), rest.begin() + insertAt);
    newOrder.insert(newOrder.end(), unique.begin(), unique.end());
    newOrder.insert(newOrder.end(), rest.begin() + insertAt, rest.end());

    // A layout change instead of a removal and an insertion, so persistent indexes, the selection
    // model's included, are remapped through newRowOf (old row to new row) rather than dropped.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(m_pages.size());
    PageSequence reordered;
    reordered.reserve(m_pages.size());
    for (size_t i = 0; i < newOrder.size(); ++i) {
        newRowOf[static_cast<size_t>(newOrder[i])] = static_cast<int>(i);
        reordered.push_back(m_pages[static_cast<size_t>(newOrder[i])]);
    }
    m_pages = std::move(reordered);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    for (const QModelIndex& idx : from) {
        to << index(newRowOf[static_cast<size_t>(idx.row())], idx.column());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);

    // The moved pages now sit at insertAt..insertAt+n-1 (rows 2 and 3 in the example). They become
    // the selection, and the last one becomes current.
    QList<int> newRows;
    for (int i = 0; i < static_cast<int>(unique.size()); ++i) {
        newRows << insertAt + i;
    }
    selectRows(newRows);
}

void PageList::setOrder(const PageSequence& order) {
    // Every check happens before the Batch opens, so a rejected order emits nothing. newRowOf
    // starts at -1; a page that is not in the list, or that appears twice, ends the call.
    if (order.size() != m_pages.size()) {
        return;
    }
    std::unordered_map<const Page*, int> oldRow;
    for (int row = 0; row < count(); ++row) {
        oldRow[m_pages[static_cast<size_t>(row)].get()] = row;
    }
    std::vector<int> newRowOf(m_pages.size(), -1);
    for (size_t i = 0; i < order.size(); ++i) {
        const auto it = oldRow.find(order[i].get());
        if (it == oldRow.end() || newRowOf[static_cast<size_t>(it->second)] >= 0) {
            return; // not a permutation of the list
        }
        newRowOf[static_cast<size_t>(it->second)] = static_cast<int>(i);
    }
    const Batch batch(*this);
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_pages = order;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    for (const QModelIndex& idx : from) {
        to << index(newRowOf[static_cast<size_t>(idx.row())], idx.column());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// A linear scan by pointer identity.
int PageList::rowOf(const Page* page) const {
    for (int row = 0; row < count(); ++row) {
        if (m_pages[static_cast<size_t>(row)].get() == page) {
            return row;
        }
    }
    return -1;
}

void PageList::labelPage(int row) {
    // An out-of-range row changes nothing but still produces an empty batch.
    const Batch batch(*this);
    if (PageRef p = page(row)) {
        p->setLabel(pageLabel(row));
        const QModelIndex idx = index(row);
        emit dataChanged(idx, idx, {Qt::DisplayRole, LabelRole});
    }
}

void PageList::imageChanged(int row) {
    const Batch batch(*this);
    if (row >= 0 && row < count()) {
        const QModelIndex idx = index(row);
        // A dataChanged without a role list means that every role of the row may have changed.
        emit dataChanged(idx, idx);
    }
}

// Pages no longer in the list are skipped and not marked; each page found is marked, and its row
// is reported with SavedRole only.
void PageList::markSaved(const PageSequence& pages) {
    const Batch batch(*this);
    for (const PageRef& page : pages) {
        const int row = rowOf(page.get());
        if (row >= 0) {
            page->markSaved();
            const QModelIndex idx = index(row);
            emit dataChanged(idx, idx, {SavedRole});
        }
    }
}

int PageList::currentRow() const {
    const QModelIndex current = m_selection->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// An out-of-range row only clears the current index and leaves the selection as it is; a valid row
// becomes current and the only selected row.
void PageList::setCurrentRow(int row) {
    if (row < 0 || row >= count()) {
        m_selection->clearCurrentIndex();
        return;
    }
    m_selection->setCurrentIndex(index(row), QItemSelectionModel::ClearAndSelect);
}

// Maps the present rows by identity, then walks m_selectionOrder. A page that has left the list,
// or that the selection model no longer reports as selected, is skipped.
QList<int> PageList::selectedRows() const {
    std::unordered_map<const Page*, int> rowOfPage;
    for (int row = 0; row < count(); ++row) {
        rowOfPage[m_pages[static_cast<size_t>(row)].get()] = row;
    }
    QList<int> rows;
    for (const Page* p : m_selectionOrder) {
        const auto it = rowOfPage.find(p);
        if (it != rowOfPage.end() && m_selection->isRowSelected(it->second, {})) {
            rows << it->second;
        }
    }
    return rows;
}

// Rows at or past count() are ignored. Example: with order [B,A], selecting the range A..C gives
// [B,A,C]: B and A keep their places, and C follows by row.
void PageList::updateSelectionOrder() {
    QList<int> selected;
    for (const QModelIndex& idx : m_selection->selectedIndexes()) {
        if (idx.row() < count()) {
            selected << idx.row();
        }
    }
    std::sort(selected.begin(), selected.end());
    std::unordered_set<const Page*> selectedPages;
    for (int row : selected) {
        selectedPages.insert(m_pages[static_cast<size_t>(row)].get());
    }
    // Keep the order of pages that stay selected; newly selected ones follow by row.
    std::vector<const Page*> order;
    std::unordered_set<const Page*> kept;
    for (const Page* p : m_selectionOrder) {
        if (selectedPages.count(p) && kept.insert(p).second) {
            order.push_back(p);
        }
    }
    for (int row : selected) {
        const Page* p = m_pages[static_cast<size_t>(row)].get();
        if (!kept.count(p)) {
            order.push_back(p);
        }
    }
    m_selectionOrder = std::move(order);
}

// Rows out of range are left out of the selection. ClearAndSelect replaces the whole selection,
// and NoUpdate moves the current index without touching it again.
void PageList::selectRows(const QList<int>& rows) {
    QItemSelection selection;
    for (int row : rows) {
        if (row >= 0 && row < count()) {
            selection.select(index(row), index(row));
        }
    }
    m_selection->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.isEmpty()) {
        m_selection->setCurrentIndex(index(rows.last()), QItemSelectionModel::NoUpdate);
    }
}

void PageList::clearSelection() {
    m_selection->clear();
}

// Both forms hand out the list's own PageRefs; the selected form follows selectedRows' order.
PageSequence PageList::sequence(bool selectedOnly) const {
    if (!selectedOnly) {
        return m_pages;
    }
    PageSequence out;
    for (int row : selectedRows()) {
        out.push_back(m_pages[static_cast<size_t>(row)]);
    }
    return out;
}

} // namespace pages
