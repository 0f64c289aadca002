/*
 * Checks the curve file writer and reader against byte strings built by hand from big-endian
 * 16-bit words. A file is laid out as a version word 4 and a count word 5, then four curves, each
 * a point count followed by (output, input) pairs, then the tail. Write cases must produce their
 * bytes exactly and read back to equal curves. Refusal cases must give their specific status and
 * identity curves. A separate test shows that the count word and anything after the fourth curve
 * are ignored.
 */
#include "pages/AcvFormat.h"

#include <gtest/gtest.h>

using namespace pages;

namespace {

/// Big-endian 16-bit words as bytes.
QByteArray words(std::initializer_list<int> values) {
    // Each value becomes its high byte and then its low byte, so 256 gives 0x01 0x00 and 5 gives
    // 0x00 0x05.
    QByteArray out;
    for (int v : values) {
        out.append(char(v >> 8));
        out.append(char(v & 0xFF));
    }
    return out;
}

// Two points, (0,0) and (255,255), take 10 bytes: one count word and two pairs.
const QByteArray kIdentityCurve = words({2, 0, 0, 255, 255});
// Written after the four curves; the reader ignores whatever stands there, as the last test shows.
const QByteArray kTail = words({2, 0, 0, 255, 255});

// setCurves reports refusal as false, and the EXPECT then fails the calling test instead of
// passing on curves that were never set.
ToneCurves curvesOf(std::array<std::vector<CurvePoint>, 4> all) {
    ToneCurves curves;
    EXPECT_TRUE(curves.setCurves(all));
    return curves;
}

const std::vector<CurvePoint> kId{{0, 0}, {255, 255}};

struct WriteCase {
    const char* name;
    ToneCurves curves;
    QByteArray bytes;
};

class AcvWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(AcvWriteTest, WritesTheHandAssembledBytesAndReadsThemBack) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(writeAcv(c.curves), c.bytes);
    // The 22 bytes are 4 for the header, 2 per count word for the four curves and 10 for the tail.
    // Each point adds 4. For identity curves this is 22 + 4 * 8 = 54, which matches 4 + 4 * 10 +
    // 10.
    EXPECT_EQ(c.bytes.size(), 22 + 4 * c.curves.totalPoints());
    const AcvReadResult read = readAcv(c.bytes);
    EXPECT_EQ(read.status, AcvStatus::Ok);
    EXPECT_EQ(read.curves, c.curves);
}

std::vector<WriteCase> writeCases() {
    std::vector<WriteCase> cases;
    cases.push_back({"Identity", ToneCurves(),
                     words({4, 5}) + kIdentityCurve + kIdentityCurve + kIdentityCurve +
                         kIdentityCurve + kTail});
    // Red with three points: count 3, then (output, input) pairs.
    cases.push_back({"RedThreePoints", curvesOf({kId, {{0, 0}, {128, 180}, {255, 255}}, kId, kId}),
                     words({4, 5}) + kIdentityCurve + words({3, 0, 0, 180, 128, 255, 255}) +
                         kIdentityCurve + kIdentityCurve + kTail});
    // 58 points: 52 in the composite curve.
    std::vector<CurvePoint> many;
    // 52 composite points plus 2 in each of the other three curves give 58 points.
    QByteArray manyBytes = words({52});
    for (int i = 0; i < 52; ++i) {
        many.push_back({i * 4, 255 - i * 4});
        // Stored output first: for i = 51 this is output 51 and input 204, so the inputs still
        // rise from 0 to 204.
        manyBytes += words({255 - i * 4, i * 4});
    }
    cases.push_back(
        {"FiftyEightPoints", curvesOf({many, kId, kId, kId}),
         words({4, 5}) + manyBytes + kIdentityCurve + kIdentityCurve + kIdentityCurve + kTail});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, AcvWriteTest, ::testing::ValuesIn(writeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AcvWriteTest, FiftyEightPointsMakeTwoHundredFiftyFourBytes) {
    // 22 + 4 * 58 = 254.
    EXPECT_EQ(writeCases()[2].bytes.size(), 254);
}

struct RefusalCase {
    const char* name;
    QByteArray bytes;
    AcvStatus status;
};

class AcvRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AcvRefusalTest, RefusesAndGivesIdentityCurves) {
    const AcvReadResult read = readAcv(GetParam().bytes);
    EXPECT_EQ(read.status, GetParam().status);
    EXPECT_TRUE(read.curves.isIdentity());
}

std::vector<RefusalCase> refusalCases() {
    // The identity file is 54 bytes. mid(4) drops the version and count words, and mid(6) also
    // drops the first curve's count word.
    const QByteArray good = writeAcv(ToneCurves());
    // One composite curve of 53 points plus 2 points in each of the other three curves gives 59,
    // one more than the accepted FiftyEightPoints case.
    QByteArray fiftyNine = words({4, 5, 53});
    for (int i = 0; i < 53; ++i) {
        fiftyNine += words({i, i * 4});
    }
    fiftyNine += kIdentityCurve + kIdentityCurve + kIdentityCurve + kTail;
    // CutInsideACurve keeps the header, the first curve and half of the second (4 + 10 + 5).
    // CutBeforeCurveFour stops right after curve three (4 + 30). mid(14) drops the first curve so
    // that the replacement words stand in its place. EqualInputs has pairs (0,0), (9,100) and
    // (10,100), so input 100 repeats. HugeCount has no point data at all and still gives
    // TooManyPoints, not Truncated.
    return {
        {"VersionOne", words({1, 5}) + good.mid(4), AcvStatus::UnsupportedVersion},
        {"Empty", QByteArray(), AcvStatus::Truncated},
        {"OneByte", QByteArray(1, '\0'), AcvStatus::Truncated},
        {"CutInsideACurve", good.left(4 + 10 + 5), AcvStatus::Truncated},
        {"CutBeforeCurveFour", good.left(4 + 30), AcvStatus::Truncated},
        {"CountZero", words({4, 5, 0}) + good.mid(6), AcvStatus::TooFewPoints},
        {"CountOne", words({4, 5, 1, 0, 0}) + good.mid(6), AcvStatus::TooFewPoints},
        {"ValueOf256", words({4, 5, 2, 0, 0, 256, 255}) + good.mid(14), AcvStatus::ValueOutOfRange},
        {"EqualInputs", words({4, 5, 3, 0, 0, 9, 100, 10, 100}) + good.mid(14) + words({0}),
         AcvStatus::InputsNotIncreasing},
        {"FiftyNinePoints", fiftyNine, AcvStatus::TooManyPoints},
        {"HugeCount", words({4, 5, 65535}), AcvStatus::TooManyPoints},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, AcvRefusalTest, ::testing::ValuesIn(refusalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AcvReadTest, IgnoresTheCountWordAndWhatFollowsCurveFour) {
    const ToneCurves red = curvesOf({kId, {{0, 0}, {128, 180}, {255, 255}}, kId, kId});
    QByteArray bytes = writeAcv(red);
    // Byte 3 is the low byte of the count word.
    bytes[3] = 4; // count word 4 instead of 5
    // This removes the 10-byte tail, so the junk text follows curve four directly.
    bytes.chop(10);
    bytes += QByteArray("anything at all");
    const AcvReadResult read = readAcv(bytes);
    EXPECT_EQ(read.status, AcvStatus::Ok);
    EXPECT_EQ(read.curves, red);
}

} // namespace
