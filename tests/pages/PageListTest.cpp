#include "pages/PageList.h"

#include <gtest/gtest.h>

using namespace pages;

namespace {

PageRef makePage(int width) {
    return std::make_shared<Page>(newBilevelImage(width, 10));
}

/// A list of n pages, labelled as they arrive; page k has width 10 + k.
void fill(PageList& list, int n) {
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

} // namespace

struct LabelCase {
    int index;
    const char* label;
};
class PageLabelTest : public ::testing::TestWithParam<LabelCase> {};
TEST_P(PageLabelTest, FormatsAtLeastThreeDigits) {
    EXPECT_EQ(pageLabel(GetParam().index), QString::fromLatin1(GetParam().label));
}
INSTANTIATE_TEST_SUITE_P(Labels, PageLabelTest,
                         ::testing::Values(LabelCase{0, "No 001"}, LabelCase{11, "No 012"},
                                           LabelCase{998, "No 999"}, LabelCase{999, "No 1000"}));

TEST(PageListTest, LabelsSurviveDeleteAndMove) {
    PageList list;
    fill(list, 4);
    list.removePages({1});
    EXPECT_EQ(labels(list), (QStringList{"No 001", "No 003", "No 004"}));
    list.movePages({2}, 0);
    EXPECT_EQ(labels(list), (QStringList{"No 004", "No 001", "No 003"}));
}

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
    const PageSequence seq = list.sequence(true);
    ASSERT_EQ(seq.size(), 2u);
    EXPECT_EQ(seq[0]->label(), QStringLiteral("No 002"));
    EXPECT_EQ(seq[1]->label(), QStringLiteral("No 004"));
    EXPECT_EQ(list.sequence(false).size(), 4u);
}
