#pragma once

#include "pages/Page.h"

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QList>
#include <QPointer>

namespace pages {

/// The document being assembled: the ordered list of pages, its selection and its
/// current page. The thumbnail view shows it; scanning, loading, the editor and the
/// writers work on it without a window.
///
/// Lives on the user-interface thread. Pages handed out as `PageRef` stay valid
/// after they are removed from the list.
class PageList : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PageRole = Qt::UserRole + 1, ///< QVariant holding nothing; use page(row)
        LabelRole,
        SourcePathRole,
        SizeRole,
        SavedRole, ///< bool: Page::isSaved; changed by markSaved
    };

    /// Changes that belong together (a scan batch, the pages of a load, a deletion):
    /// while at least one Batch lives, every change of the list is part of one batch,
    /// which ends when the outermost Batch goes. Every change made outside one is a batch
    /// of its own. The page journal syncs at batch ends; the undo history makes each
    /// batch one step.
    class Batch {
    public:
        explicit Batch(PageList& list);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        QPointer<PageList> m_list;
    };

    explicit PageList(QObject* parent = nullptr);
    ~PageList() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int count() const { return static_cast<int>(m_pages.size()); }
    bool isEmpty() const { return m_pages.empty(); }
    PageRef page(int row) const;
    const PageSequence& pages() const { return m_pages; }

    /// Inserts pages before `position` (clamped to 0..count); returns the first new row.
    /// The pages keep the labels they have (pages the editor adds have none).
    int insertPages(int position, const PageSequence& pages);
    int appendPages(const PageSequence& pages) { return insertPages(count(), pages); }
    /// Appends pages read from a file and labels each from the position it arrives at;
    /// returns the first new row.
    int appendLabelledPages(const PageSequence& pages);

    /// Where acquired sheets go: before the current page when `appendAtEnd` is false and
    /// there is one, else after the last page.
    int acquisitionInsertPosition(bool appendAtEnd) const;
    /// Adds one acquired sheet at `position` (clamped to 0..count), labels it from the
    /// row it lands on and makes the last page the current and only selected one.
    /// Returns the page's row; the next sheet goes to that row + 1.
    int insertAcquiredPage(int position, const PageRef& page);
    /// Removes the given rows (any order, duplicates ignored).
    void removePages(const QList<int>& rows);
    /// Removes exactly these pages wherever they are now (by identity, so pages moved
    /// or added meanwhile do not matter); pages no longer in the list are skipped.
    /// Returns the number of pages removed.
    int removeExactly(const PageSequence& pages);
    void clear();
    /// Moves the given rows, in display order, to just before the page now at `before`
    /// (`count()` moves them to the end). The moved pages become the selection.
    void movePages(const QList<int>& rows, int before);
    /// Puts the list's pages into the order of `order`, which must hold each page of the
    /// list once (else nothing happens). The selection stays with its pages.
    void setOrder(const PageSequence& order);
    /// The row of `page` in the list, or -1.
    int rowOf(const Page* page) const;

    /// Gives the page at `row` its label "No nnn" from its current position.
    void labelPage(int row);
    /// Tells views that the image of `row` changed.
    void imageChanged(int row);
    /// Marks those of `pages` that are in the list as saved with their present image
    /// (a save has written them).
    void markSaved(const PageSequence& pages);
    /// True while a batch is open.
    bool inBatch() const { return m_batchDepth > 0; }

    QItemSelectionModel* selectionModel() const { return m_selection; }
    /// The current page, or -1.
    int currentRow() const;
    void setCurrentRow(int row);
    /// The selected rows in the order they were selected: pages selected one after the
    /// other (Ctrl+click) keep that order; pages selected together (a range, select all,
    /// `selectRows`) follow in display order.
    QList<int> selectedRows() const;
    /// Selects exactly `rows`; the last one becomes the current page.
    void selectRows(const QList<int>& rows);
    void clearSelection();

    /// The pages a writer should take: the selected pages in selection order, or all.
    PageSequence sequence(bool selectedOnly) const;

signals:
    /// The number of pages changed (pages added, removed, cleared).
    void countChanged(int count);
    /// The first Batch began; `batchFinished` comes when the last one ends.
    void batchStarted();
    void batchFinished();

private:
    void updateSelectionOrder();

    PageSequence m_pages;
    QItemSelectionModel* m_selection;
    int m_batchDepth = 0;
    /// Selected pages in the order they were selected (identity, not rows, so moves and
    /// removals do not disturb it).
    std::vector<const Page*> m_selectionOrder;
};

} // namespace pages
