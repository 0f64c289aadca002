// Where a page image goes on the sheet: the one routine of preview and printing.

#include "output/PrintLayout.h"

#include <gtest/gtest.h>

namespace {

using output::PrintMargins;
using output::PrintPlacement;
using output::PrintPosition;
using output::PrintSize;

// A4 in points (1/72 inch), the paper every case here is laid out on.
const QSizeF kA4(595.276, 841.89);
/// A5 at 300 dpi: 148 x 210 mm.
const QSize kA5At300(1748, 2480);

// One layout case. Margins are in inches (0.5 gives 36 pt), pixels and dpi describe the image, and
// the same dpi applies to both axes.
struct LayoutCase {
    const char* name;
    PrintMargins margins;
    PrintSize size;
    PrintPosition position;
    QSize pixels;
    int dpi;
    QRectF expected; ///< points
};

// Worked numbers for the cases below. At original size an A5 page at 300 dpi is 1748 / 300 × 72 =
// 419.52 pt by 2480 / 300 × 72 = 595.2 pt. Centred on bare A4 its corner is ((595.276 − 419.52) /
// 2, (841.89 − 595.2) / 2). With 2-inch margins only 307.276 pt of width is left, so it shrinks to
// that width. At dpi 0 it has no physical size and falls back to fitting, which matches
// FitNoMarginsTopLeft.
class PrintLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PrintLayoutTest, PlacesTheImageInsideTheMargins) {
    const LayoutCase& c = GetParam();
    PrintPlacement p;
    p.paper = kA4;
    p.margins = c.margins;
    p.size = c.size;
    p.position = c.position;
    // Returns the image's rectangle on the sheet in points, from its pixel size and per-axis dpi.
    const QRectF r = output::printTargetRect(p, c.pixels, c.dpi, c.dpi);
    EXPECT_NEAR(r.left(), c.expected.left(), 0.01);
    EXPECT_NEAR(r.top(), c.expected.top(), 0.01);
    EXPECT_NEAR(r.width(), c.expected.width(), 0.01);
    EXPECT_NEAR(r.height(), c.expected.height(), 0.01);
    const QRectF area = output::printableArea(p);
    // Every result must also lie within the printable area; the 0.001 pt slack absorbs
    // floating-point rounding.
    EXPECT_TRUE(area.adjusted(-0.001, -0.001, 0.001, 0.001).contains(r));
}

// A5 at 300 dpi fitted into A4 without margins is as wide as the sheet (595.276 pt) and
// 595.276 * 2480 / 1748 = 844.56 pt high, too high: the height rules, 841.89 pt, and the
// width becomes 841.89 * 1748 / 2480 = 593.39 pt.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintLayoutTest,
    ::testing::Values(LayoutCase{"FitNoMarginsCentred",
                                 {0, 0, 0, 0},
                                 PrintSize::FitToPage,
                                 PrintPosition::Centered,
                                 kA5At300,
                                 300,
                                 QRectF(0.943, 0, 593.390, 841.89)},
                      LayoutCase{"FitNoMarginsTopLeft",
                                 {0, 0, 0, 0},
                                 PrintSize::FitToPage,
                                 PrintPosition::TopLeft,
                                 kA5At300,
                                 300,
                                 QRectF(0, 0, 593.390, 841.89)},
                      LayoutCase{"FitHalfInchTopLeft",
                                 {0.5, 0.5, 0.5, 0.5},
                                 PrintSize::FitToPage,
                                 PrintPosition::TopLeft,
                                 kA5At300,
                                 300,
                                 QRectF(36, 36, 523.276, 523.276 * 2480 / 1748)},
                      LayoutCase{"FitMixedCentred",
                                 {1, 0.25, 0.5, 2},
                                 PrintSize::FitToPage,
                                 PrintPosition::Centered,
                                 kA5At300,
                                 300,
                                 // area 144..559.276 x 72..823.89: 415.276 wide, 751.89 high; the
                                 // width rules: 415.276 x 589.19, centred vertically.
                                 QRectF(144, 72 + (751.89 - 589.188) / 2, 415.276, 589.188)},
                      LayoutCase{"FitMixedTopLeft",
                                 {1, 0.25, 0.5, 2},
                                 PrintSize::FitToPage,
                                 PrintPosition::TopLeft,
                                 kA5At300,
                                 300,
                                 QRectF(144, 72, 415.276, 589.188)},
                      LayoutCase{
                          "OriginalA5Centred",
                          {0, 0, 0, 0},
                          PrintSize::OriginalSize,
                          PrintPosition::Centered,
                          kA5At300,
                          300,
                          QRectF((595.276 - 419.52) / 2, (841.89 - 595.2) / 2, 419.52, 595.2)},
                      LayoutCase{"OriginalA5TopLeft",
                                 {0.5, 0, 0, 1},
                                 PrintSize::OriginalSize,
                                 PrintPosition::TopLeft,
                                 kA5At300,
                                 300,
                                 QRectF(72, 36, 419.52, 595.2)},
                      LayoutCase{"OriginalTooLargeShrinks",
                                 {2, 2, 2, 2},
                                 PrintSize::OriginalSize,
                                 PrintPosition::TopLeft,
                                 kA5At300,
                                 300,
                                 // room 307.276 x 553.89: the width rules.
                                 QRectF(144, 144, 307.276, 307.276 * 2480 / 1748)},
                      LayoutCase{"OriginalWithoutResolutionFits",
                                 {0, 0, 0, 0},
                                 PrintSize::OriginalSize,
                                 PrintPosition::TopLeft,
                                 kA5At300,
                                 0,
                                 QRectF(0, 0, 593.390, 841.89)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrintLayoutEdgeTest, MarginsWithoutRoomOrAnEmptyImageGiveNothing) {
    PrintPlacement p;
    p.paper = kA4;
    // Left and right margins of 5 in each leave no width, so both the area and the target are
    // empty.
    p.margins = {0, 0, 5, 5}; // 720 pt of 595
    EXPECT_TRUE(output::printableArea(p).isEmpty());
    EXPECT_TRUE(output::printTargetRect(p, kA5At300, 300, 300).isEmpty());
    p.margins = {};
    // An empty image size gives an empty target even with the whole sheet free.
    EXPECT_TRUE(output::printTargetRect(p, QSize(), 300, 300).isEmpty());
}

TEST(PrintLayoutEdgeTest, ProportionsAreThoseOnPaper) {
    // 200 x 100 pixels at 100 x 50 dpi are 2 x 2 inches: a square on paper.
    PrintPlacement p;
    // With the placement's defaults the square is fitted. The 200 pt height rules, giving 200 ×
    // 200 centred at x = (400 − 200) / 2 = 100. Ignoring the dpi would keep the 2:1 pixel shape
    // instead.
    p.paper = QSizeF(400, 200);
    const QRectF r = output::printTargetRect(p, QSize(200, 100), 100, 50);
    EXPECT_NEAR(r.width(), 200, 0.01);
    EXPECT_NEAR(r.height(), 200, 0.01);
    EXPECT_NEAR(r.left(), 100, 0.01);
}

} // namespace
