/*
 * Checks four CCITT fax row coders against libtiff. Each bitmap is coded row by row into a byte
 * vector and closed with a null row. The result is wrapped as one TIFF strip and must decode back
 * to the same pixels; for G4 and modified Huffman the bytes must also equal libtiff's own encoder.
 * Hand-checked vectors fix the exact bits. Further tests cover fill order 2, output in completed
 * bytes only, reuse of one FaxEncoderState across streams, and refused widths.
 */
#include "LibtiffSupport.h"
#include "TestBitmaps.h"

#include "output/FaxEncoder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace output;
using testbitmaps::Bitmap;

namespace {

using RowCoder = void (*)(const std::uint8_t*, int, ByteSink&, FaxEncoderState&);

// Pairs a row function with the TIFF compression and Group 3 option tags libtiff needs to read its
// output.
struct Coder {
    const char* name;
    RowCoder encodeRow;
    std::uint16_t compression;
    std::uint32_t group3Options;
};

// Readable parameter names in test listings.
void PrintTo(const Coder& coder, std::ostream* os) {
    *os << coder.name;
}

const Coder kG4{"G4", EncodeG4Row, COMPRESSION_CCITTFAX4, 0};
const Coder kG3TwoDim{"G3TwoDim", EncodeG3TwoDimRow, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING};
const Coder kG3OneDim{"G3OneDim", EncodeG3OneDimRow, COMPRESSION_CCITTFAX3, 0};
const Coder kModifiedHuffman{"ModifiedHuffman", EncodeModifiedHuffmanRow, COMPRESSION_CCITTRLE, 0};

// Codes each row into one state, then passes nullptr to close the stream; fillOrder 2 asks for
// bit-reversed bytes.
std::vector<std::uint8_t> encode(const Coder& coder, const Bitmap& bitmap, int fillOrder = 1) {
    std::vector<std::uint8_t> out;
    VectorSink sink(out);
    FaxEncoderState state(fillOrder);
    for (int y = 0; y < bitmap.height; ++y) {
        coder.encodeRow(bitmap.row(y), bitmap.width, sink, state);
    }
    // Closing writes the end codes and the last partial byte: even with no rows, G4 yields three
    // bytes from this call alone.
    coder.encodeRow(nullptr, bitmap.width, sink, state);
    return out;
}

tifftest::StripFormat formatFor(const Coder& coder, const Bitmap& bitmap) {
    tifftest::StripFormat format;
    format.width = static_cast<std::uint32_t>(bitmap.width);
    format.height = static_cast<std::uint32_t>(bitmap.height);
    format.compression = coder.compression;
    format.group3Options = coder.group3Options;
    return format;
}

struct BitmapCase {
    const char* name;
    std::function<Bitmap()> make;
};

void PrintTo(const BitmapCase& bitmapCase, std::ostream* os) {
    *os << bitmapCase.name;
}

// Widths 1, 7, 8 and 9 sit around a byte boundary, so the last byte of a row has 7, 1, 0 or 7 pad
// bits.
const BitmapCase kBitmaps[] = {
    {"AllWhite", [] { return testbitmaps::allWhite(2480, 40); }},
    {"AllBlack", [] { return testbitmaps::allBlack(2480, 40); }},
    {"Noise", [] { return testbitmaps::noise(1728, 64, 50, 1); }},
    {"SparseNoise", [] { return testbitmaps::noise(2480, 64, 3, 2); }},
    {"TextPage", [] { return testbitmaps::textPage(2480, 3508, 3); }},
    {"Width1", [] { return testbitmaps::noise(1, 50, 50, 4); }},
    {"Width7", [] { return testbitmaps::noise(7, 50, 50, 5); }},
    {"Width8", [] { return testbitmaps::noise(8, 50, 50, 6); }},
    {"Width9", [] { return testbitmaps::noise(9, 50, 50, 7); }},
    {"Width1728Text", [] { return testbitmaps::textPage(1728, 300, 8); }},
    {"Width4961Text", [] { return testbitmaps::textPage(4961, 400, 9); }},
    {"Width4961Noise", [] { return testbitmaps::noise(4961, 16, 20, 10); }},
    {"LongRuns", [] { return testbitmaps::longRuns(8000, 30); }},
    {"EveryRunLength", [] { return testbitmaps::runLadder(4961, 2700); }},
    {"AlternatingPixels", [] { return testbitmaps::alternatingPixels(2480, 8); }},
};

// Every coder's output, wrapped in a TIFF, must decode with libtiff to the exact pixels.
class FaxRoundTripTest : public ::testing::TestWithParam<std::tuple<BitmapCase, Coder>> {};

TEST_P(FaxRoundTripTest, LibtiffDecodesTheSamePixels) {
    const auto& [bitmapCase, coder] = GetParam();
    Bitmap bitmap = bitmapCase.make();
    const auto encoded = encode(coder, bitmap);
    const auto decoded = tifftest::decodeStrip(formatFor(coder, bitmap), encoded);
    EXPECT_TRUE(decoded.ok);
    // The message after << is only evaluated when the expectation fails, that is when messages is
    // not empty, so front() has an element.
    EXPECT_TRUE(decoded.messages.empty()) << decoded.messages.front();
    auto expected = bitmap.rows;
    // The source bitmaps may hold any bits past the width; they are cleared so that only real
    // pixels are compared.
    tifftest::clearPadBits(expected, bitmap.width);
    EXPECT_TRUE(decoded.pixels == expected) << "decoded pixels differ from the source";
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, FaxRoundTripTest,
                         ::testing::Combine(::testing::ValuesIn(kBitmaps),
                                            ::testing::Values(kG4, kG3TwoDim, kG3OneDim,
                                                              kModifiedHuffman)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// T.6 fixes the coding completely, so Group 4 must equal libtiff's own coder byte for
// byte; so must the byte-aligned modified Huffman coding of TIFF compression 2.
class FaxMatchesLibtiffTest : public ::testing::TestWithParam<std::tuple<BitmapCase, Coder>> {};

TEST_P(FaxMatchesLibtiffTest, BytesEqualLibtiffsCoder) {
    const auto& [bitmapCase, coder] = GetParam();
    const Bitmap bitmap = bitmapCase.make();
    const auto ours = encode(coder, bitmap);
    auto rows = bitmap.rows;
    tifftest::clearPadBits(rows, bitmap.width);
    const auto theirs = tifftest::encodeStrip(formatFor(coder, bitmap), rows);
    // Compares lengths first, so a mismatch reports both sizes before the whole-vector check.
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, FaxMatchesLibtiffTest,
                         ::testing::Combine(::testing::ValuesIn(kBitmaps),
                                            ::testing::Values(kG4, kModifiedHuffman)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Hand-checked bit strings.
struct VectorCase {
    const char* name;
    Coder coder;
    int width;
    std::vector<std::uint8_t> rows; // one byte per row
    std::vector<std::uint8_t> expected;
};

void PrintTo(const VectorCase& vectorCase, std::ostream* os) {
    *os << vectorCase.name;
}

class FaxVectorTest : public ::testing::TestWithParam<VectorCase> {};

TEST_P(FaxVectorTest, ProducesTheseBytes) {
    const VectorCase& c = GetParam();
    Bitmap bitmap;
    bitmap.width = c.width;
    bitmap.height = static_cast<int>(c.rows.size());
    bitmap.rows = c.rows;
    EXPECT_EQ(encode(c.coder, bitmap), c.expected);
}

// Three white rows: "111", then EOFB, two 12-bit EOLs "000000000001", is 27 bits. Zero-padded to
// 32 bits that is 11100000 00000010 00000000 00100000 = E0 02 00 20.
INSTANTIATE_TEST_SUITE_P(
    Vectors, FaxVectorTest,
    ::testing::Values(
        // Every all-white row is one V0 code "1"; then EOFB and zero padding.
        VectorCase{"G4ThreeWhiteRows", kG4, 8, {0x00, 0x00, 0x00}, {0xE0, 0x02, 0x00, 0x20}},
        VectorCase{"G4OneWhiteRow", kG4, 8, {0x00}, {0x80, 0x08, 0x00, 0x80}},
        VectorCase{"G4NoRows", kG4, 8, {}, {0x00, 0x10, 0x01}},
        // EOL, tag 1, white run 0 "00110101", black run 8 "000101", closing EOL.
        VectorCase{"G3RowStartingBlack", kG3TwoDim, 8, {0xFF}, {0x00, 0x19, 0xA8, 0xA0, 0x02}},
        // White run 0, black run 8, then the next row on a byte boundary.
        VectorCase{
            "ModifiedHuffmanByteAligned", kModifiedHuffman, 8, {0xFF, 0x00}, {0x35, 0x14, 0x98}}),
    [](const auto& info) { return std::string(info.param.name); });

// Fill order 2 mirrors the bits of each byte, e.g. 0xE0 becomes 0x07; libtiff must read the result
// when the tag says LSB2MSB.
TEST(FaxEncoderTest, FillOrderTwoReversesEveryByteAndLibtiffReadsIt) {
    const Bitmap bitmap = testbitmaps::textPage(1728, 200, 11);
    const auto normal = encode(kG4, bitmap, 1);
    const auto reversed = encode(kG4, bitmap, 2);
    ASSERT_EQ(normal.size(), reversed.size());
    for (std::size_t i = 0; i < normal.size(); ++i) {
        std::uint8_t flipped = 0;
        for (int bit = 0; bit < 8; ++bit) {
            flipped |= ((normal[i] >> bit) & 1) << (7 - bit);
        }
        ASSERT_EQ(reversed[i], flipped) << "byte " << i;
    }
    auto format = formatFor(kG4, bitmap);
    format.fillOrder = FILLORDER_LSB2MSB;
    const auto decoded = tifftest::decodeStrip(format, reversed);
    auto expected = bitmap.rows;
    tifftest::clearPadBits(expected, bitmap.width);
    EXPECT_TRUE(decoded.pixels == expected);
}

// Sixteen white rows give 16 single-bit codes, so exactly two bytes are written, each in its own
// call. The stream is never closed here, so no end codes are counted.
TEST(FaxEncoderTest, EachCallWritesOnlyCompletedBytes) {
    // An all-white G4 row is one bit: nothing leaves the coder until 8 rows are coded.
    std::vector<std::size_t> sizes;
    CallbackSink sink([&](const std::uint8_t*, std::size_t size) { sizes.push_back(size); });
    FaxEncoderState state;
    const std::uint8_t white[2] = {0, 0};
    for (int y = 0; y < 16; ++y) {
        EncodeG4Row(white, 16, sink, state);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1}));
}

// One state codes a width-100 stream and then a width-64 stream; the second stream's bytes must
// match a fresh encode, so closing has cleared everything, including the width.
TEST(FaxEncoderTest, ClosingResetsTheStateForTheNextStream) {
    const Bitmap first = testbitmaps::noise(100, 10, 30, 12);
    const Bitmap second = testbitmaps::noise(64, 10, 30, 13);
    std::vector<std::uint8_t> reused;
    VectorSink sink(reused);
    FaxEncoderState state;
    for (const Bitmap* bitmap : {&first, &second}) {
        reused.clear();
        for (int y = 0; y < bitmap->height; ++y) {
            EncodeG4Row(bitmap->row(y), bitmap->width, sink, state);
        }
        EncodeG4Row(nullptr, bitmap->width, sink, state);
    }
    EXPECT_EQ(reused, encode(kG4, second));
}

// Within one stream the width must stay the same: 32 then 16 throws. A width of 0 is refused even
// on a fresh state.
TEST(FaxEncoderTest, RefusesAWidthChangeWithinAStream) {
    std::vector<std::uint8_t> out;
    VectorSink sink(out);
    FaxEncoderState state;
    const std::uint8_t row[4] = {};
    EncodeG4Row(row, 32, sink, state);
    EXPECT_THROW(EncodeG4Row(row, 16, sink, state), std::invalid_argument);
    FaxEncoderState fresh;
    EXPECT_THROW(EncodeG4Row(row, 0, sink, fresh), std::invalid_argument);
}

} // namespace
