/*
 * Tests tone curves. Each channel's control points become a 256-entry lookup table, and the tables
 * are applied to RGB888 images. The cases check the identity curve, and that each table passes
 * through its points and stays flat beyond the end points. Further cases check that a channel
 * curve is applied before the composite curve, and the rules for adding, moving and removing
 * points, including the total limit. A last case checks that setCurves refuses an invalid set as a
 * whole and leaves the curves unchanged.
 */
#include "pages/ToneCurves.h"

#include <gtest/gtest.h>

#include <random>

using namespace pages;

namespace {

// A fixed seed makes the noise repeat from run to run, so failures can be reproduced.
QImage noise(int width, int height, unsigned seed) {
    QImage image(width, height, QImage::Format_RGB888);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x) {
            row[x] = uchar(random());
        }
    }
    return image;
}

// Copies the current points of every channel, swaps in the given list for one channel and applies
// all four at once; a refused set fails the calling test.
ToneCurves withPoints(int channel, std::vector<CurvePoint> points) {
    ToneCurves curves;
    std::array<std::vector<CurvePoint>, ToneCurves::kChannels> all;
    for (int c = 0; c < ToneCurves::kChannels; ++c) {
        all[std::size_t(c)] = curves.points(c);
    }
    all[std::size_t(channel)] = std::move(points);
    EXPECT_TRUE(curves.setCurves(all));
    return curves;
}

TEST(ToneCurvesTest, IdentityLeavesTheImageByteForByte) {
    const QImage source = noise(37, 19, 1);
    QImage target(source.size(), QImage::Format_RGB888);
    applyToneTables(source, target, ToneCurves().channelTables());
    EXPECT_EQ(target, source);
    EXPECT_TRUE(ToneCurves().isIdentity());
}

struct CurveCase {
    const char* name;
    std::vector<CurvePoint> points;
};

class CurveTableTest : public ::testing::TestWithParam<CurveCase> {};

// For every channel, the table must hit each point exactly. Below the first input it repeats the
// first output, and from the last input up to 255 it repeats the last output.
TEST_P(CurveTableTest, PassesThroughItsPointsAndIsFlatBeyondTheEnds) {
    const auto& points = GetParam().points;
    for (int channel = 0; channel < ToneCurves::kChannels; ++channel) {
        const ToneTable table = withPoints(channel, points).table(channel);
        for (const CurvePoint& p : points) {
            EXPECT_EQ(table[std::size_t(p.input)], p.output) << channel << " at " << p.input;
        }
        for (int level = 0; level < points.front().input; ++level) {
            EXPECT_EQ(table[std::size_t(level)], points.front().output);
        }
        for (int level = points.back().input; level < 256; ++level) {
            EXPECT_EQ(table[std::size_t(level)], points.back().output);
        }
    }
}

// The cases include end points inside the range (30 to 220), a full jump within one level and a
// sharp swing up and down; each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Curves, CurveTableTest,
    ::testing::Values(CurveCase{"Identity", {{0, 0}, {255, 255}}},
                      CurveCase{"Inverted", {{0, 255}, {255, 0}}},
                      CurveCase{"RedExample", {{0, 0}, {128, 180}, {255, 255}}},
                      CurveCase{"InnerEnds", {{30, 10}, {90, 200}, {140, 40}, {220, 250}}},
                      CurveCase{"Steep", {{100, 0}, {101, 255}}},
                      CurveCase{"Overshoot", {{0, 0}, {20, 250}, {40, 5}, {255, 255}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToneCurvesTest, ChannelCurveComesFirstThenTheComposite) {
    ToneCurves curves = withPoints(ToneCurves::Red, {{0, 0}, {100, 200}, {255, 255}});
    std::array<std::vector<CurvePoint>, 4> all;
    for (int c = 0; c < 4; ++c) {
        all[std::size_t(c)] = curves.points(c);
    }
    // The composite curve is set to the inverted line while the red curve from above is kept.
    all[ToneCurves::Rgb] = {{0, 255}, {255, 0}};
    ASSERT_TRUE(curves.setCurves(all));
    const ToneTable red = curves.table(ToneCurves::Red);
    const ToneTable composite = curves.table(ToneCurves::Rgb);
    const ChannelTables tables = curves.channelTables();
    for (std::size_t level = 0; level < 256; ++level) {
        // Red goes through its own table first and then the composite; green keeps its default
        // curve, so only the composite shows.
        EXPECT_EQ(tables.channel[0][level], composite[red[level]]);
        EXPECT_EQ(tables.channel[1][level], composite[level]);
    }
    // The other order would give red[composite[100]] = red[155], not composite[200] = 55.
    EXPECT_EQ(tables.channel[0][100], 55);
}

TEST(ToneCurvesTest, PointsKeepStrictlyIncreasingInputsAndTheLimits) {
    ToneCurves curves;
    // Each channel starts with two points, one at each end, so a point in the middle lands at
    // index 1.
    EXPECT_EQ(curves.addPoint(ToneCurves::Green, {100, 120}), 1);
    EXPECT_EQ(curves.addPoint(ToneCurves::Green, {100, 50}), -1); // input taken
    // Input 256 lies outside the 0 to 255 levels.
    EXPECT_EQ(curves.addPoint(ToneCurves::Green, {256, 50}), -1);
    // Moving stops one level short of the neighbours.
    EXPECT_EQ(curves.movePoint(ToneCurves::Green, 1, {300, -4}), (CurvePoint{254, 0}));
    EXPECT_EQ(curves.movePoint(ToneCurves::Green, 1, {0, 10}), (CurvePoint{1, 10}));
    // Never fewer than two points.
    EXPECT_TRUE(curves.removePoint(ToneCurves::Green, 1));
    // Removing the point at index 0 would leave a single point, so it is refused.
    EXPECT_FALSE(curves.removePoint(ToneCurves::Green, 0));
    EXPECT_EQ(curves.points(ToneCurves::Green).size(), 2u);
    // 58 points together at most: 8 now, 50 more fit, the 59th is refused.
    for (int i = 1; i <= 50; ++i) {
        // Inputs 5 to 250 avoid 0 and 255, which the blue end points already use.
        ASSERT_GE(curves.addPoint(ToneCurves::Blue, {i * 5, i}), 0) << i;
    }
    EXPECT_EQ(curves.totalPoints(), ToneCurves::kMaxPoints);
    EXPECT_EQ(curves.addPoint(ToneCurves::Red, {7, 7}), -1);
    EXPECT_EQ(curves.totalPoints(), ToneCurves::kMaxPoints);
}

TEST(ToneCurvesTest, SetCurvesRefusesBrokenCurvesWhole) {
    ToneCurves curves = withPoints(ToneCurves::Red, {{0, 0}, {128, 180}, {255, 255}});
    const ToneCurves before = curves;
    // The green list repeats input 9, so its inputs are not strictly increasing.
    std::array<std::vector<CurvePoint>, 4> all{{{{0, 0}, {255, 255}},
                                                {{0, 0}, {9, 9}, {9, 10}, {255, 255}},
                                                {{0, 0}, {255, 255}},
                                                {{0, 0}, {255, 255}}}};
    EXPECT_FALSE(curves.setCurves(all));
    // A curve of a single point is refused too.
    all[1] = {{0, 0}};
    EXPECT_FALSE(curves.setCurves(all));
    // Neither refused call changed any curve.
    EXPECT_EQ(curves, before);
}

} // namespace
