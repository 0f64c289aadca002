#include "pages/PageList.h"

#include <algorithm>
#include <set>

namespace pages {

PageList::PageList(QObject* parent)
    : QAbstractListModel(parent), m_selection(new QItemSelectionModel(this, this)) {}

PageList::~PageList() = default;

int PageList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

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

int PageList::insertPages(int position, const PageSequence& pages) {
    position = std::clamp(position, 0, count());
    if (pages.empty()) {
        return position;
    }
    beginInsertRows({}, position, position + static_cast<int>(pages.size()) - 1);
    m_pages.insert(m_pages.begin() + position, pages.begin(), pages.end());
    endInsertRows();
    emit countChanged(count());
    return position;
}

void PageList::removePages(const QList<int>& rows) {
    std::set<int, std::greater<>> unique(rows.begin(), rows.end());
    bool removed = false;
    for (int row : unique) {
        if (row < 0 || row >= count()) {
            continue;
        }
        beginRemoveRows({}, row, row);
        m_pages.erase(m_pages.begin() + row);
        endRemoveRows();
        removed = true;
    }
    if (removed) {
        emit countChanged(count());
    }
}

void PageList::clear() {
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
    std::set<int> unique;
    for (int row : rows) {
        if (row >= 0 && row < count()) {
            unique.insert(row);
        }
    }
    if (unique.empty()) {
        return;
    }
    before = std::clamp(before, 0, count());
    PageSequence moved;
    PageSequence rest;
    int insertAt = 0;
    for (int row = 0; row < count(); ++row) {
        if (row == before) {
            insertAt = static_cast<int>(rest.size());
        }
        (unique.count(row) ? moved : rest).push_back(m_pages[static_cast<size_t>(row)]);
    }
    if (before == count()) {
        insertAt = static_cast<int>(rest.size());
    }
    rest.insert(rest.begin() + insertAt, moved.begin(), moved.end());
    beginResetModel();
    m_pages = std::move(rest);
    endResetModel();
    QList<int> newRows;
    for (int i = 0; i < static_cast<int>(moved.size()); ++i) {
        newRows << insertAt + i;
    }
    selectRows(newRows);
}

void PageList::labelPage(int row) {
    if (PageRef p = page(row)) {
        p->setLabel(pageLabel(row));
        const QModelIndex idx = index(row);
        emit dataChanged(idx, idx, {Qt::DisplayRole, LabelRole});
    }
}

void PageList::imageChanged(int row) {
    if (row >= 0 && row < count()) {
        const QModelIndex idx = index(row);
        emit dataChanged(idx, idx);
    }
}

int PageList::currentRow() const {
    const QModelIndex current = m_selection->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void PageList::setCurrentRow(int row) {
    if (row < 0 || row >= count()) {
        m_selection->clearCurrentIndex();
        return;
    }
    m_selection->setCurrentIndex(index(row), QItemSelectionModel::ClearAndSelect);
}

QList<int> PageList::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& idx : m_selection->selectedIndexes()) {
        rows << idx.row();
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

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
