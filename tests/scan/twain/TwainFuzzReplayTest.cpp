// The fuzz target's feed (fuzz/TwainDataFeed.h) in the normal build: well-formed seeds
// give what they hold, and thousands of deterministic mutations of them run through
// without a crash (under the asan preset: without a sanitizer report either).

#include "TwainDataFeed.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Seed = std::vector<std::uint8_t>;

void put16(Seed& s, unsigned v) {
    s.push_back(std::uint8_t(v));
    s.push_back(std::uint8_t(v >> 8));
}
void put32(Seed& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

/// Mode 0: an enumeration of three UINT16 items.
Seed containerSeed() {
    Seed s{0, 1}; // container: TWON_ARRAY + 1
    put16(s, twain::TWTY_UINT16);
    put32(s, 3);
    put32(s, 1);
    put32(s, 0);
    put16(s, 5);
    put16(s, 6);
    put16(s, 7);
    return s;
}

/// Mode 1: a 2 x 2 grey bitmap, bottom-up.
Seed nativeSeed() {
    Seed s{1};
    put32(s, 40);
    put32(s, 2);
    put32(s, 2);
    put16(s, 1);
    put16(s, 8);
    for (int i = 0; i < 6; ++i) {
        put32(s, 0);
    }
    for (unsigned i = 0; i < 256; ++i) {
        put32(s, i * 0x010101u);
    }
    for (std::uint8_t v : {10, 20, 0, 0, 30, 40, 0, 0}) {
        s.push_back(v);
    }
    return s;
}

/// Mode 2: a 4 x 2 grey page in one strip.
Seed stripSeed() {
    Seed s{2, 4, 2, 0, 3, 0, 1};
    for (std::uint32_t v : {4u, 4u, 2u, 0u, 0u, 8u}) {
        put32(s, v);
    }
    for (std::uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8}) {
        s.push_back(v);
    }
    return s;
}

TEST(TwainFuzzReplay, SeedsHoldWhatTheySay) {
    const Seed container = containerSeed();
    const auto decoded = scan::twaincaps::decodeContainer(
        twain::TWON_ENUMERATION, container.data() + 2, container.size() - 2);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->items, (std::vector<double>{5, 6, 7}));
    const Seed native = nativeSeed();
    const auto extent = scan::twainnative::nativeImageExtent(native.data() + 1, native.size() - 1);
    ASSERT_TRUE(extent);
    EXPECT_EQ(*extent, native.size() - 1);
}

TEST(TwainFuzzReplay, MutatedSeedsRunThrough) {
    std::mt19937 random(20240305);
    int fed = 0;
    for (const Seed& seed : {containerSeed(), nativeSeed(), stripSeed()}) {
        twainfuzz::feed(seed.data(), seed.size());
        for (int round = 0; round < 3000; ++round) {
            Seed input = seed;
            const int edits = 1 + int(random() % 8);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = random() % input.size();
                switch (random() % 4) {
                case 0:
                    input[at] = std::uint8_t(random());
                    break;
                case 1:
                    input[at] ^= std::uint8_t(1u << (random() % 8));
                    break;
                case 2:
                    input.resize(std::max<std::size_t>(1, at));
                    break;
                default:
                    input.insert(input.begin() + std::ptrdiff_t(at), std::uint8_t(0xff));
                    break;
                }
                if (input.empty()) {
                    input.push_back(0);
                }
            }
            input[0] = seed[0];
            twainfuzz::feed(input.data(), input.size());
            ++fed;
        }
    }
    EXPECT_EQ(fed, 9000);
}

} // namespace
