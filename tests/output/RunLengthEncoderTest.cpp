/*
 * Checks EncodeRunLength in two ways: against fixed byte vectors, and against random data that a
 * local reference decoder of PDF's RunLengthDecode turns back into the source. One overload
 * returns the encoded bytes. The other writes into a caller's buffer and returns the count. The
 * random test also checks that the count stays within 2n + 1 and that no byte past it is touched.
 */
#include "output/RunLengthEncoder.h"

#include <gtest/gtest.h>

#include <random>

using namespace output;

namespace {

/// RunLengthDecode as PDF defines it, to check what the coder wrote.
std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& coded) {
    // A length byte from 0 to 127 copies the next length + 1 bytes. One from 129 to 255 repeats
    // the next byte 257 − length times, and 128 ends the data. A missing or early end byte fails
    // the check below.
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < coded.size() && coded[i] != 128) {
        const int length = coded[i++];
        if (length < 128) {
            out.insert(out.end(), coded.begin() + i, coded.begin() + i + length + 1);
            i += length + 1;
        } else {
            out.insert(out.end(), 257 - length, coded[i++]);
        }
    }
    EXPECT_EQ(i + 1, coded.size()) << "end-of-data byte missing or not last";
    return out;
}

struct VectorCase {
    const char* name;
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> expected;
};

void PrintTo(const VectorCase& vectorCase, std::ostream* os) {
    *os << vectorCase.name;
}

class RunLengthVectorTest : public ::testing::TestWithParam<VectorCase> {};

// The fixed vectors, decoded. 0xFE (254) gives 3 × 0x41, and 0x00 gives one literal 0x42. In 41 42
// 43 43, the first 0x43 joins the literal and the second stands alone. A run of 200 splits into
// 0x81 (128 copies) and 0xB9 (72 copies). Empty input gives only the end byte 0x80.
TEST_P(RunLengthVectorTest, ProducesTheseBytes) {
    // Fixture that builds a PrintController with no window (the null first member), a page list,
    // recording UI services and a job guard. SetUp adds three all-black A5 pages at 300 dpi. It
    // also logs every busyChanged of the guard as "red" when busy and "green" when idle, so a test
    // can check that the guard was taken once and then released once.
    const auto& c = GetParam();
    EXPECT_EQ(EncodeRunLength(c.source.data(), c.source.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Vectors, RunLengthVectorTest,
                         ::testing::Values(VectorCase{"RunThenLiteral",
                                                      {0x41, 0x41, 0x41, 0x42},
                                                      {0xFE, 0x41, 0x00, 0x42, 0x80}},
                                           VectorCase{"LiteralTakesFirstOfPair",
                                                      {0x41, 0x42, 0x43, 0x43},
                                                      {0x02, 0x41, 0x42, 0x43, 0x00, 0x43, 0x80}},
                                           VectorCase{"RunOf200SplitAt128",
                                                      std::vector<std::uint8_t>(200, 0x55),
                                                      {0x81, 0x55, 0xB9, 0x55, 0x80}},
                                           VectorCase{"Empty", {}, {0x80}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunLengthEncoderTest, DecodesBackAndStaysWithinTheDestinationBound) {
    // A fixed seed keeps the data the same on every run. Alphabets of 2 and 3 symbols give many
    // runs, while 256 gives mostly literals.
    std::mt19937 random(7);
    for (int alphabet : {2, 3, 256}) {
        std::vector<std::uint8_t> source(5000);
        for (auto& byte : source) {
            byte = static_cast<std::uint8_t>(random() % alphabet);
        }
        // The bound plus 64 sentinel bytes of 0xEE, so any write past the returned count shows up.
        std::vector<std::uint8_t> destination(2 * source.size() + 1 + 64, 0xEE);
        const std::size_t written =
            EncodeRunLength(source.data(), source.size(), destination.data());
        EXPECT_LE(written, 2 * source.size() + 1);
        EXPECT_TRUE(std::all_of(destination.begin() + written, destination.end(),
                                [](auto b) { return b == 0xEE; }));
        destination.resize(written);
        EXPECT_EQ(decode(destination), source) << "alphabet " << alphabet;
    }
}

} // namespace
