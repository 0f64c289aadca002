#pragma once

#include "pages/Page.h"

#include <QObject>

#include <deque>
#include <vector>

namespace pages {

class PageList;

/// Undo and redo of a page list's changes: every batch of the list (PageList::Batch: a
/// scan batch, the pages of one load, a deletion, "Alles löschen", a move, the removal
/// after a save) is one step; rotations join the step of their batch through
/// `recordRotation`. Steps hold the pages they took out of the list, which stay in the
/// page store (spilled like any other page) until their step falls off the end; the
/// history keeps `limit` steps.
///
/// Steps are kept as changes, not as copies of the list: undoing one puts back what it
/// removed (at its former rows), removes what it added (wherever those pages are now),
/// restores the former order of the pages it moved and turns back what it turned (a
/// page whose image the editor replaced meanwhile is turned back from the editor's
/// image). The editor's write-back is no step here, and the editor's own undo (of its
/// working image) is separate: no step of one is ever undone by the other.
///
/// Lives on the list's thread.
class PageHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultLimit = 100;

    explicit PageHistory(PageList& list, int limit = kDefaultLimit, QObject* parent = nullptr);
    ~PageHistory() override;

    bool canUndo() const { return !m_undo.empty() && !m_applying; }
    bool canRedo() const { return !m_redo.empty() && !m_applying; }
    int undoSteps() const { return static_cast<int>(m_undo.size()); }
    int redoSteps() const { return static_cast<int>(m_redo.size()); }

    /// `pages` were turned by `angle` degrees (positive counter-clockwise) in the batch
    /// open now (or as a step of their own without one).
    void recordRotation(const PageSequence& pages, int angle);

    enum class Outcome {
        NoStep,     ///< nothing to take back or do again, or a batch of the list is open
        Done,       ///< the step was taken back or done again
        Unreadable, ///< as Done, but a page whose pixels cannot be read stays as it is
    };
    /// Takes back the last step.
    Outcome undo();
    /// Does the step taken back last again.
    Outcome redo();
    /// Forgets every step.
    void clear();

signals:
    /// `canUndo` or `canRedo` may have changed.
    void changed();

private:
    struct Op {
        enum class Kind { Inserted, Removed, Reordered, Rotated };
        Kind kind = Kind::Inserted;
        PageSequence pages; ///< Inserted, Removed, Rotated; Reordered: the order before
        PageSequence after; ///< Reordered: the order after
        int row = 0;        ///< Inserted, Removed: the first row
        int angle = 0;      ///< Rotated
    };
    using Step = std::vector<Op>;

    void batchStarted();
    void batchFinished();
    void record(Op op);
    bool apply(const Step& step, bool forward);
    bool applyOp(const Op& op, bool forward);
    /// Gives the pages of `order` that are in the list the relative order of `order`,
    /// in the rows they hold now.
    void reorder(const PageSequence& order);
    bool turn(const PageSequence& pages, int angle);
    void selectPresent(const Step& step);

    PageList& m_list;
    int m_limit;
    std::deque<Step> m_undo;
    std::vector<Step> m_redo;
    Step m_open;
    bool m_recording = false;
    bool m_applying = false;
    PageSequence m_orderBefore; ///< the order at layoutAboutToBeChanged
};

} // namespace pages
