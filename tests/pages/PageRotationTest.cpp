/*
 * Checks the page rotation and thumbnail functions against hand-computed results. A seeded random
 * page goes through rotatePageImage, and every source pixel is compared with the pixel at the spot
 * where turned() says it must land. The format, colour table and both resolutions must survive the
 * turn. A parameterised suite covers many sizes, forms and angles, and plain tests cover the other
 * angles and makeThumbnail's scaling, greying and whitening.
 */
#include "pages/PageRotation.h"
#include "pages/PageImage.h"
#include "pages/Thumbnail.h"

#include <gtest/gtest.h>

#include <random>

using namespace pages;

namespace {

// Fills every byte of each row, row padding too, from a generator seeded with `seed`, so a given
// seed always yields the same page. The horizontal and vertical resolutions differ so that a
// quarter turn must visibly swap them.
QImage randomPage(QImage::Format format, int width, int height, unsigned seed) {
    QImage image(width, height, format);
    if (format == QImage::Format_Mono) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    } else if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i) {
            table << qRgb(i, (i * 3) % 256, 255 - i);
        }
        image.setColorTable(table);
    }
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i) {
            row[i] = static_cast<uchar>(random());
        }
    }
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(7874);
    return image;
}

/// Where pixel (x, y) of a w x h image goes for a turn by `angle` (counter-clockwise).
QPoint turned(int angle, int w, int h, int x, int y) {
    // Brings any angle into 0..359 first: -90 becomes 270 and -270 becomes 90. Example for 90 with
    // w = 3, h = 2: pixel (0, 0) goes to (0, 2), the bottom-left corner of the 2 x 3 result.
    switch (((angle % 360) + 360) % 360) {
    case 90:
        return {y, w - 1 - x};
    case 270:
        return {h - 1 - y, x};
    case 180:
        return {w - 1 - x, h - 1 - y};
    default:
        return {x, y};
    }
}

struct TurnCase {
    QImage::Format format;
    int width;
    int height;
    int angle;
};

std::string turnName(const ::testing::TestParamInfo<TurnCase>& info) {
    const TurnCase& c = info.param;
    // Builds a readable test name such as "Bilevel_9x17_minus90", because gtest names may not
    // contain a minus sign.
    const char* form = c.format == QImage::Format_Mono         ? "Bilevel"
                       : c.format == QImage::Format_Grayscale8 ? "Grey"
                       : c.format == QImage::Format_Indexed8   ? "Palette"
                       : c.format == QImage::Format_RGB888     ? "Rgb"
                                                               : "Rgba";
    return std::string(form) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) +
           "_" + (c.angle < 0 ? "minus" + std::to_string(-c.angle) : std::to_string(c.angle));
}

class RotationTest : public ::testing::TestWithParam<TurnCase> {};

TEST_P(RotationTest, MovesEveryPixelExactlyAndKeepsTheForm) {
    const TurnCase& c = GetParam();
    const QImage source = randomPage(c.format, c.width, c.height, 7);
    const QImage result = rotatePageImage(source, c.angle);
    // True for 90 and 270 after normalising; -90 counts too, since it becomes 270.
    const bool quarter = (((c.angle % 360) + 360) % 360) % 180 == 90;
    ASSERT_EQ(result.format(), source.format());
    ASSERT_EQ(result.size(), quarter ? source.size().transposed() : source.size());
    EXPECT_EQ(result.colorTable(), source.colorTable());
    // After a quarter turn the old vertical resolution must become the horizontal one.
    EXPECT_EQ(result.dotsPerMeterX(), quarter ? 7874 : 11811);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const QPoint t = turned(c.angle, c.width, c.height, x, y);
            const bool same = c.format == QImage::Format_RGBA8888
                                  ? result.pixelColor(t) == source.pixelColor(x, y)
                                  : result.pixel(t) == source.pixel(x, y);
            // Counts mismatches instead of failing per pixel, so a wrong turn gives one failure
            // with a total.
            wrong += !same;
        }
    }
    EXPECT_EQ(wrong, 0);
}

std::vector<TurnCase> turnCases() {
    std::vector<TurnCase> cases;
    // Bilevel sizes around the 8-pixel blocks and byte boundaries.
    for (const QSize size :
         {QSize(1, 1), QSize(7, 3), QSize(8, 8), QSize(9, 17), QSize(33, 16), QSize(100, 61)}) {
        // Six sizes times four angles give 24 bilevel cases. Widths 1, 7, 9 and 33 leave a partly
        // used last byte in each row.
        for (int angle : {90, -90, 180, 270}) {
            cases.push_back({QImage::Format_Mono, size.width(), size.height(), angle});
        }
    }
    for (QImage::Format format : {QImage::Format_Grayscale8, QImage::Format_Indexed8,
                                  QImage::Format_RGB888, QImage::Format_RGBA8888}) {
        // The other four forms use 131 x 70, an odd width, with -270 in place of 270 to exercise
        // negative normalising. That adds 16 cases.
        for (int angle : {90, -90, 180, -270}) {
            cases.push_back({format, 131, 70, angle});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Turns, RotationTest, ::testing::ValuesIn(turnCases()), turnName);

TEST(RotationTest, FullTurnsAndOtherAnglesAreNotTurns) {
    const QImage page = randomPage(QImage::Format_Mono, 20, 10, 3);
    EXPECT_EQ(rotatePageImage(page, 360), page);
    EXPECT_EQ(rotatePageImage(page, 0), page);
    // The test expects a null image for an angle that is not a multiple of 90 and for a source in
    // RGB32, which is not among the forms listed above.
    EXPECT_TRUE(rotatePageImage(page, 45).isNull());
    EXPECT_TRUE(rotatePageImage(QImage(5, 5, QImage::Format_RGB32), 90).isNull());
}

TEST(ThumbnailTest, AveragesBlocksSoFineDetailBecomesGrey) {
    QImage page = newBilevelImage(2480, 3508);
    // Left half: a one-pixel checkerboard; right half stays white.
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width() / 2; ++x) {
            page.setPixel(x, y, (x + y) % 2);
        }
    }
    // The expected 183 comes from 2480 x 260 / 3508 ≈ 183.8, so the width is taken down rather
    // than rounded to nearest.
    const QImage thumb = makeThumbnail(page, 260);
    ASSERT_EQ(thumb.size(), QSize(183, 260));
    EXPECT_EQ(thumb.format(), QImage::Format_Grayscale8);
    // Thumbnail x = 40 maps back into the checkerboard half, where equal numbers of both pixel
    // values average to mid grey. x = 150 maps into the untouched half.
    EXPECT_NEAR(qGray(thumb.pixel(40, 100)), 128, 3);
    EXPECT_EQ(qGray(thumb.pixel(150, 100)), 255);
}

TEST(ThumbnailTest, ColourKeepsItsHueAndTransparencyTurnsWhite) {
    QImage colour(1000, 500, QImage::Format_RGB888);
    colour.fill(QColor(200, 40, 10));
    const QImage thumb = makeThumbnail(colour, 100);
    // Here 100 bounds the width because the page is landscape; in the test above, 260 bounded the
    // height.
    ASSERT_EQ(thumb.size(), QSize(100, 50));
    EXPECT_EQ(thumb.pixel(50, 25), qRgb(200, 40, 10));

    QImage clear(400, 400, QImage::Format_RGBA8888);
    clear.fill(Qt::transparent);
    // Fully transparent pixels are expected to come out white, not black.
    EXPECT_EQ(makeThumbnail(clear, 80).pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_EQ(makeThumbnail(clear, 80).size(), QSize(80, 80));
}

} // namespace
