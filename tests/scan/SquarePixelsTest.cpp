/*
 * Checks that stretchToSquarePixels resizes one side of an image so its pixels are as dense across
 * as down. It keeps the pixel format and writes the new resolution into the two int arguments it
 * takes by reference. Portrait sheets get a new width and landscape ones a new height, scaled by
 * the ratio of the resolutions and rounded down. Equal resolutions, or a zero one, leave the image
 * unchanged.
 */
#include "scan/SquarePixels.h"

#include "pages/PageImage.h"

#include <gtest/gtest.h>

using scan::stretchToSquarePixels;

namespace {

struct StretchCase {
    const char* name;
    QSize size;
    int dpiX, dpiY;
    QSize expected;
    int expectedDpiX, expectedDpiY;
};
class SquarePixelsTest : public ::testing::TestWithParam<StretchCase> {};

/// Columns alternate black and white in every form, so nearest-neighbour stretching
/// shows in the pixels.
QImage striped(QSize size, QImage::Format format) {
    // Bilevel images come from pages::newBilevelImage, whose colour table has black at index 0.
    // Index x % 2 therefore gives the same stripes as the colours set for the other forms.
    QImage image = format == QImage::Format_Mono
                       ? pages::newBilevelImage(size.width(), size.height())
                       : QImage(size, format);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (format == QImage::Format_Mono) {
                image.setPixel(x, y, x % 2);
            } else {
                image.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
            }
        }
    }
    return image;
}

TEST_P(SquarePixelsTest, StretchesTheShorterResolution) {
    const StretchCase& c = GetParam();
    for (QImage::Format format :
         {QImage::Format_Mono, QImage::Format_Grayscale8, QImage::Format_RGB888}) {
        // Copied for each format because the call overwrites them.
        int dpiX = c.dpiX;
        int dpiY = c.dpiY;
        const QImage out = stretchToSquarePixels(striped(c.size, format), dpiX, dpiY);
        // In the Floor case, 7 x 9 at 200 x 300 dpi is portrait: the width becomes 7 * 300 / 200 =
        // 10.5, rounded down to 10, and both resolutions become 300.
        EXPECT_EQ(out.size(), c.expected) << format;
        EXPECT_EQ(out.format(), format);
        EXPECT_EQ(dpiX, c.expectedDpiX);
        EXPECT_EQ(dpiY, c.expectedDpiY);
    }
}

// A sheet 300 dpi across and 600 dpi down is half as many pixels wide as it should be
// for 600 dpi: its width doubles. Landscape sheets change their height instead.
INSTANTIATE_TEST_SUITE_P(
    Sheets, SquarePixelsTest,
    ::testing::Values(StretchCase{"Portrait300x600", {100, 200}, 300, 600, {200, 200}, 600, 600},
                      StretchCase{"Portrait600x300", {100, 200}, 600, 300, {50, 200}, 300, 300},
                      StretchCase{"Landscape600x300", {200, 100}, 600, 300, {200, 200}, 600, 600},
                      StretchCase{"Landscape300x600", {200, 100}, 300, 600, {200, 50}, 300, 300},
                      StretchCase{"Floor", {7, 9}, 200, 300, {10, 9}, 300, 300},
                      StretchCase{"Square", {10, 20}, 300, 300, {10, 20}, 300, 300},
                      StretchCase{"Unknown", {10, 20}, 0, 300, {10, 20}, 0, 300}),
    [](const auto& info) { return info.param.name; });

TEST(SquarePixelsTest, RepeatsPixelsWithoutFiltering) {
    int dpiX = 100;
    int dpiY = 200;
    const QImage out = stretchToSquarePixels(striped({4, 8}, QImage::Format_Mono), dpiX, dpiY);
    ASSERT_EQ(out.width(), 8);
    for (int x = 0; x < 8; ++x) {
        // 4 columns at 100 dpi across and 200 down become 8, each source column used twice. Output
        // column x shows source column x / 2, so the indices run 0, 0, 1, 1, 0, 0, 1, 1 with no
        // blended values.
        EXPECT_EQ(out.pixelIndex(x, 3), (x / 2) % 2) << x;
    }
    EXPECT_EQ(out.colorTable(), (QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
}

} // namespace
