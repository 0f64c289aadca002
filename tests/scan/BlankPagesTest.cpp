/*
 * Checks blank-page detection. nonDominantShare gives the fraction of a page's pixels that are off
 * its dominant colour, and RemoveBlankPages either deletes the pages it judges blank at a given
 * threshold or selects them. The test pages are synthetic grey, RGB and bilevel images, and pages
 * are told apart by their widths. The cases cover the threshold boundary, the page that moves up
 * after a deletion, pages inserted from the progress callback during a run, cancellation and a
 * zero threshold.
 */
#include "scan/BlankPages.h"

#include "pages/PageList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>

using scan::kBlankPageThreshold;
using scan::nonDominantShare;
using scan::RemoveBlankPages;

namespace {

/// A 400 x 100 grey page (40 000 pixels), white with `dark` black pixels.
QImage greyPage(int dark, uchar background = 255, uchar ink = 0) {
    QImage image(400, 100, QImage::Format_Grayscale8);
    image.fill(background);
    for (int i = 0; i < dark; ++i) {
        image.scanLine(i / 400)[i % 400] = ink;
    }
    return image;
}

pages::PageRef page(const QImage& image) {
    return std::make_shared<pages::Page>(image);
}

QList<int> widths(const pages::PageList& list) {
    QList<int> out;
    for (const pages::PageRef& p : list.pages()) {
        out << p->size().width();
    }
    return out;
}

struct ShareCase {
    const char* name;
    QImage image;
    double share;
};
class NonDominantShareTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(NonDominantShareTest, CountsPixelsOffTheDominantColour) {
    EXPECT_DOUBLE_EQ(nonDominantShare(GetParam().image), GetParam().share);
}

// The top five rows hold the first colour and the bottom five the second, so each colour covers
// exactly half of the 100 pixels.
QImage rgbHalf(QRgb first, QRgb second) {
    QImage image(10, 10, QImage::Format_RGB888);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            image.setPixel(x, y, y < 5 ? first : second);
        }
    }
    return image;
}

/// A 13-pixel-wide bilevel page, all white, whose padding bits are black.
QImage monoWithDirtyPadding() {
    QImage image = pages::newBilevelImage(13, 4);
    for (int y = 0; y < 4; ++y) {
        image.scanLine(y)[1] = 0xf8; // pixels 8..12 white, padding bits 0 (black)
    }
    return image;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, NonDominantShareTest,
    ::testing::Values(ShareCase{"WhiteGrey", greyPage(0), 0.0},
                      ShareCase{"QuarterPercent", greyPage(100), 0.0025},
                      ShareCase{"MostlyBlack", greyPage(39900), 0.0025},
                      // 127 is nearer to black, 128 nearer to white
                      ShareCase{"GreyMidpoint", greyPage(20000, 128, 127), 0.5},
                      ShareCase{"ColourNearer", rgbHalf(qRgb(130, 130, 122), qRgb(128, 128, 127)),
                                0.5},
                      ShareCase{"MonoPaddingIgnored", monoWithDirtyPadding(), 0.0}),
    [](const auto& info) { return info.param.name; });

struct RemovalCase {
    const char* name;
    int dark;
    bool removed;
};
class BlankThresholdTest : public ::testing::TestWithParam<RemovalCase> {};

// 100 dark pixels out of 40000 is exactly 0.0025 and the page is removed, while 101 is kept. 39950
// dark leaves 50 white pixels, a share of 0.00125, so that page is removed too.
TEST_P(BlankThresholdTest, RemovesPagesAtMostAQuarterPercentOff) {
    pages::PageList list;
    list.appendPages({page(greyPage(GetParam().dark))});
    RemoveBlankPages(list, kBlankPageThreshold, true);
    EXPECT_EQ(list.count(), GetParam().removed ? 0 : 1);
}
INSTANTIATE_TEST_SUITE_P(Pages, BlankThresholdTest,
                         ::testing::Values(RemovalCase{"Empty", 0, true},
                                           RemovalCase{"ExactlyAtThreshold", 100, true},
                                           RemovalCase{"SlightlyMore", 101, false},
                                           RemovalCase{"AlmostAllBlack", 39950, true},
                                           RemovalCase{"Text", 4000, false}),
                         [](const auto& info) { return info.param.name; });

// The blanks at positions 2 and 3 are adjacent. Once the first is deleted, the second moves into
// its index and still has to be tested. The last page has 10 white pixels, a share of 0.00025, so
// it is removed as well.
TEST(RemoveBlankPagesTest, TestsThePageThatMovesUpAfterADeletion) {
    pages::PageList list;
    // Widths tell the pages apart: 400 blank, 401.. content.
    QImage content = greyPage(4000).copy(0, 0, 401, 100);
    QImage content2 = greyPage(4000).copy(0, 0, 402, 100);
    list.appendPages({page(greyPage(0)), page(content), page(greyPage(0)), page(greyPage(0)),
                      page(content2), page(greyPage(39990))});
    RemoveBlankPages(list, kBlankPageThreshold, true);
    EXPECT_EQ(widths(list), (QList<int>{401, 402}));
}

TEST(RemoveBlankPagesTest, EmptiesAListOfBlankPages) {
    pages::PageList list;
    // An untouched new bilevel image counts as blank, just as the all-white grey pages do.
    list.appendPages({page(greyPage(0)), page(greyPage(0)), page(pages::newBilevelImage(50, 50))});
    RemoveBlankPages(list, kBlankPageThreshold, true);
    EXPECT_EQ(list.count(), 0);
}

// The list alternates ten blank pages with ten 401-wide content pages. On its first call, the
// progress callback inserts a blank page 403 pixels wide at the front. The run must end at 100
// with progress never decreasing, remove the ten original blanks and leave the inserted page
// untouched.
TEST(RemoveBlankPagesTest, ReportsProgressAndKeepsPagesAddedWhileItRuns) {
    pages::PageList list;
    QImage content = greyPage(4000).copy(0, 0, 401, 100);
    for (int i = 0; i < 20; ++i) {
        list.appendPages({page(i % 2 ? content : greyPage(0))});
    }
    QList<int> progress;
    common::BlockingOptions control;
    control.progress = [&](int percent) {
        if (progress.isEmpty()) {
            list.insertPages(0, {page(greyPage(0).copy(0, 0, 403, 100))}); // a blank scan
        }
        progress << percent;
    };
    EXPECT_TRUE(RemoveBlankPages(list, kBlankPageThreshold, true, control));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    QList<int> expected{403};
    for (int i = 0; i < 10; ++i) {
        expected << 401;
    }
    EXPECT_EQ(widths(list), expected) << "the page that came during the run is not tested";
}

// The stop is requested before the call, so both the deleting and the selecting run return false
// and change neither the pages nor the selection of row 1.
TEST(RemoveBlankPagesTest, ACancelKeepsTheListAsItWas) {
    pages::PageList list;
    list.appendPages({page(greyPage(0)), page(greyPage(4000)), page(greyPage(0))});
    list.selectRows({1});
    std::stop_source cancel;
    cancel.request_stop();
    common::BlockingOptions control;
    control.stop = cancel.get_token();
    EXPECT_FALSE(RemoveBlankPages(list, kBlankPageThreshold, true, control));
    EXPECT_EQ(list.count(), 3);
    EXPECT_FALSE(RemoveBlankPages(list, kBlankPageThreshold, false, control));
    EXPECT_EQ(list.selectedRows(), QList<int>{1});
}

// With deletion off, only the blank rows 0 and 2 end up selected, and all three pages remain.
TEST(RemoveBlankPagesTest, WithoutDeletingTheBlankPagesAreSelected) {
    pages::PageList list;
    list.appendPages({page(greyPage(0)), page(greyPage(4000)), page(greyPage(0))});
    EXPECT_TRUE(RemoveBlankPages(list, kBlankPageThreshold, false));
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.selectedRows(), (QList<int>{0, 2}));
}

// A zero threshold keeps even a page with no dark pixels.
TEST(RemoveBlankPagesTest, ThresholdZeroDoesNothing) {
    pages::PageList list;
    list.appendPages({page(greyPage(0))});
    RemoveBlankPages(list, 0.0, true);
    EXPECT_EQ(list.count(), 1);
}

} // namespace
