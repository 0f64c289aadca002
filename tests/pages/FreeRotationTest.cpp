/*
 * Tests turning a picture by any angle. grownRotationSize gives a canvas that holds the whole
 * turned picture; croppedRotationSize gives a smaller canvas with no uncovered area. rotateFreely
 * draws the source into the size it is given, optionally handing output rows to a RowBands
 * function. The checks cover the sizes, where a dark block lands, white corners and exact flat
 * colour, identical bytes for any band split, and ImageEditor::rotateFreely taking multiples of 90
 * degrees as exact quarter turns.
 */
#include "pages/FreeRotation.h"

#include "pages/ImageEditor.h"
#include "pages/PageRotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace pages;

namespace {

QImage filled(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

// Fills only the width * 3 pixel bytes of each row from a seeded generator, so the same seed gives
// the same picture on every run.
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

/// The centre of mass of the dark pixels (below 128 in green).
QPointF darkCentre(const QImage& image) {
    // Reads green at byte x * 3 + 1, which assumes RGB888 rows, and weights each dark pixel at its
    // centre (x + 0.5). It returns (-1, -1) when nothing is dark.
    double sx = 0;
    double sy = 0;
    double n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (row[x * 3 + 1] < 128) {
                sx += x + 0.5;
                sy += y + 0.5;
                n += 1;
            }
        }
    }
    return n > 0 ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
}

// One expectation: the source size, the angle in degrees and the canvas size expected from
// grownRotationSize.
struct SizeCase {
    QSize size;
    double degrees;
    QSize grown;
};

class GrownSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(GrownSizeTest, HoldsTheWholeTurnedPicture) {
    EXPECT_EQ(grownRotationSize(GetParam().size, GetParam().degrees), GetParam().grown);
}

// For the non-quarter angles, the expected sizes match rounding w·|cos| + h·|sin| and w·|sin| +
// h·|cos| up. For 2.5° on 2480 x 3508 this gives 2630.6 and 3612.9, so 2631 x 3613, and 45° gives
// 4234.1, so 4235. A sign change gives the same size, 90° and -270° swap the sides, and 0° and
// 180° keep them.
INSTANTIATE_TEST_SUITE_P(Sizes, GrownSizeTest,
                         ::testing::Values(SizeCase{{2480, 3508}, 2.5, {2631, 3613}},
                                           SizeCase{{2480, 3508}, -2.5, {2631, 3613}},
                                           SizeCase{{2480, 3508}, 45.0, {4235, 4235}},
                                           SizeCase{{2480, 3508}, 90.0, {3508, 2480}},
                                           SizeCase{{2480, 3508}, -270.0, {3508, 2480}},
                                           SizeCase{{2480, 3508}, 180.0, {2480, 3508}},
                                           SizeCase{{2480, 3508}, 0.0, {2480, 3508}},
                                           SizeCase{{100, 10}, 0.1, {101, 11}}));

TEST(FreeRotationTest, ABlockLandsWhereTheFormulaPutsItCounterClockwise) {
    // A 6 x 6 black block right of the centre of a white 200 x 120 image.
    QImage image = filled(200, 120, qRgb(255, 255, 255));
    // The block covers x 157..162 and y 57..62, so its centre is (160, 60), 60 px right of the
    // image centre (100, 60).
    for (int y = 57; y < 63; ++y) {
        for (int x = 157; x < 163; ++x) {
            image.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    for (const double degrees : {30.0, -30.0, 2.5, 135.0}) {
        const QSize size = grownRotationSize(image.size(), degrees);
        const QImage turned = rotateFreely(image, degrees, size);
        ASSERT_EQ(turned.size(), size);
        // Forward mapping about the centres; counter-clockwise on screen (y down).
        const double a = degrees * M_PI / 180.0;
        const double dx = 160.0 - 100.0;
        const double dy = 60.0 - 60.0;
        // At 30°, with dx = 60 and dy = 0, the block is expected 52 px right of the canvas centre
        // and 30 px above it, because y grows downwards.
        const QPointF expected(size.width() / 2.0 + dx * std::cos(a) + dy * std::sin(a),
                               size.height() / 2.0 - dx * std::sin(a) + dy * std::cos(a));
        const QPointF found = darkCentre(turned);
        EXPECT_NEAR(found.x(), expected.x(), 1.0) << degrees;
        EXPECT_NEAR(found.y(), expected.y(), 1.0) << degrees;
    }
    // Positive is counter-clockwise: a block right of the centre moves up.
    const QImage left = rotateFreely(image, 30.0, grownRotationSize(image.size(), 30.0));
    // At 30° the block rises 60 · sin 30° = 30 px, so a margin of 20 px leaves room for the 1 px
    // tolerance.
    EXPECT_LT(darkCentre(left).y(), left.height() / 2.0 - 20);
}

TEST(FreeRotationTest, CroppedTurnOfABlackPageLeavesNoUncoveredCorner) {
    // On an all-black page, any area the turned picture fails to cover would show up as a non-zero
    // byte.
    const QImage black = filled(310, 440, qRgb(0, 0, 0));
    for (const double degrees : {7.0, -7.0, 0.1, 44.9, 100.0}) {
        const QImage turned =
            rotateFreely(black, degrees, croppedRotationSize(black.size(), degrees));
        ASSERT_FALSE(turned.isNull());
        int notBlack = 0;
        for (int y = 0; y < turned.height(); ++y) {
            const uchar* row = turned.constScanLine(y);
            for (int x = 0; x < turned.width() * 3; ++x) {
                // Bytes are counted rather than pixels, so a single channel off zero also counts.
                notBlack += row[x] != 0;
            }
        }
        EXPECT_EQ(notBlack, 0) << degrees;
    }
}

TEST(FreeRotationTest, CroppedSizeKeepsTheProportionsLessTheMargin) {
    const QSize cropped = croppedRotationSize({2480, 3508}, 7.0);
    // k = min(w / (w c + h s), h / (w s + h c)) for c = cos 7°, s = sin 7°.
    const double c = std::cos(7.0 * M_PI / 180.0);
    const double s = std::sin(7.0 * M_PI / 180.0);
    // k is the largest scale at which the turned page still fits inside itself. For 7° it is about
    // 0.858, set by the width term, and the expected size is floor(k·side) less 4, about 2124 x
    // 3007.
    const double k = std::min(2480 / (2480 * c + 3508 * s), 3508 / (2480 * s + 3508 * c));
    EXPECT_EQ(cropped, QSize(int(std::floor(k * 2480)) - 4, int(std::floor(k * 3508)) - 4));
    // At 45° a 10 x 10 gives floor(7.07) - 4 = 3. For 3 x 3 the same sum is 2 - 4, yet the
    // expected size is 1 x 1.
    EXPECT_EQ(croppedRotationSize({10, 10}, 45.0).width(), 3);
    EXPECT_EQ(croppedRotationSize({3, 3}, 45.0), QSize(1, 1));
}

TEST(FreeRotationTest, GrownTurnHasPureWhiteCornersAndKeepsFlatAreasExact) {
    const QImage grey = filled(300, 200, qRgb(90, 140, 200));
    const QImage turned = rotateFreely(grey, 12.0, grownRotationSize(grey.size(), 12.0));
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(turned.width() - 1, 0), QPoint(0, turned.height() - 1),
          QPoint(turned.width() - 1, turned.height() - 1)}) {
        // Corners lie outside the turned picture and must be white. The centre keeps the exact
        // source colour, because interpolating over a flat area adds no error.
        EXPECT_EQ(turned.pixel(corner), qRgb(255, 255, 255));
    }
    EXPECT_EQ(turned.pixel(turned.width() / 2, turned.height() / 2), qRgb(90, 140, 200));
}

TEST(FreeRotationTest, SpreadingRowsOverBandsGivesTheSameBytes) {
    const QImage source = noise(97, 61, 5);
    const QSize size = grownRotationSize(source.size(), 17.3);
    const QImage whole = rotateFreely(source, 17.3, size);
    // Hands the work out backwards in bands of at most seven rows. The equality with the
    // whole-image call shows that each output row does not depend on which band or order computed
    // it.
    const RowBands bands = [](int rows, const RowWork& work) {
        for (int first = rows - 1; first >= 0; first -= 7) { // odd bands, backwards
            // Each band is [first - 6, first + 1), seven rows ending at first; the last band is
            // clipped at row 0.
            work(std::max(0, first - 6), first + 1);
        }
    };
    EXPECT_EQ(rotateFreely(source, 17.3, size, bands), whole);
}

TEST(FreeRotationTest, EditorTakesExactQuarterTurnsAndIgnoresNoTurn) {
    const QImage source = noise(41, 23, 9);
    ImageEditor editor;
    editor.open(EditorEntry{nullptr, source, EditDepth::Colour24});
    // 0° and 360° turn nothing: both calls return false and add no step.
    EXPECT_FALSE(editor.rotateFreely(0.0, true));
    EXPECT_FALSE(editor.rotateFreely(360.0, false));
    EXPECT_EQ(editor.stepCount(), 0);
    EXPECT_TRUE(editor.rotateFreely(90.0, false));
    EXPECT_EQ(editor.image(), rotatePageImage(source, 90));
    EXPECT_EQ(editor.netQuarterTurns(), 1);
    // Net turn 90 - 180 = -90, which matches rotatePageImage by -90 and is counted as 3 quarter
    // turns.
    EXPECT_TRUE(editor.rotateFreely(-180.0, true));
    EXPECT_EQ(editor.image(), rotatePageImage(source, -90));
    EXPECT_EQ(editor.netQuarterTurns(), 3);
}

} // namespace
