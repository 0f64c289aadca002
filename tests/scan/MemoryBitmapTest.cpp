/*
 * Tests decoding of device-independent bitmaps handed over in memory into a QImage page with its
 * resolution: 1-bit, 24-bit colour, and 8-bit grey or palette images, optionally preceded by a
 * 14-byte file header. infoHeader fills a 40-byte info header through wia::BitmapInfoHeader, and
 * bytes packs literal values; the tests append colour tables and rows padded to 4 bytes. A page
 * can be decoded in one go with decodeMemoryBitmap, or in pieces with MemoryBitmapDecoder's append
 * and finish, which must give the same image and start afresh after finish. Malformed input must
 * give a null image.
 */
#include "scan/MemoryBitmap.h"

#include "scan/WiaTypes.h"

#include <QtEndian>

#include <gtest/gtest.h>

using scan::decodeMemoryBitmap;

namespace {

// The default 11811 pixels per metre is what the tests expect to read back as 300 dpi (11811 /
// 39.37 ≈ 300).
QByteArray infoHeader(int width, int height, int bitCount, int colors, int ppm = 11811) {
    wia::BitmapInfoHeader h;
    h.width = width;
    h.height = height;
    // bitCount is a 16-bit field, hence the narrowing cast.
    h.bitCount = static_cast<std::int16_t>(bitCount);
    h.xPelsPerMeter = ppm;
    h.yPelsPerMeter = ppm;
    h.colorsUsed = colors;
    return h.toBytes();
}

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) {
        out.append(static_cast<char>(v));
    }
    return out;
}

TEST(MemoryBitmapTest, LineartWithOneForBlackBecomesZeroForBlack) {
    // 10 pixels, top-down, rows padded to 4 bytes; colour table white, black.
    const QByteArray data = infoHeader(10, -2, 1, 2) + bytes({255, 255, 255, 0, 0, 0, 0, 0}) +
                            bytes({0b10000000, 0b01000000, 0xee, 0xee}) + // x=0 and x=9 black
                            bytes({0, 0, 0, 0});
    // The second argument says whether the data starts with a file header.
    const scan::DecodedPage page = decodeMemoryBitmap(data, false);
    ASSERT_EQ(page.image.format(), QImage::Format_Mono);
    ASSERT_EQ(page.image.size(), QSize(10, 2));
    // Index 0 becomes black, so the source bits are inverted: the set bit at x=0, which is black
    // in the source table, reads back as 0.
    EXPECT_EQ(page.image.colorTable(), (QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    EXPECT_EQ(page.image.pixelIndex(0, 0), 0);
    EXPECT_EQ(page.image.pixelIndex(1, 0), 1);
    EXPECT_EQ(page.image.pixelIndex(9, 0), 0);
    // The all-zero second row is white in the source table, so it comes out as index 1.
    EXPECT_EQ(page.image.pixelIndex(5, 1), 1);
    EXPECT_EQ(page.dpiX, 300);
    EXPECT_EQ(page.dpiY, 300);
}

TEST(MemoryBitmapTest, ColourRowsBottomUpInBlueGreenRed) {
    // 2 x 2, positive height: the last row of the data is the top of the picture.
    const QByteArray data = infoHeader(2, 2, 24, 0) +
                            bytes({255, 0, 0, 0, 255, 0, 0, 0}) + // bottom: blue, green
                            bytes({0, 0, 255, 10, 20, 30, 0, 0}); // top: red, (30, 20, 10)
    const QImage image = decodeMemoryBitmap(data, false).image;
    ASSERT_EQ(image.format(), QImage::Format_RGB888);
    // Source bytes are blue, green, red. The top row 0,0,255 therefore becomes red, and 10,20,30
    // becomes qRgb(30,20,10).
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(30, 20, 10));
    EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 255, 0));
}

QByteArray table(bool greyRamp) {
    QByteArray out;
    for (int i = 0; i < 256; ++i) {
        const char v = static_cast<char>(i);
        // The grey ramp has equal blue, green and red for each i. The other table puts i only in
        // the red byte, so entry 200 is pure red.
        out += greyRamp ? bytes({v, v, v, 0}) : bytes({0, 0, v, 0});
    }
    return out;
}

TEST(MemoryBitmapTest, EightBitsAreGreyOnlyWithAGreyRamp) {
    const QByteArray rows = bytes({7, 200, 0, 0});
    const QImage grey =
        decodeMemoryBitmap(infoHeader(2, -1, 8, 256) + table(true) + rows, false).image;
    ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
    // With a grey ramp the stored indices are kept as the grey values themselves.
    EXPECT_EQ(grey.constScanLine(0)[1], 200);
    const QImage palette =
        decodeMemoryBitmap(infoHeader(2, -1, 8, 256) + table(false) + rows, false).image;
    ASSERT_EQ(palette.format(), QImage::Format_Indexed8);
    EXPECT_EQ(palette.pixel(1, 0), qRgb(200, 0, 0));
}

TEST(MemoryBitmapTest, FileHeaderInFrontOfTheBitmapFormat) {
    QByteArray header("BM");
    char word[4];
    // File header: "BM", a 4-byte size of 0, 4 reserved bytes, then the offset of the pixels, 14 +
    // 40 = 54.
    qToLittleEndian<std::int32_t>(0, word);
    header.append(word, 4).append(4, '\0');
    qToLittleEndian<std::int32_t>(14 + 40, word);
    header.append(word, 4);
    const QByteArray data = header + infoHeader(1, -1, 24, 0) + bytes({1, 2, 3, 0});
    const QImage image = decodeMemoryBitmap(data, true).image;
    ASSERT_FALSE(image.isNull());
    // The bytes 1,2,3 are read as blue, green, red, giving qRgb(3,2,1).
    EXPECT_EQ(image.pixel(0, 0), qRgb(3, 2, 1));
}

TEST(MemoryBitmapTest, UnknownOrShortHeightGivesTheCompleteRows) {
    // A 1-pixel 24-bit row is 3 bytes padded to 4. Ten bytes hold two whole rows and two bytes
    // left over, which are dropped whether the height is 0 or larger than the data.
    const QByteArray rows = bytes({1, 1, 1, 0, 2, 2, 2, 0, 3, 3}); // 2.5 rows of 4 bytes
    EXPECT_EQ(decodeMemoryBitmap(infoHeader(1, 0, 24, 0) + rows, false).image.height(), 2);
    EXPECT_EQ(decodeMemoryBitmap(infoHeader(1, -4, 24, 0) + rows, false).image.height(), 2);
}

/// A 5 x 3 colour page, bottom-up, each pixel a different colour.
QByteArray colourPage() {
    QByteArray data = infoHeader(5, 3, 24, 0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Five pixels of three bytes is 15, so one padding byte below brings each row to 16.
            data += bytes({x * 40, y * 80, 200 - x * 10});
        }
        data += bytes({0});
    }
    return data;
}

class MemoryBitmapBandsTest : public ::testing::TestWithParam<int> {};

TEST_P(MemoryBitmapBandsTest, BandsOfAnySizeGiveTheSamePage) {
    const QByteArray data = colourPage();
    const QImage whole = decodeMemoryBitmap(data, false).image;
    ASSERT_EQ(whole.size(), QSize(5, 3));
    scan::MemoryBitmapDecoder decoder(false);
    // The data is fed in chunks of the parameter's size, and the last chunk may be shorter.
    for (qsizetype at = 0; at < data.size(); at += GetParam()) {
        decoder.append(data.constData() + at, std::min<qsizetype>(GetParam(), data.size() - at));
    }
    const scan::DecodedPage page = decoder.finish();
    EXPECT_EQ(page.image, whole);
    EXPECT_EQ(page.dpiX, 300);
    // The decoder starts afresh for the next page.
    decoder.append(data.constData(), data.size());
    EXPECT_EQ(decoder.finish().image, whole);
}
INSTANTIATE_TEST_SUITE_P(Sizes, MemoryBitmapBandsTest, ::testing::Values(1, 3, 16, 41, 4096),
                         [](const auto& info) { return "Band" + std::to_string(info.param); });

struct BadCase {
    const char* name;
    QByteArray data;
    bool withFileHeader;
};
class MemoryBitmapBadTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(MemoryBitmapBadTest, GivesANullImage) {
    EXPECT_TRUE(decodeMemoryBitmap(GetParam().data, GetParam().withFileHeader).image.isNull());
}
// ShortHeader is 30 bytes, less than the 40-byte header. NoRows has 2 bytes where one 8-byte row
// is needed. TableBeyondData declares 256 four-byte entries but has only 4 bytes.
// FileHeaderMissing asks for a file header the data does not have.
INSTANTIATE_TEST_SUITE_P(
    Data, MemoryBitmapBadTest,
    ::testing::Values(
        BadCase{"Empty", {}, false},
        BadCase{"ShortHeader", infoHeader(1, 1, 24, 0).left(30), false},
        BadCase{"ZeroWidth", infoHeader(0, 1, 24, 0) + bytes({0, 0, 0, 0}), false},
        BadCase{"FourBits", infoHeader(2, 1, 4, 0) + bytes({0, 0, 0, 0}), false},
        BadCase{"NoRows", infoHeader(2, -1, 24, 0) + bytes({1, 2}), false},
        BadCase{"TableBeyondData", infoHeader(2, -1, 8, 256) + bytes({0, 0, 0, 0}), false},
        BadCase{"FileHeaderMissing", infoHeader(1, -1, 24, 0) + bytes({1, 2, 3, 0}), true}),
    [](const auto& info) { return info.param.name; });

} // namespace
