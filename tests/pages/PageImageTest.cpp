/*
 * Checks that normalizePageImage turns Qt images into the forms pixelForm reports: a bilevel image
 * whose colour table puts white at index 0 is rewritten so that index 0 is black, and other
 * formats map to Rgb24, Rgba32 or Grey8.
 */
#include "pages/PageImage.h"

#include <gtest/gtest.h>

using namespace pages;

namespace {

// The pixel set to 1 is black under this table and must read as index 0 afterwards, with its white
// neighbour as 1 and its colour still black, so both the indices and the table are swapped.
TEST(PageImageTest, MonoWithInvertedTableBecomesBlackZero) {
    QImage mono(16, 1, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)}); // 0 = white, 1 = black
    mono.fill(0);
    mono.setPixel(3, 0, 1); // one black pixel
    const QImage page = normalizePageImage(mono);
    ASSERT_EQ(pixelForm(page), PixelForm::Bilevel);
    EXPECT_EQ(page.pixelIndex(3, 0), 0);
    EXPECT_EQ(page.pixelIndex(4, 0), 1);
    EXPECT_EQ(page.pixel(3, 0), qRgb(0, 0, 0));
}

struct FormCase {
    QImage::Format in;
    PixelForm out;
};
class NormalizeFormTest : public ::testing::TestWithParam<FormCase> {};
TEST_P(NormalizeFormTest, MapsToNearestPageForm) {
    QImage image(4, 4, GetParam().in);
    image.fill(Qt::gray);
    EXPECT_EQ(pixelForm(normalizePageImage(image)), GetParam().out);
}
// Grayscale16 ends as Grey8, a smaller depth; RGB32 has no alpha and becomes Rgb24, while ARGB32
// keeps its alpha as Rgba32.
INSTANTIATE_TEST_SUITE_P(Forms, NormalizeFormTest,
                         ::testing::Values(FormCase{QImage::Format_RGB32, PixelForm::Rgb24},
                                           FormCase{QImage::Format_ARGB32, PixelForm::Rgba32},
                                           FormCase{QImage::Format_Grayscale16, PixelForm::Grey8},
                                           FormCase{QImage::Format_Grayscale8, PixelForm::Grey8},
                                           FormCase{QImage::Format_RGB888, PixelForm::Rgb24}));

} // namespace
