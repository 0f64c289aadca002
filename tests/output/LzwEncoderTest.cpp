#include "LibtiffSupport.h"

#include "output/LzwEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace output;

namespace {

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& data, std::size_t chunk) {
    std::vector<std::uint8_t> out;
    VectorSink sink(out);
    LzwEncoderStatePtr state;
    for (std::size_t i = 0; i < data.size(); i += chunk) {
        EncodeLzw(data.data() + i, std::min(chunk, data.size() - i), sink, state);
    }
    EncodeLzw(nullptr, 0, sink, state);
    EXPECT_EQ(state, nullptr);
    return out;
}

std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(size);
    for (auto& byte : data) {
        byte = static_cast<std::uint8_t>(random());
    }
    return data;
}

/// Wraps LZW data as one strip of 8-bit grey rows of `width` bytes.
tifftest::DecodeResult decode(const std::vector<std::uint8_t>& encoded, std::uint32_t width,
                              std::uint32_t height) {
    tifftest::StripFormat format;
    format.width = width;
    format.height = height;
    format.bitsPerSample = 8;
    format.photometric = PHOTOMETRIC_MINISBLACK;
    format.compression = COMPRESSION_LZW;
    return tifftest::decodeStrip(format, encoded);
}

TEST(LzwEncoderTest, SingleByteGivesClearLiteralAndEnd) {
    EXPECT_EQ(encode({0x41}, 1), (std::vector<std::uint8_t>{0x80, 0x10, 0x60, 0x20}));
}

TEST(LzwEncoderTest, ClosingWithoutDataWritesAnEmptyStream) {
    EXPECT_EQ(encode({}, 1), (std::vector<std::uint8_t>{0x80, 0x40, 0x40}));
}

// The code width grows at 511, 1023 and 2047 entries. libtiff reads exactly the
// strip's bytes and then stops, so the strip is declared one row longer than the
// data: libtiff must then read the end-of-information code at the width it expects
// and report the strip short by exactly that row. A code written one bit too narrow
// or too wide anywhere, the end code included, turns into other data or errors.
TEST(LzwEncoderTest, LibtiffReadsEveryLengthUpToTheEndCode) {
    const auto data = randomBytes(2300, 21);
    for (std::size_t length = 1; length <= data.size(); length += (length < 1200 ? 1 : 7)) {
        SCOPED_TRACE(length);
        const std::vector<std::uint8_t> input(data.begin(), data.begin() + length);
        const auto decoded = decode(encode(input, length), length, 2);
        ASSERT_FALSE(decoded.ok);
        ASSERT_EQ(decoded.messages.size(), 1u);
        EXPECT_NE(decoded.messages[0].find("short " + std::to_string(length) + " bytes"),
                  std::string::npos)
            << decoded.messages[0];
        ASSERT_TRUE(std::equal(input.begin(), input.end(), decoded.pixels.begin()));
    }
}

struct StreamCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
    std::size_t chunk; ///< bytes per call, like one row
};

void PrintTo(const StreamCase& streamCase, std::ostream* os) {
    *os << streamCase.name;
}

const StreamCase kStreams[] = {
    {"RandomBytes", [] { return randomBytes(4 << 20, 31); }, 7440},
    {"RepeatedPattern",
     [] {
         std::vector<std::uint8_t> data(6 << 20);
         for (std::size_t i = 0; i < data.size(); ++i) {
             data[i] = static_cast<std::uint8_t>((i % 4099) * 7 / 13);
         }
         return data;
     },
     4961},
    {"FlatWithSpeckles",
     [] {
         auto data = std::vector<std::uint8_t>(4 << 20, 0xF0);
         std::mt19937 random(41);
         for (int i = 0; i < 20000; ++i) {
             data[random() % data.size()] = static_cast<std::uint8_t>(random());
         }
         return data;
     },
     1},
};

// Megabytes of data cross many table resets; libtiff must decode them exactly.
class LzwStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(LzwStreamTest, LibtiffDecodesTheWholeStream) {
    const auto data = GetParam().make();
    const std::uint32_t width = 4096;
    ASSERT_EQ(data.size() % width, 0u);
    const auto decoded = decode(encode(data, GetParam().chunk), width,
                                static_cast<std::uint32_t>(data.size() / width));
    EXPECT_TRUE(decoded.ok);
    EXPECT_TRUE(decoded.messages.empty()) << decoded.messages.front();
    EXPECT_TRUE(decoded.pixels == data);
}

INSTANTIATE_TEST_SUITE_P(Streams, LzwStreamTest, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LzwEncoderTest, CallBoundariesDoNotChangeTheStream) {
    const std::vector<std::uint8_t> data = randomBytes(50000, 51);
    const std::vector<std::uint8_t> repeated = [] {
        std::vector<std::uint8_t> bytes(60000);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i % 251 < 100 ? 0 : i % 7);
        }
        return bytes;
    }();
    for (const std::vector<std::uint8_t>* input : {&data, &repeated}) {
        const auto whole = encode(*input, input->size());
        EXPECT_EQ(encode(*input, 1), whole);
        EXPECT_EQ(encode(*input, 255), whole);
    }
}

TEST(LzwEncoderTest, WritesBlocksOfAtMost254Bytes) {
    const auto data = randomBytes(100000, 61);
    std::vector<std::size_t> sizes;
    CallbackSink sink([&](const std::uint8_t*, std::size_t size) { sizes.push_back(size); });
    LzwEncoderStatePtr state;
    EncodeLzw(data.data(), data.size(), sink, state);
    EncodeLzw(nullptr, 0, sink, state);
    ASSERT_GT(sizes.size(), 100u);
    EXPECT_TRUE(std::all_of(sizes.begin(), sizes.end() - 1, [](auto s) { return s == 254; }));
    EXPECT_LE(sizes.back(), 254u);
}

} // namespace
