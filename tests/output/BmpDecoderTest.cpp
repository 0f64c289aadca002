// Our reader of the rasterizer library's BMP output, on hand-written bytes.

#include "output/BmpDecoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Describes a test bitmap to encode; the defaults are a 3x2 image at 24 bits with no colour table.
struct Bmp {
    int width = 3;
    int height = 2; ///< negative: rows top-down
    int bits = 24;
    std::vector<QRgb> palette;
    std::vector<QByteArray> rows; ///< top row first, unpadded
    int pixelsPerMetre = 11811;   ///< 300 dpi
};

// Writes the low byte first, since BMP fields are little-endian.
void put16(QByteArray& out, int v) {
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

// Writes exactly four little-endian bytes; higher bits of the 64-bit value are dropped.
void put32(QByteArray& out, qint64 v) {
    for (int s = 0; s < 32; s += 8) {
        out.append(char((v >> s) & 0xFF));
    }
}

// Builds a complete BMP: a 14-byte file header, a 40-byte info header, four bytes per palette
// entry, then the padded pixel rows.
QByteArray encode(const Bmp& b) {
    // Rows are padded to whole 32-bit words: width 3 at 24 bits is 72 bits, so (72+31)/32*4 = 12
    // bytes; width 10 at 1 bit gives 4 bytes.
    const int rowBytes = (b.width * b.bits + 31) / 32 * 4;
    const int rows = b.height < 0 ? -b.height : b.height;
    // Pixel data starts after the 54 header bytes and the table, e.g. 54 + 4*2 = 62 for a
    // two-entry palette.
    const int offset = 54 + 4 * int(b.palette.size());
    QByteArray out("BM");
    // File size field: for the default image 54 + 12*2 = 78.
    put32(out, offset + rowBytes * rows);
    put32(out, 0);
    put32(out, offset);
    // Info header size 40, then width, signed height, one plane, bit count, no compression, pixel
    // data size, both resolutions, colours used and important colours.
    put32(out, 40);
    put32(out, b.width);
    put32(out, b.height);
    put16(out, 1);
    put16(out, b.bits);
    put32(out, 0);
    put32(out, rowBytes * rows);
    put32(out, b.pixelsPerMetre);
    put32(out, b.pixelsPerMetre);
    put32(out, qint64(b.palette.size()));
    put32(out, 0);
    for (const QRgb c : b.palette) {
        // Each table entry is stored as blue, green, red and a zero byte.
        out.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append('\0');
    }
    // The file holds rows bottom-up unless the height is negative.
    for (int i = 0; i < rows; ++i) {
        // Bottom-up storage: file row 0 holds the picture's last row.
        QByteArray row = b.rows[std::size_t(b.height < 0 ? i : rows - 1 - i)];
        // Zero-fills each row up to the padded stride.
        row.resize(rowBytes, '\0');
        out += row;
    }
    return out;
}

// Feeds the whole file in one piece; finish() returns a null image on failure, with the reason in
// error().
QImage decodeWhole(const QByteArray& bytes, output::BmpDecoder& decoder) {
    decoder.feed(bytes.constData(), bytes.size());
    return decoder.finish();
}

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

TEST(BmpDecoderTest, ColourRowsComeOutInOrderWithRedGreenBlueBytes) {
    // Both row orders must yield the same picture with row 0 at the top.
    for (const int height : {2, -2}) {
        Bmp b;
        b.height = height;
        // Blue, green, red bytes per pixel as BMP stores them.
        b.rows = {QByteArray("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00", 9),
                  QByteArray("\x00\x00\x00\xFF\xFF\xFF\x80\x80\x80", 9)};
        output::BmpDecoder decoder;
        const QImage image = decodeWhole(encode(b), decoder);
        ASSERT_FALSE(image.isNull()) << decoder.error().toStdString();
        EXPECT_EQ(image.format(), QImage::Format_RGB888);
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
        EXPECT_EQ(image.pixel(2, 0), qRgb(0, 0, 255));
        EXPECT_EQ(image.pixel(0, 1), kBlack);
        EXPECT_EQ(image.pixel(2, 1), qRgb(128, 128, 128));
        // 11811 pixels per metre times 0.0254 is 299.99, which must come back as 300 dpi.
        EXPECT_EQ(decoder.dpiX(), 300);
        EXPECT_EQ(decoder.dpiY(), 300);
    }
}

// The output table is always black then white; when the file's table runs white first, the same
// bits must still give the same colours.
TEST(BmpDecoderTest, BilevelKeepsItsBitsInThePageFormWhicheverWayTheTableRuns) {
    for (const bool whiteFirst : {false, true}) {
        Bmp b;
        b.width = 10;
        b.height = -2;
        b.bits = 1;
        b.palette =
            whiteFirst ? std::vector<QRgb>{kWhite, kBlack} : std::vector<QRgb>{kBlack, kWhite};
        // Row 0: pixel 0 and 9 in colour 1; row 1: all colour 0.
        b.rows = {QByteArray("\x80\x40", 2), QByteArray("\x00\x00", 2)};
        output::BmpDecoder decoder;
        const QImage image = decodeWhole(encode(b), decoder);
        ASSERT_FALSE(image.isNull()) << decoder.error().toStdString();
        EXPECT_EQ(image.format(), QImage::Format_Mono);
        EXPECT_EQ(image.colorTable(), (QList<QRgb>{kBlack, kWhite}));
        const QRgb one = whiteFirst ? kBlack : kWhite;
        const QRgb zero = whiteFirst ? kWhite : kBlack;
        EXPECT_EQ(image.pixel(0, 0), one);
        EXPECT_EQ(image.pixel(1, 0), zero);
        EXPECT_EQ(image.pixel(9, 0), one);
        EXPECT_EQ(image.pixel(5, 1), zero);
    }
}

// A 256-entry table of equal grey ramps becomes Grayscale8; a small colour table becomes Indexed8,
// whose pixels are looked up in that table.
TEST(BmpDecoderTest, GreyTableGivesGreyAndAnyOtherTableAPalette) {
    Bmp b;
    b.width = 2;
    b.height = 1;
    b.bits = 8;
    for (int i = 0; i < 256; ++i) {
        b.palette.push_back(qRgb(i, i, i));
    }
    b.rows = {QByteArray("\x10\xF0", 2)};
    output::BmpDecoder grey;
    const QImage greyImage = decodeWhole(encode(b), grey);
    EXPECT_EQ(greyImage.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(greyImage.pixel(1, 0), qRgb(0xF0, 0xF0, 0xF0));

    b.palette = {qRgb(10, 20, 30), qRgb(200, 0, 0)};
    // Pixel 0 has index 1, so it reads the second entry, (200, 0, 0).
    b.rows = {QByteArray("\x01\x00", 2)};
    output::BmpDecoder palette;
    const QImage paletteImage = decodeWhole(encode(b), palette);
    EXPECT_EQ(paletteImage.format(), QImage::Format_Indexed8);
    EXPECT_EQ(paletteImage.pixel(0, 0), qRgb(200, 0, 0));
    EXPECT_EQ(paletteImage.pixel(1, 0), qRgb(10, 20, 30));
}

// A 5x4 image at 24 bits has 15 data bytes per row padded to 16, so 54 + 64 = 118 bytes. Piece
// sizes 1, 3 and 7 split header fields; 54 ends exactly at the pixel data and 55 runs one byte
// into it.
TEST(BmpDecoderTest, PiecesOfAnySizeGiveTheSameImage) {
    Bmp b;
    b.width = 5;
    b.height = 4;
    for (int y = 0; y < 4; ++y) {
        QByteArray row;
        for (int i = 0; i < 15; ++i) {
            // Every row gets different bytes, so rows that come out swapped or shifted change the
            // image.
            row.append(char(y * 40 + i));
        }
        b.rows.push_back(row);
    }
    const QByteArray bytes = encode(b);
    output::BmpDecoder whole;
    const QImage expected = decodeWhole(bytes, whole);
    for (const int piece : {1, 3, 7, 54, 55}) {
        output::BmpDecoder decoder;
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            ASSERT_TRUE(decoder.feed(bytes.constData() + at,
                                     std::min<qsizetype>(piece, bytes.size() - at)));
        }
        EXPECT_EQ(decoder.finish(), expected) << piece;
    }
}

// A named way of damaging an otherwise valid file.
struct BrokenCase {
    const char* name;
    void (*spoil)(QByteArray& bytes);
};

class BmpDecoderBrokenTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BmpDecoderBrokenTest, IsRefusedWithAReason) {
    Bmp b;
    // The default 3x2 image at 24 bits, 78 bytes in all, with two recognisable row fillings.
    b.rows = {QByteArray(9, '\x11'), QByteArray(9, '\x22')};
    QByteArray bytes = encode(b);
    GetParam().spoil(bytes);
    output::BmpDecoder decoder;
    decoder.feed(bytes.constData(), bytes.size());
    EXPECT_TRUE(decoder.finish().isNull());
    EXPECT_FALSE(decoder.error().isEmpty());
}

// Overwrites the four bytes at `at` with a little-endian value, leaving the length unchanged.
void set32(QByteArray& bytes, int at, qint64 v) {
    QByteArray field;
    put32(field, v);
    bytes.replace(at, 4, field);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, BmpDecoderBrokenTest,
    ::testing::Values(
        BrokenCase{"Signature", [](QByteArray& b) { b[0] = 'X'; }},
        BrokenCase{"FileSizeOneShort", [](QByteArray& b) { set32(b, 2, b.size() - 1); }},
        BrokenCase{"FileSizeOneLong", [](QByteArray& b) { set32(b, 2, b.size() + 1); }},
        BrokenCase{"Reserved", [](QByteArray& b) { set32(b, 6, 1); }},
        BrokenCase{"Offset", [](QByteArray& b) { set32(b, 10, 58); }},
        BrokenCase{"InfoHeaderSize", [](QByteArray& b) { set32(b, 14, 108); }},
        BrokenCase{"WidthZero", [](QByteArray& b) { set32(b, 18, 0); }},
        BrokenCase{"WidthLargerThanTheData", [](QByteArray& b) { set32(b, 18, 5); }},
        BrokenCase{"HeightZero", [](QByteArray& b) { set32(b, 22, 0); }},
        BrokenCase{"Planes", [](QByteArray& b) { b[26] = 2; }},
        BrokenCase{"FourBits", [](QByteArray& b) { b[28] = 4; }},
        BrokenCase{"Compressed", [](QByteArray& b) { set32(b, 30, 1); }},
        BrokenCase{"ImageSize", [](QByteArray& b) { set32(b, 34, 25); }},
        BrokenCase{"ColourTableOnColour", [](QByteArray& b) { set32(b, 46, 2); }},
        BrokenCase{"Huge",
                   [](QByteArray& b) {
                       // Width and height 60000 at 24 bits would need 60000 rows of 180000 bytes,
                       // far beyond the 24 data bytes present.
                       set32(b, 18, 60000);
                       set32(b, 22, 60000);
                   }},
        BrokenCase{"Truncated", [](QByteArray& b) { b.chop(1); }},
        BrokenCase{"TrailingByte", [](QByteArray& b) { b.append('\0'); }},
        BrokenCase{"Empty", [](QByteArray& b) { b.clear(); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
