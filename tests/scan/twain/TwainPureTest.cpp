// The TWAIN session's pure functions on hand-written bytes: fixed-point numbers,
// capability containers, memory strips, native images and the texts.

#include "scan/twain/NativeImage.h"
#include "scan/twain/StripAssembler.h"
#include "scan/twain/TwainContainers.h"
#include "scan/twain/TwainText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace twain;
using scan::StripAssembler;
namespace caps = scan::twaincaps;

namespace {

/// Little-endian bytes written by hand, as a source lays them out.
struct Bytes {
    // Bytes appended in little-endian order, least significant byte first, matching how the
    // decoders read them.
    std::vector<std::uint8_t> data;
    Bytes& u8(unsigned value) {
        data.push_back(std::uint8_t(value));
        return *this;
    }
    Bytes& u16(unsigned value) { return u8(value & 0xff).u8((value >> 8) & 0xff); }
    Bytes& u32(std::uint32_t value) { return u16(value & 0xffff).u16(value >> 16); }
    // The whole part is written as 16 bits, so a negative value wraps: -2 becomes 0xfffe. The
    // fraction counts 65536ths.
    Bytes& fix32(int whole, unsigned fraction) { return u16(std::uint16_t(whole)).u16(fraction); }
    // Fills a fixed-size text field or padding with zero bytes.
    Bytes& zeros(std::size_t count) {
        data.insert(data.end(), count, 0);
        return *this;
    }
    const std::uint8_t* bytes() const { return data.data(); }
};

// ---- FIX32 ------------------------------------------------------------------------

struct Fix32Case {
    const char* name;
    double value;
    int whole;
    unsigned fraction;
    double readBack; ///< exactly whole + fraction / 65536
};

class Fix32Test : public ::testing::TestWithParam<Fix32Case> {};

// Conversion to FIX32 and back. The read-back value is exact, not rounded again.
TEST_P(Fix32Test, RoundsHalvesAwayFromZeroBothWays) {
    const Fix32Case& c = GetParam();
    const TW_FIX32 fix = caps::toFix32(c.value);
    EXPECT_EQ(fix.Whole, c.whole);
    EXPECT_EQ(fix.Frac, c.fraction);
    EXPECT_EQ(caps::fromFix32(fix), c.readBack);
}

// 2.2 gives 0.2 × 65536 = 13107.2, so the fraction is 13107. A half step 0.5/65536 rounds away
// from zero to fraction 1. Its negative becomes whole -1 with fraction 0xffff, since -1 +
// 65535/65536 = -1/65536. For -1.5 the whole part is -2 and the fraction 0x8000 adds back one
// half.
INSTANTIATE_TEST_SUITE_P(
    Values, Fix32Test,
    ::testing::Values(Fix32Case{"Whole300", 300, 300, 0, 300.0},
                      Fix32Case{"NegativeThousand", -1000, -1000, 0, -1000.0},
                      Fix32Case{"TwoPointTwo", 2.2, 2, 13107, 2.0 + 13107.0 / 65536.0},
                      Fix32Case{"HalfStepUp", 0.5 / 65536, 0, 1, 1.0 / 65536.0},
                      Fix32Case{"HalfStepDown", -0.5 / 65536, -1, 0xffff, -1.0 / 65536.0},
                      Fix32Case{"MinusOneAndAHalf", -1.5, -2, 0x8000, -1.5}),
    [](const auto& info) { return std::string(info.param.name); });

// 2 + 13107/65536 = 2.1999969482421875, just under 2.2. A tolerance of 0 demands that exact
// double.
TEST(Fix32, TwoPointTwoReadsBackBelowItsDecimalValue) {
    EXPECT_LT(caps::fromFix32(caps::toFix32(2.2)), 2.2);
    EXPECT_NEAR(caps::fromFix32(caps::toFix32(2.2)), 2.1999969482421875, 0);
}

// ---- Containers -------------------------------------------------------------------

struct ContainerCase {
    const char* name;
    TW_UINT16 conType;
    Bytes bytes;
    // When true, the value read is treated as a resolution, so a one-value -1 becomes 300.
    bool resolution;
    std::vector<double> items;
    double current;
    double rangeMin, rangeMax, rangeStep;
};

// Container layouts: one value is type then value, with 16-bit values padded to 4 bytes. An
// enumeration is type, count, current index, default index, items. A range is type, min, max,
// step, default, current. An array is type, count, items.
class ContainerTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerTest, FillsTheValueList) {
    const ContainerCase& c = GetParam();
    const auto data = caps::decodeContainer(c.conType, c.bytes.bytes(), c.bytes.data.size());
    ASSERT_TRUE(data);
    scan::TIEDoubleList list;
    // The sentinel -7 shows which containers leave the current value alone: arrays do.
    list.setCurrentValue(-7);
    // Changed starts at 0, so any write the reader makes to it would show.
    list.Changed = 0;
    ASSERT_TRUE(caps::toDoubleList(*data, list, c.resolution));
    EXPECT_EQ(std::vector<double>(list.Items.begin(), list.Items.end()), c.items);
    EXPECT_EQ(list.CurrentValue, c.current);
    EXPECT_EQ(list.RangeMin, c.rangeMin);
    EXPECT_EQ(list.RangeMax, c.rangeMax);
    EXPECT_EQ(list.RangeStep, c.rangeStep);
    EXPECT_EQ(list.Changed, 0) << "reading a source changes nothing to send";
}

// Worked cases: an INT16 of 0xfffe reads as -2. In EnumerationUint16CurrentIndex the current index
// is 2, so the current value is item 2. In RangeInt16 each field is 32 bits but read as 16 signed
// bits, so 0xfc18 becomes -1000. In RangeFix32WithStep the step 0x8000/65536 is 0.5 and the
// current 200 follows the default 300. A range leaves Items empty.
INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerTest,
    ::testing::Values(
        ContainerCase{"OneValueUint16",
                      TWON_ONEVALUE,
                      Bytes().u16(TWTY_UINT16).u16(600).u16(0),
                      false,
                      {600},
                      600,
                      0,
                      0,
                      0},
        ContainerCase{"OneValueInt16",
                      TWON_ONEVALUE,
                      Bytes().u16(TWTY_INT16).u16(0xfffe).u16(0),
                      false,
                      {-2},
                      -2,
                      0,
                      0,
                      0},
        ContainerCase{"OneValueInt32",
                      TWON_ONEVALUE,
                      Bytes().u16(TWTY_INT32).u32(0xfffffff6),
                      false,
                      {-10},
                      -10,
                      0,
                      0,
                      0},
        ContainerCase{"OneValueBool",
                      TWON_ONEVALUE,
                      Bytes().u16(TWTY_BOOL).u16(1).u16(0),
                      false,
                      {1},
                      1,
                      0,
                      0,
                      0},
        ContainerCase{"OneValueFix32",
                      TWON_ONEVALUE,
                      Bytes().u16(TWTY_FIX32).fix32(150, 0x8000),
                      false,
                      {150.5},
                      150.5,
                      0,
                      0,
                      0},
        ContainerCase{"NegativeOneValueResolutionIs300",
                      TWON_ONEVALUE,
                      Bytes().u16(TWTY_FIX32).fix32(-1, 0),
                      true,
                      {300},
                      300,
                      0,
                      0,
                      0},
        ContainerCase{"NegativeOneValueOtherwiseKept",
                      TWON_ONEVALUE,
                      Bytes().u16(TWTY_FIX32).fix32(-1, 0),
                      false,
                      {-1},
                      -1,
                      0,
                      0,
                      0},
        ContainerCase{"EnumerationUint16CurrentIndex",
                      TWON_ENUMERATION,
                      Bytes().u16(TWTY_UINT16).u32(3).u32(2).u32(0).u16(0).u16(1).u16(2),
                      false,
                      {0, 1, 2},
                      2,
                      0,
                      0,
                      0},
        ContainerCase{"EnumerationInt16",
                      TWON_ENUMERATION,
                      Bytes().u16(TWTY_INT16).u32(2).u32(0).u32(1).u16(0xffff).u16(5),
                      false,
                      {-1, 5},
                      -1,
                      0,
                      0,
                      0},
        ContainerCase{"EnumerationInt32",
                      TWON_ENUMERATION,
                      Bytes().u16(TWTY_INT32).u32(2).u32(1).u32(0).u32(0xfffffffe).u32(70000),
                      false,
                      {-2, 70000},
                      70000,
                      0,
                      0,
                      0},
        ContainerCase{"EnumerationBool",
                      TWON_ENUMERATION,
                      Bytes().u16(TWTY_BOOL).u32(2).u32(1).u32(0).u16(0).u16(1),
                      false,
                      {0, 1},
                      1,
                      0,
                      0,
                      0},
        ContainerCase{
            "EnumerationFix32",
            TWON_ENUMERATION,
            Bytes().u16(TWTY_FIX32).u32(3).u32(1).u32(0).fix32(100, 0).fix32(150, 0).fix32(300, 0),
            false,
            {100, 150, 300},
            150,
            0,
            0,
            0},
        ContainerCase{"RangeFix32WithStep",
                      TWON_RANGE,
                      Bytes()
                          .u16(TWTY_FIX32)
                          .fix32(50, 0)
                          .fix32(1200, 0)
                          .fix32(0, 0x8000)
                          .fix32(300, 0)
                          .fix32(200, 0),
                      false,
                      {},
                      200,
                      50,
                      1200,
                      0.5},
        ContainerCase{"RangeInt16",
                      TWON_RANGE,
                      Bytes().u16(TWTY_INT16).u32(0xfc18).u32(1000).u32(10).u32(0).u32(20),
                      false,
                      {},
                      20,
                      -1000,
                      1000,
                      10},
        ContainerCase{"ArrayUint16KeepsCurrent",
                      TWON_ARRAY,
                      Bytes().u16(TWTY_UINT16).u32(3).u16(1).u16(3).u16(5),
                      false,
                      {1, 3, 5},
                      -7,
                      0,
                      0,
                      0},
        ContainerCase{"ArrayInt32",
                      TWON_ARRAY,
                      Bytes().u16(TWTY_INT32).u32(1).u32(0xffffffff),
                      false,
                      {-1},
                      -7,
                      0,
                      0,
                      0}),
    [](const auto& info) { return std::string(info.param.name); });

struct BoolCase {
    const char* name;
    TW_UINT16 conType;
    Bytes bytes;
    // nullopt when the container offers no single answer.
    std::optional<bool> expected;
};

class BooleanTest : public ::testing::TestWithParam<BoolCase> {};

TEST_P(BooleanTest, ReadsABoolean) {
    const BoolCase& c = GetParam();
    const auto data = caps::decodeContainer(c.conType, c.bytes.bytes(), c.bytes.data.size());
    ASSERT_TRUE(data);
    EXPECT_EQ(caps::toBool(*data), c.expected);
}

// A one value of any type counts as true when non-zero, as with a UINT16 of 0xffff. A one-item
// enumeration gives its item. Two or more items, or a range, give no answer.
INSTANTIATE_TEST_SUITE_P(
    Booleans, BooleanTest,
    ::testing::Values(
        BoolCase{"OneValueTrue", TWON_ONEVALUE, Bytes().u16(TWTY_BOOL).u16(1).u16(0), true},
        BoolCase{"OneValueFalse", TWON_ONEVALUE, Bytes().u16(TWTY_BOOL).u16(0).u16(0), false},
        BoolCase{"OneValueAnyNonZero", TWON_ONEVALUE, Bytes().u16(TWTY_UINT16).u16(0xffff).u16(0),
                 true},
        BoolCase{"OneItemEnumeration", TWON_ENUMERATION,
                 Bytes().u16(TWTY_BOOL).u32(1).u32(0).u32(0).u16(1), true},
        BoolCase{"TwoItemEnumerationIsNoAnswer", TWON_ENUMERATION,
                 Bytes().u16(TWTY_BOOL).u32(2).u32(1).u32(0).u16(0).u16(1), std::nullopt},
        BoolCase{"RangeIsNoAnswer", TWON_RANGE,
                 Bytes().u16(TWTY_BOOL).u32(0).u32(1).u32(1).u32(0).u32(1), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Containers, BrokenDataIsRefused) {
    // The count one above kMaxItems is refused even though the claimed buffer size (1 << 30) would
    // be large enough, so refusal rests on the count itself.
    const Bytes tooMany = Bytes().u16(TWTY_UINT16).u32(caps::kMaxItems + 1).u32(0).u32(0);
    EXPECT_FALSE(caps::decodeContainer(TWON_ENUMERATION, tooMany.bytes(), 1 << 30));
    // Four items announced but only one present within the given size.
    const Bytes shortList = Bytes().u16(TWTY_UINT16).u32(4).u32(0).u32(0).u16(1);
    EXPECT_FALSE(caps::decodeContainer(TWON_ENUMERATION, shortList.bytes(), shortList.data.size()));
    // Item type 0x0042 is unknown, and so is container type 0x99 below. Both are refused.
    const Bytes unknownType = Bytes().u16(0x0042).u32(1);
    EXPECT_FALSE(
        caps::decodeContainer(TWON_ONEVALUE, unknownType.bytes(), unknownType.data.size()));
    EXPECT_FALSE(caps::decodeContainer(0x99, unknownType.bytes(), unknownType.data.size()));
}

TEST(Containers, TextOneValue) {
    Bytes bytes = Bytes().u16(TWTY_STR128);
    const std::string author = "Ada Lovelace";
    for (char c : author) {
        bytes.u8(std::uint8_t(c));
    }
    // The text field is filled with zeros to 130 bytes in total. The decoded text ends at the
    // first zero byte.
    bytes.zeros(130 - author.size());
    const auto data = caps::decodeContainer(TWON_ONEVALUE, bytes.bytes(), bytes.data.size());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text, QByteArray("Ada Lovelace"));
}

TEST(Containers, SentContainersHaveTheStandardLayout) {
    // A FIX32 already fills four bytes, so no padding follows: 2.2 is whole 2, fraction 13107.
    const QByteArray one = caps::encodeOneValue(TWTY_FIX32, 2.2);
    const Bytes expectedOne = Bytes().u16(TWTY_FIX32).fix32(2, 13107);
    EXPECT_EQ(one, QByteArray(reinterpret_cast<const char*>(expectedOne.bytes()),
                              qsizetype(expectedOne.data.size())));
    // The one index given is written as both current and default.
    const QByteArray list = caps::encodeEnumeration(TWTY_UINT16, {0, 1, 2}, 1);
    const Bytes expectedList = Bytes().u16(TWTY_UINT16).u32(3).u32(1).u32(1).u16(0).u16(1).u16(2);
    EXPECT_EQ(list, QByteArray(reinterpret_cast<const char*>(expectedList.bytes()),
                               qsizetype(expectedList.data.size())));
    // -1.5 appears as whole -2 and fraction 0x8000, and it fills both the default and the current
    // field.
    const QByteArray range = caps::encodeRange(TWTY_FIX32, -1000, 1000, 1, -1.5);
    const Bytes expectedRange = Bytes()
                                    .u16(TWTY_FIX32)
                                    .fix32(-1000, 0)
                                    .fix32(1000, 0)
                                    .fix32(1, 0)
                                    .fix32(-2, 0x8000)
                                    .fix32(-2, 0x8000);
    EXPECT_EQ(range, QByteArray(reinterpret_cast<const char*>(expectedRange.bytes()),
                                qsizetype(expectedRange.data.size())));
}

// ---- Strips -----------------------------------------------------------------------

TW_IMAGEMEMXFER strip(std::uint32_t bytesPerRow, std::uint32_t columns, std::uint32_t rows,
                      std::uint32_t x, std::uint32_t y, std::uint32_t written) {
    // Uncompressed. BytesWritten is passed separately so tests can announce more rows than they
    // write.
    TW_IMAGEMEMXFER s{};
    s.Compression = TWCP_NONE;
    s.BytesPerRow = bytesPerRow;
    s.Columns = columns;
    s.Rows = rows;
    s.XOffset = x;
    s.YOffset = y;
    s.BytesWritten = written;
    return s;
}

/// Rows of a page as text: '#' black, '.' white for 1 bit; grey and colour as values.
std::vector<std::string> monoRows(const QImage& image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            row += qGray(image.pixel(x, y)) < 128 ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(Strips, OneBitAtABitOffsetNotAMultipleOfEight) {
    // A 12 × 2 page of one sample at one bit, without the vanilla inversion.
    StripAssembler assembler(12, 2, 1, 1, false);
    // Chocolate: a 0 bit is black. Five columns from column 3: black, white, black,
    // black, white; rows padded to 2 bytes.
    const Bytes data = Bytes().u8(0b01001000).u8(0).u8(0b00000000).u8(0);
    // Two bytes per row, five columns, two rows, at column 3, row 0. The bits 0,1,0,0,1 become
    // "#.##." from column 3, the all-zero row gives five '#', and columns no strip covers stay
    // white.
    ASSERT_TRUE(assembler.add(strip(2, 5, 2, 3, 0, 4), data.bytes(), 4));
    const QImage page = assembler.finish(12, 2, false);
    EXPECT_EQ(page.format(), QImage::Format_Mono);
    EXPECT_EQ(monoRows(page), (std::vector<std::string>{"...#.##.....", "...#####...."}));
}

TEST(Strips, PaddedBytesPerRowAndGreyDepths) {
    // 3 columns of 8-bit grey in rows of 4 bytes; the pad byte must not show.
    StripAssembler grey(3, 2, 1, 8, false);
    // Three grey pixels per row but 4 bytes per row, so the 0xee padding byte is skipped at each
    // row step.
    const Bytes data = Bytes().u8(10).u8(20).u8(30).u8(0xee).u8(40).u8(50).u8(60).u8(0xee);
    ASSERT_TRUE(grey.add(strip(4, 3, 2, 0, 0, 8), data.bytes(), 8));
    const QImage page = grey.finish(3, 2, false);
    ASSERT_EQ(page.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(std::vector<int>(page.constScanLine(1), page.constScanLine(1) + 3),
              (std::vector<int>{40, 50, 60}));
    // 16-bit grey (machine byte order) keeps its high byte; 4-bit grey is scaled.
    StripAssembler deep(2, 1, 1, 16, false);
    // On a little-endian machine u16(0x12ff) stores 0xff then 0x12. The page keeps the high byte
    // 0x12.
    const Bytes wide = Bytes().u16(0x12ff).u16(0xab00);
    ASSERT_TRUE(deep.add(strip(4, 2, 1, 0, 0, 4), wide.bytes(), 4));
    const QImage deepPage = deep.finish(2, 1, false);
    EXPECT_EQ(deepPage.constScanLine(0)[0], 0x12);
    EXPECT_EQ(deepPage.constScanLine(0)[1], 0xab);
    StripAssembler nibbles(2, 1, 1, 4, false);
    // The nibbles 0xf and 0x3 scale by 17 to 255 and 51.
    const Bytes four = Bytes().u8(0xf3);
    ASSERT_TRUE(nibbles.add(strip(1, 2, 1, 0, 0, 1), four.bytes(), 1));
    const QImage nibblePage = nibbles.finish(2, 1, false);
    EXPECT_EQ(nibblePage.constScanLine(0)[0], 255);
    EXPECT_EQ(nibblePage.constScanLine(0)[1], 51);
}

TEST(Strips, ColourInRedGreenBlueOrder) {
    StripAssembler assembler(2, 1, 3, 8, false);
    // Two pixels of three bytes each, then two padding bytes to fill the 8-byte row. Bytes are
    // read in red, green, blue order.
    const Bytes data = Bytes().u8(255).u8(0).u8(0).u8(0).u8(0).u8(255).u8(0).u8(0);
    ASSERT_TRUE(assembler.add(strip(8, 2, 1, 0, 0, 8), data.bytes(), 8));
    const QImage page = assembler.finish(2, 1, false);
    ASSERT_EQ(page.format(), QImage::Format_RGB888);
    EXPECT_EQ(page.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(page.pixel(1, 0), qRgb(0, 0, 255));
    StripAssembler deep(1, 1, 3, 16, false);
    // Each 16-bit sample keeps its high byte: 0xff, 0x80 and 0x01.
    const Bytes wide = Bytes().u16(0xff00).u16(0x8000).u16(0x0100);
    ASSERT_TRUE(deep.add(strip(6, 1, 1, 0, 0, 6), wide.bytes(), 6));
    EXPECT_EQ(deep.finish(1, 1, false).pixel(0, 0), qRgb(0xff, 0x80, 0x01));
}

struct FlavorCase {
    const char* name;
    bool vanilla;
    std::string row;
};

class StripFlavorTest : public ::testing::TestWithParam<FlavorCase> {};

TEST_P(StripFlavorTest, VanillaIsInvertedChocolateNot) {
    // The last argument selects vanilla, which inverts one-bit data.
    StripAssembler assembler(8, 1, 1, 1, GetParam().vanilla);
    const Bytes data = Bytes().u8(0b11110000);
    ASSERT_TRUE(assembler.add(strip(1, 8, 1, 0, 0, 1), data.bytes(), 1));
    // 0b11110000 without inversion: a set bit is white, so "....####". Vanilla flips this to
    // "####....".
    EXPECT_EQ(monoRows(assembler.finish(8, 1, false)), std::vector<std::string>{GetParam().row});
}

INSTANTIATE_TEST_SUITE_P(Flavors, StripFlavorTest,
                         ::testing::Values(FlavorCase{"Chocolate", false, "....####"},
                                           FlavorCase{"Vanilla", true, "####...."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Strips, AStripReachingOutsideIsClipped) {
    StripAssembler assembler(4, 2, 1, 8, false);
    // Three columns at column 2 and two rows at row 1: one column and one row lie
    // outside the 4 x 2 page.
    const Bytes data = Bytes().u8(1).u8(2).u8(3).u8(4).u8(5).u8(6);
    // Columns 2–4 on a four-wide page keep 2 and 3, and rows 1–2 keep row 1. So page row 1 reads
    // 255, 255, 1, 2: the byte 3 and the row 4, 5, 6 are dropped.
    ASSERT_TRUE(assembler.add(strip(3, 3, 2, 2, 1, 6), data.bytes(), 6));
    const QImage page = assembler.finish(4, 2, false);
    ASSERT_EQ(page.size(), QSize(4, 2));
    EXPECT_EQ(std::vector<int>(page.constScanLine(1), page.constScanLine(1) + 4),
              (std::vector<int>{255, 255, 1, 2}));
}

TEST(Strips, OnlyTheBytesWrittenAreCopied) {
    StripAssembler assembler(2, 3, 1, 8, false);
    // Three rows announced, one and a half written: only the whole row counts.
    const Bytes data = Bytes().u8(7).u8(8).u8(9).u8(10).u8(11).u8(12);
    // BytesWritten 3 with 2 bytes per row is one whole row. Row 1 stays white (255).
    ASSERT_TRUE(assembler.add(strip(2, 2, 3, 0, 0, 3), data.bytes(), 6));
    const QImage page = assembler.finish(2, 3, false);
    EXPECT_EQ(page.constScanLine(0)[0], 7);
    EXPECT_EQ(page.constScanLine(1)[0], 255);
    // And never beyond the buffer, whatever the source claims.
    StripAssembler bounded(2, 3, 1, 8, false);
    // The buffer length of 4 bounds the copy to two rows, whatever BytesWritten claims: row 1 gets
    // 9, 10 and row 2 stays white.
    ASSERT_TRUE(bounded.add(strip(2, 2, 3, 0, 0, 0xffffffff), data.bytes(), 4));
    const QImage boundedPage = bounded.finish(2, 3, false);
    EXPECT_EQ(boundedPage.constScanLine(1)[1], 10);
    EXPECT_EQ(boundedPage.constScanLine(2)[0], 255);
}

struct CropCase {
    const char* name;
    int samples;
    int bits;
    QRgb white;
};

class StripCropTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(StripCropTest, PartialCoverIsCroppedWithWhiteOutsideTheStrips) {
    const CropCase& c = GetParam();
    StripAssembler assembler(10, 10, c.samples, c.bits, false);
    // Two strips: rows 2-3 at columns 1-2 and rows 6-7 at columns 5-6 (black). The
    // covering rectangle is columns 1-6, rows 2-7; between the strips it is white.
    const std::uint32_t rowBytes = c.bits == 1 ? 1 : std::uint32_t(2 * c.samples);
    // Zero bytes are black in every form here: chocolate one-bit, grey 0 and RGB 0.
    const Bytes black = Bytes().zeros(2 * rowBytes);
    ASSERT_TRUE(
        assembler.add(strip(rowBytes, 2, 2, 1, 2, 2 * rowBytes), black.bytes(), 2 * rowBytes));
    ASSERT_TRUE(
        assembler.add(strip(rowBytes, 2, 2, 5, 6, 2 * rowBytes), black.bytes(), 2 * rowBytes));
    // The union of (1,2)–(2,3) and (5,6)–(6,7) is 6 × 6 from (1,2).
    EXPECT_EQ(assembler.covered(), QRect(1, 2, 6, 6));
    // With cropping on, the page is cut to covered(). Crop pixel (5,0) is page pixel (6,2), which
    // no strip wrote.
    const QImage page = assembler.finish(10, 10, true);
    ASSERT_EQ(page.size(), QSize(6, 6));
    EXPECT_EQ(qGray(page.pixel(0, 0)), 0);
    EXPECT_EQ(page.pixel(5, 0), c.white) << "right of the first strip";
    EXPECT_EQ(page.pixel(0, 5), c.white) << "below the first strip";
    EXPECT_EQ(qGray(page.pixel(5, 5)), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, StripCropTest,
                         ::testing::Values(CropCase{"OneBit", 1, 1, qRgb(255, 255, 255)},
                                           CropCase{"Grey", 1, 8, qRgb(255, 255, 255)},
                                           CropCase{"Colour", 3, 8, qRgb(255, 255, 255)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Strips, ASizeKnownOnlyAfterwardsTakesTheStripsKept) {
    // -1 for both sides means the size is unknown when strips start.
    StripAssembler assembler(-1, -1, 1, 8, false);
    const Bytes first = Bytes().u8(1).u8(2).u8(3);
    const Bytes second = Bytes().u8(4).u8(5).u8(6);
    ASSERT_TRUE(assembler.add(strip(3, 3, 1, 0, 0, 3), first.bytes(), 3));
    ASSERT_TRUE(assembler.add(strip(3, 3, 1, 0, 1, 3), second.bytes(), 3));
    // A size announced at the end wins: 3 × 4, and rows 2 and 3, which no strip filled, are white.
    const QImage announced = assembler.finish(3, 4, false);
    ASSERT_EQ(announced.size(), QSize(3, 4));
    EXPECT_EQ(announced.constScanLine(1)[2], 6);
    EXPECT_EQ(announced.constScanLine(3)[0], 255);

    StripAssembler unknown(-1, -1, 1, 8, false);
    ASSERT_TRUE(unknown.add(strip(3, 3, 1, 0, 0, 3), first.bytes(), 3));
    ASSERT_TRUE(unknown.add(strip(3, 3, 1, 0, 1, 3), second.bytes(), 3));
    // Still unknown at the end, so the page is the 3 × 2 rectangle the two strips cover.
    const QImage covering = unknown.finish(-1, -1, false);
    EXPECT_EQ(covering.size(), QSize(3, 2)) << "still unknown: the rectangle the strips cover";
}

TEST(Strips, APageAboveTheLimitIsRefusedBeforeAllocation) {
    // 60000 × 60000 pixels of three 8-bit samples is about 10.8 × 10⁹ bytes.
    StripAssembler assembler(60000, 60000, 3, 8, false);
    const Bytes data = Bytes().zeros(3);
    // The first strip is refused because of the announced size alone, before the page buffer is
    // allocated.
    EXPECT_FALSE(assembler.add(strip(3, 1, 1, 0, 0, 3), data.bytes(), 3));
    EXPECT_GT(StripAssembler::pageBytes(60000, 60000, 3, 8), std::int64_t(1) << 30);
}

// ---- Native images ----------------------------------------------------------------

/// A bitmap (info header, colour table, rows padded to 4 bytes); positive height:
/// bottom-up.
Bytes bitmap(int width, int height, int bitCount, const std::vector<std::uint32_t>& table,
             const std::vector<std::vector<std::uint8_t>>& rows) {
    Bytes b;
    // The 40-byte info header: size, width, height, one plane, bit count, compression 0.
    b.u32(40).u32(std::uint32_t(width)).u32(std::uint32_t(height)).u16(1).u16(bitCount).u32(0);
    // Then image size 0, the two resolution fields, a colour count equal to the table's length,
    // and 0. The decoded page reports 300 dpi from these resolution fields.
    b.u32(0).u32(11811).u32(11811).u32(std::uint32_t(table.size())).u32(0);
    for (std::uint32_t entry : table) {
        b.u32(entry);
    }
    for (const auto& row : rows) {
        for (std::uint8_t byte : row) {
            b.u8(byte);
        }
        // Pads each row to a multiple of 4 bytes. A 3-byte row gets one zero.
        b.zeros((4 - row.size() % 4) % 4);
    }
    return b;
}

QByteArray bytesOf(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.bytes()), qsizetype(b.data.size()));
}

TEST(NativeImage, OneBitBitmapWithWhiteFirstKeepsBlackBlack) {
    // Colour table {white, black}: a set bit is black. One row, pixels 0 and 2 black.
    const Bytes dib = bitmap(4, 1, 1, {0x00ffffff, 0x00000000}, {{0b10100000}});
    // The extent must cover the whole bitmap: 40 header + 8 table + 4 row bytes = 52.
    ASSERT_EQ(scan::twainnative::nativeImageExtent(dib.bytes()), dib.data.size());
    const scan::DecodedPage page = scan::twainnative::decodeNativeImage(bytesOf(dib));
    ASSERT_EQ(page.image.format(), QImage::Format_Mono);
    EXPECT_EQ(monoRows(page.image), std::vector<std::string>{"#.#."});
    EXPECT_EQ(page.dpiX, 300);
}

TEST(NativeImage, BottomUpColourBitmap) {
    // Rows in the file: bottom first, blue-green-red.
    const Bytes dib = bitmap(1, 2, 24, {}, {{255, 0, 0}, {0, 0, 255}});
    const scan::DecodedPage page = scan::twainnative::decodeNativeImage(bytesOf(dib));
    ASSERT_EQ(page.image.size(), QSize(1, 2));
    EXPECT_EQ(page.image.pixel(0, 0), qRgb(255, 0, 0)) << "top row is the last in the file";
    EXPECT_EQ(page.image.pixel(0, 1), qRgb(0, 0, 255));
}

/// A little-endian one-strip TIFF, 1 bit, PhotometricInterpretation min-is-white.
Bytes minIsWhiteTiff(std::uint8_t rowBits) {
    Bytes t;
    // "II" marks little-endian, 42 is the TIFF signature, and the first directory starts at offset
    // 8.
    t.u8('I').u8('I').u16(42).u32(8);
    const int entries = 9;
    t.u16(entries);
    // The pixel byte follows the directory: 8 + 2 + 12 × 9 + 4 = 122.
    const std::uint32_t pixels = 8 + 2 + 12 * entries + 4;
    const auto tag = [&t](unsigned id, unsigned type, std::uint32_t count, std::uint32_t value) {
        t.u16(id).u16(type).u32(count).u32(value);
    };
    tag(256, 4, 1, 8); // width
    tag(257, 4, 1, 1); // length
    tag(258, 3, 1, 1); // bits per sample
    tag(259, 3, 1, 1); // no compression
    tag(262, 3, 1, 0); // min-is-white
    tag(273, 4, 1, pixels);
    tag(277, 3, 1, 1);
    tag(278, 4, 1, 1);
    tag(279, 4, 1, 1);
    // A next-directory offset of 0 ends the chain.
    t.u32(0);
    t.u8(rowBits);
    return t;
}

TEST(NativeImage, MinIsWhiteTiffKeepsBlackBlack) {
    // With min-is-white a set bit is black, so 0b11000001 reads "##.....#".
    const Bytes tiff = minIsWhiteTiff(0b11000001);
    ASSERT_EQ(scan::twainnative::nativeImageExtent(tiff.bytes()), tiff.data.size());
    const scan::DecodedPage page = scan::twainnative::decodeNativeImage(bytesOf(tiff));
    ASSERT_FALSE(page.image.isNull());
    EXPECT_EQ(monoRows(page.image), std::vector<std::string>{"##.....#"});
}

TEST(NativeImage, StripOffsetsOfAnotherTypeThanShortOrLongAreRefused) {
    // Eight BYTE offsets and counts: reading them as LONGs would go past their data.
    Bytes t;
    t.u8('I').u8('I').u16(42).u32(8);
    t.u16(2);
    // Type 1 is BYTE with count 8, so the values sit at offset 38 (8 + 2 + 2 × 12 + 4), in the
    // eight zero bytes after the directory.
    t.u16(273).u16(1).u32(8).u32(38);
    t.u16(279).u16(1).u32(8).u32(38);
    t.u32(0);
    t.zeros(8);
    EXPECT_FALSE(scan::twainnative::nativeImageExtent(t.bytes(), t.data.size()));
}

TEST(NativeImage, HeadersPointingBeyondTheLimitAreRefused) {
    const Bytes tiff = minIsWhiteTiff(0);
    // A limit one byte short cuts off the pixel byte, so the extent is refused.
    EXPECT_FALSE(scan::twainnative::nativeImageExtent(tiff.bytes(), tiff.data.size() - 1));
    const Bytes huge = bitmap(60000, 60000, 24, {}, {});
    // The header alone announces a 60000 × 60000 colour page, far beyond the 1 MiB limit.
    EXPECT_FALSE(scan::twainnative::nativeImageExtent(huge.bytes(), 1 << 20));
    // Starts with neither the 40-byte bitmap header nor a TIFF byte-order mark.
    const Bytes junk = Bytes().u32(7).u32(7).zeros(40);
    EXPECT_FALSE(scan::twainnative::nativeImageExtent(junk.bytes(), junk.data.size()));
}

// ---- Texts ------------------------------------------------------------------------

struct TextCase {
    int condition;
    const char* text;
};

class ConditionTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConditionTextTest, NamesTheCondition) {
    EXPECT_EQ(scan::twaintext::conditionText(GetParam().condition), QByteArray(GetParam().text));
}

// Codes 7 and 8 and anything past 21 get the "Unknown Condition" text with their number. 20 and 21
// share one text.
INSTANTIATE_TEST_SUITE_P(
    Conditions, ConditionTextTest,
    ::testing::Values(
        TextCase{0, "Operation worked."},
        TextCase{1, "General failure. Unload Source immediately."},
        TextCase{2, "Not enough memory to complete operation."},
        TextCase{3, "Source Manager unable to find the specified Source."},
        TextCase{4, "Source is connected to maximum supported number of applications."},
        TextCase{5, "Source or Source Manager reported an error to the user and handled the "
                    "error; no application action required."},
        TextCase{6, "Capability not supported by Source or operation (get, set) is not supported "
                    "on capability, or capability had dependencies on other capabilities and "
                    "cannot be operated upon at this time"},
        TextCase{7, "Unknown Condition 7"}, TextCase{8, "Unknown Condition 8"},
        TextCase{9, "Unrecognized operation triplet."},
        TextCase{10, "Data parameter out of supported range."},
        TextCase{11, "Illegal operation for current Source Manager Source state."},
        TextCase{12, "Unknown destination in DSM_Entry."},
        TextCase{13, "Capability not supported by Source."},
        TextCase{14, "Operation not supported on capability."},
        TextCase{15, "Capability has dependencies on other capabilities and cannot be operated "
                     "upon at this time."},
        TextCase{16, "File System operation is denied (file is protected)."},
        TextCase{17, "Operation failed because file already exists."},
        TextCase{18, "File not found."},
        TextCase{19, "Operation failed because directory is not empty."},
        TextCase{20, "Transfer failed because of a feeder error"},
        TextCase{21, "Transfer failed because of a feeder error"},
        TextCase{42, "Unknown Condition 42"}),
    [](const auto& info) { return "Condition" + std::to_string(info.param.condition); });

TEST(IdentityText, NamesAreCutTo33CharactersAndAZero) {
    TW_STR32 field;
    // Filling with 'x' first shows that the terminating zero is written, not left over.
    std::memset(field, 'x', sizeof field);
    // 40 characters are cut to 33 plus a zero, 34 bytes in all.
    scan::twaintext::setIdentityText(field, QByteArray(40, 'a'));
    EXPECT_EQ(QByteArray(field, 33), QByteArray(33, 'a'));
    EXPECT_EQ(field[33], '\0');
    EXPECT_EQ(scan::twaintext::identityText(field), QByteArray(33, 'a'));
    // A shorter name is followed by a zero right after it (index 7), and the last byte stays zero.
    scan::twaintext::setIdentityText(field, "Flatbed");
    EXPECT_EQ(scan::twaintext::identityText(field), QByteArray("Flatbed"));
    EXPECT_EQ(field[7], '\0');
    EXPECT_EQ(field[33], '\0');
}

} // namespace
