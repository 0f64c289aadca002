/*
 * Records the page list's structural changes as Ops by listening to its model signals, and groups
 * the Ops of one list batch into a Step on the undo stack. Ops arriving between batchStarted and
 * batchFinished collect in m_open; a change outside any batch becomes a one-Op step. Undo and redo
 * replay a step through the list's own edit methods inside a PageList::Batch. m_applying is set
 * during the replay, so the signals it produces are not recorded again. Steps hold PageRefs, so
 * pages they removed stay alive while a step refers to them.
 */
#include "pages/PageHistory.h"

#include "pages/PageList.h"
#include "pages/PageRotation.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace pages {

PageHistory::PageHistory(PageList& list, int limit, QObject* parent)
    : QObject(parent), m_list(list), m_limit(std::max(limit, 1)) {
    connect(&list, &PageList::batchStarted, this, &PageHistory::batchStarted);
    connect(&list, &PageList::batchFinished, this, &PageHistory::batchFinished);
    connect(&list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                // Read after insertion, from the rows the pages now hold. `first` is the row where
                // redo inserts them again.
                Op op{Op::Kind::Inserted, {}, {}, first, 0};
                for (int row = first; row <= last; ++row) {
                    op.pages.push_back(m_list.page(row));
                }
                record(std::move(op));
            });
    connect(&list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                // Read before removal, while the rows still hold the pages. Undo reinserts them at
                // `first`.
                Op op{Op::Kind::Removed, {}, {}, first, 0};
                for (int row = first; row <= last; ++row) {
                    op.pages.push_back(m_list.page(row));
                }
                record(std::move(op));
            });
    connect(&list, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // A reset is recorded as removal of every page from row 0, read before the reset. An empty
        // list records nothing.
        if (!m_list.isEmpty()) {
            record({Op::Kind::Removed, m_list.pages(), {}, 0, 0});
        }
    });
    connect(&list, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this] { m_orderBefore = m_list.pages(); });
    connect(&list, &QAbstractItemModel::layoutChanged, this, [this] {
        // A layout change that leaves the order as it was records nothing. The saved order is
        // cleared either way.
        if (m_orderBefore != m_list.pages()) {
            record({Op::Kind::Reordered, std::move(m_orderBefore), m_list.pages(), 0, 0});
        }
        m_orderBefore.clear();
    });
}

PageHistory::~PageHistory() = default;

void PageHistory::batchStarted() {
    if (!m_applying) {
        m_recording = true;
        m_open.clear();
    }
}

void PageHistory::batchFinished() {
    // Also ignores the batch opened by apply, and a finish without a matching recorded start.
    if (m_applying || !m_recording) {
        return;
    }
    m_recording = false;
    // An empty batch adds no step and leaves the redo stack alone.
    if (m_open.empty()) {
        return;
    }
    m_undo.push_back(std::move(m_open));
    m_open.clear();
    while (static_cast<int>(m_undo.size()) > m_limit) {
        // The oldest steps are dropped first until the limit holds.
        m_undo.pop_front(); // its pages go, unless the list or a later step holds them
    }
    // Any new step makes the steps taken back unreachable, so redo is emptied.
    m_redo.clear();
    emit changed();
}

void PageHistory::record(Op op) {
    if (m_applying) {
        return;
    }
    if (m_recording) {
        m_open.push_back(std::move(op));
        return;
    }
    // A change outside any batch (the list batches its own changes, so only a caller
    // that bypasses it): a step of its own.
    m_open = {std::move(op)};
    // Reuses batchFinished, so a lone change gets the same limit, redo clearing and changed signal
    // as a batch.
    m_recording = true;
    batchFinished();
}

void PageHistory::recordRotation(const PageSequence& pages, int angle) {
    if (!pages.empty() && angle % 360 != 0) {
        record({Op::Kind::Rotated, pages, {}, 0, angle});
    }
}

PageHistory::Outcome PageHistory::undo() {
    // Refused while a list batch is open, so a replay never mixes into a batch being recorded.
    if (!canUndo() || m_list.inBatch()) {
        return Outcome::NoStep;
    }
    Step step = std::move(m_undo.back());
    m_undo.pop_back();
    // The step moves to the other stack even when a page could not be turned.
    const bool whole = apply(step, false);
    m_redo.push_back(std::move(step));
    emit changed();
    return whole ? Outcome::Done : Outcome::Unreadable;
}

PageHistory::Outcome PageHistory::redo() {
    if (!canRedo() || m_list.inBatch()) {
        return Outcome::NoStep;
    }
    Step step = std::move(m_redo.back());
    m_redo.pop_back();
    const bool whole = apply(step, true);
    m_undo.push_back(std::move(step));
    emit changed();
    return whole ? Outcome::Done : Outcome::Unreadable;
}

void PageHistory::clear() {
    m_undo.clear();
    m_redo.clear();
    emit changed();
}

bool PageHistory::apply(const Step& step, bool forward) {
    m_applying = true;
    bool whole = true;
    {
        // The batch ends before m_applying is reset. The list's batchFinished therefore arrives
        // while applying and is ignored.
        const PageList::Batch batch(m_list); // one sync of the journal, one repaint
        if (forward) {
            for (const Op& op : step) {
                // applyOp comes first in the `&&`, so every op runs even after one has failed.
                whole = applyOp(op, true) && whole;
            }
        } else {
            // Undo walks the ops backwards, so each is taken back against the state it produced.
            // For example, insert-then-rotate turns back before removing.
            for (auto it = step.rbegin(); it != step.rend(); ++it) {
                whole = applyOp(*it, false) && whole;
            }
        }
    }
    m_applying = false;
    selectPresent(step);
    return whole;
}

bool PageHistory::applyOp(const Op& op, bool forward) {
    switch (op.kind) {
    case Op::Kind::Inserted:
        if (forward) {
            m_list.insertPages(op.row, op.pages);
        } else {
            // Removal is by page, not by row, since the pages may have moved since the step was
            // recorded.
            m_list.removeExactly(op.pages);
        }
        return true;
    case Op::Kind::Removed:
        if (forward) {
            m_list.removeExactly(op.pages);
        } else {
            m_list.insertPages(op.row, op.pages);
        }
        return true;
    case Op::Kind::Reordered:
        reorder(forward ? op.after : op.pages);
        return true;
    case Op::Kind::Rotated:
        // Undoing negates the angle: a recorded 90 is undone with -90.
        return turn(op.pages, forward ? op.angle : -op.angle);
    }
    return true;
}

void PageHistory::reorder(const PageSequence& order) {
    // The rank of each page in the target order.
    std::unordered_map<const Page*, int> rank;
    for (size_t i = 0; i < order.size(); ++i) {
        rank.emplace(order[i].get(), static_cast<int>(i));
    }
    PageSequence now = m_list.pages();
    std::vector<size_t> places;
    PageSequence inOrder;
    // The set of rows these pages hold stays the same; only which page sits in each row changes.
    // For example, target [A,B] and list [B,X,A] give places {0,2}, sorted [A,B], and the result
    // [A,X,B].
    for (size_t row = 0; row < now.size(); ++row) {
        if (rank.count(now[row].get())) {
            places.push_back(row);
            inOrder.push_back(now[row]);
        }
    }
    std::stable_sort(inOrder.begin(), inOrder.end(), [&](const PageRef& a, const PageRef& b) {
        return rank.at(a.get()) < rank.at(b.get());
    });
    for (size_t i = 0; i < places.size(); ++i) {
        now[places[i]] = inOrder[i];
    }
    // setOrder runs only when something moved.
    if (now != m_list.pages()) {
        m_list.setOrder(now);
    }
}

bool PageHistory::turn(const PageSequence& pages, int angle) {
    const bool quarter = ((angle % 360) + 360) % 180 == 90;
    bool whole = true;
    for (const PageRef& page : pages) {
        const QImage turned = rotatePageImage(page->image(), angle);
        if (turned.isNull()) {
            whole = false;
            // An unreadable page stays as it is; the remaining pages are still turned.
            continue;
        }
        page->setImage(turned);
        if (quarter) {
            std::swap(page->params().DpiX, page->params().DpiY);
        }
        m_list.imageChanged(m_list.rowOf(page.get()));
    }
    return whole;
}

void PageHistory::selectPresent(const Step& step) {
    QList<int> rows;
    for (const Op& op : step) {
        // Selects the step's pages that are listed after the replay. Undoing an insertion selects
        // none of its pages, since they are gone.
        for (const PageRef& page : op.kind == Op::Kind::Reordered ? op.after : op.pages) {
            const int row = m_list.rowOf(page.get());
            if (row >= 0 && !rows.contains(row)) {
                rows << row;
            }
        }
    }
    if (!rows.isEmpty()) {
        // Rows are sorted ascending; duplicates were skipped above.
        std::sort(rows.begin(), rows.end());
        m_list.selectRows(rows);
    }
}

} // namespace pages
