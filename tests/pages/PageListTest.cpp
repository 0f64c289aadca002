/*
 * Tests PageList labels, selection, removal, moves and where scanned sheets land. fill builds a
 * list of labelled pages and labels reads the labels back, so most tests compare label lists to
 * tell which pages ended where. A label is given once, when a page arrives, and then travels with
 * its page.
 */
#include "pages/PageList.h"

#include <gtest/gtest.h>

using namespace pages;

namespace {

PageRef makePage(int width) {
    return std::make_shared<Page>(newBilevelImage(width, 10));
}

/// A list of n pages, labelled as they arrive; page k has width 10 + k.
void fill(PageList& list, int n) {
    // appendPages returns the row the page landed at, and labelling that row gives page k the
    // label of row k, so the fourth page is "No 004".
    for (int k = 0; k < n; ++k) {
        const int row = list.appendPages({makePage(10 + k)});
        list.labelPage(row);
    }
}

QStringList labels(const PageList& list) {
    QStringList out;
    for (const PageRef& p : list.pages()) {
        out << p->label();
    }
    return out;
}

struct LabelCase {
    int index;
    const char* label;
};
class PageLabelTest : public ::testing::TestWithParam<LabelCase> {};
// pageLabel takes a zero-based index, adds one and pads to three digits, so 998 gives "No 999" and
// 999 gives "No 1000" without any cut.
TEST_P(PageLabelTest, FormatsAtLeastThreeDigits) {
    EXPECT_EQ(pageLabel(GetParam().index), QString::fromLatin1(GetParam().label));
}
INSTANTIATE_TEST_SUITE_P(Labels, PageLabelTest,
                         ::testing::Values(LabelCase{0, "No 001"}, LabelCase{11, "No 012"},
                                           LabelCase{998, "No 999"}, LabelCase{999, "No 1000"}));

// Removing "No 002" renumbers nothing, and moving row 2 ("No 004") to the front carries its label
// along.
TEST(PageListTest, LabelsSurviveDeleteAndMove) {
    PageList list;
    fill(list, 4);
    list.removePages({1});
    EXPECT_EQ(labels(list), (QStringList{"No 001", "No 003", "No 004"}));
    list.movePages({2}, 0);
    EXPECT_EQ(labels(list), (QStringList{"No 004", "No 001", "No 003"}));
}

// Rows given as {4, 1} are taken in display order, "No 002" then "No 005", and placed before the
// page that was at row 3 ("No 004"), giving 001, 003, 002, 005, 004 with both moved pages selected
// at rows 2 and 3.
TEST(PageListTest, MovesSelectedPagesInDisplayOrderBeforeTarget) {
    PageList list;
    fill(list, 5);
    list.movePages({4, 1}, 3);
    EXPECT_EQ(labels(list), (QStringList{"No 001", "No 003", "No 002", "No 005", "No 004"}));
    EXPECT_EQ(list.selectedRows(), (QList<int>{2, 3}));
}

TEST(PageListTest, SelectedSequenceHoldsOnlySelectedPages) {
    PageList list;
    fill(list, 4);
    list.selectRows({3, 1});
    // With rows passed as {3, 1}, the sequence still comes out as row 1 then row 3;
    // sequence(false) holds every page, selected or not.
    const PageSequence seq = list.sequence(true);
    ASSERT_EQ(seq.size(), 2u);
    EXPECT_EQ(seq[0]->label(), QStringLiteral("No 002"));
    EXPECT_EQ(seq[1]->label(), QStringLiteral("No 004"));
    EXPECT_EQ(list.sequence(false).size(), 4u);
}

TEST(PageListTest, SelectionKeepsTheOrderOfSelectingAcrossRemovesAndMoves) {
    PageList list;
    fill(list, 5);
    for (int row : {3, 0, 4}) { // Ctrl+click one page after the other
        list.selectionModel()->select(list.index(row), QItemSelectionModel::Select);
    }
    // The rows stay in click order, and sequence(true) follows it, so the first page is "No 004".
    EXPECT_EQ(list.selectedRows(), (QList<int>{3, 0, 4}));
    const PageSequence seq = list.sequence(true);
    ASSERT_EQ(seq.size(), 3u);
    EXPECT_EQ(seq[0]->label(), QStringLiteral("No 004"));
    EXPECT_EQ(seq[2]->label(), QStringLiteral("No 005"));

    list.selectionModel()->select(list.index(0), QItemSelectionModel::Deselect);
    list.selectionModel()->select(list.index(0), QItemSelectionModel::Select);
    EXPECT_EQ(list.selectedRows(), (QList<int>{3, 4, 0})); // re-selected goes last

    // Rows 3 and 4 shift up to 1 and 2; row 0 keeps both its row and its place at the end of the
    // selection.
    list.removePages({1, 2}); // rows shift up by two
    EXPECT_EQ(list.selectedRows(), (QList<int>{1, 2, 0}));
    EXPECT_EQ(labels(list), (QStringList{"No 001", "No 004", "No 005"}));
}

TEST(PageListTest, RemovesScatteredRowsInOneCall) {
    PageList list;
    fill(list, 7);
    int emitted = 0;
    int lastCount = -1;
    QObject::connect(&list, &PageList::countChanged, [&](int n) {
        ++emitted;
        lastCount = n;
    });
    // The duplicate 3 and the out-of-range 99 and -1 are ignored; rows 6, 0, 2 and 3 go in one
    // change, so countChanged fires once, with 3.
    list.removePages({6, 0, 2, 3, 3, 99, -1});
    EXPECT_EQ(labels(list), (QStringList{"No 002", "No 005", "No 006"}));
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(lastCount, 3);
    list.clear();
    EXPECT_EQ(lastCount, 0);
    EXPECT_EQ(list.currentRow(), -1);
}

struct AcquireCase {
    const char* name;
    int current; ///< current page before the scan, -1 for none
    bool appendAtEnd;
    QStringList expected;
};
class AcquireTest : public ::testing::TestWithParam<AcquireCase> {};

TEST_P(AcquireTest, LabelsSheetsWhereTheyLandAndSelectsTheLastPage) {
    PageList list;
    fill(list, 3);
    list.setCurrentRow(GetParam().current);
    int position = list.acquisitionInsertPosition(GetParam().appendAtEnd);
    for (int sheet = 0; sheet < 2; ++sheet) {
        // insertAcquiredPage returns the row it used, so adding one puts the next sheet right
        // after the previous one.
        position = list.insertAcquiredPage(position, makePage(50 + sheet)) + 1;
    }
    EXPECT_EQ(labels(list), GetParam().expected);
    EXPECT_EQ(list.currentRow(), 4);
    EXPECT_EQ(list.selectedRows(), (QList<int>{4}));
}

// In InsertAtCurrent the sheets carry the labels of the rows they land at, so "No 002" and "No
// 003" each appear twice; with appendAtEnd set, the current row 0 has no effect.
INSTANTIATE_TEST_SUITE_P(
    Positions, AcquireTest,
    ::testing::Values(
        AcquireCase{
            "AppendWithoutCurrent", -1, false, {"No 001", "No 002", "No 003", "No 004", "No 005"}},
        AcquireCase{
            "InsertAtCurrent", 1, false, {"No 001", "No 002", "No 003", "No 002", "No 003"}},
        AcquireCase{"AppendAtEndIgnoresCurrent",
                    0,
                    true,
                    {"No 001", "No 002", "No 003", "No 004", "No 005"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageListTest, PagesFromFilesAreLabelledByArrivalButEditorPagesAreNot) {
    PageList list;
    std::vector<PageRef> many;
    for (int k = 0; k < 1000; ++k) {
        many.push_back(makePage(1));
    }
    list.appendLabelledPages(many);
    // A labelled page arriving at row 999 becomes "No 1000"; a page added with appendPages gets no
    // label.
    EXPECT_EQ(list.page(999)->label(), QStringLiteral("No 1000"));
    list.appendPages({makePage(2)}); // the editor's "save as new page"
    EXPECT_TRUE(list.page(1000)->label().isEmpty());
    list.removePages({0});
    // After row 0 is removed, the new page still lands at row 1000 and is labelled by that row,
    // "No 1001", which repeats no label already in the list.
    list.appendLabelledPages({makePage(3)}); // arrives at row 1000 again
    EXPECT_EQ(list.page(1000)->label(), QStringLiteral("No 1001"));
}

TEST(PageListTest, MoveKeepsPersistentIndexesOnTheirPages) {
    PageList list;
    fill(list, 4);
    const QPersistentModelIndex first(list.index(0));
    // Target 4 lies past the last row, so the first page moves to the end, row 3, and the
    // persistent index follows it there.
    list.movePages({0}, 4);
    EXPECT_EQ(first.row(), 3);
    EXPECT_EQ(first.data(PageList::LabelRole).toString(), QStringLiteral("No 001"));
}

} // namespace
