#include "output/LzwEncoder.h"

#include <algorithm>
#include <array>

namespace output {

namespace {

constexpr std::uint32_t kClearCode = 256;
constexpr std::uint32_t kEndOfInformation = 257;
constexpr std::uint32_t kFirstFreeCode = 258;
/// Once an entry would make 4094 the next free code, the table is reset instead, so
/// codes stay below 4094 and decoders never need a 13th bit.
constexpr std::uint32_t kTableLimit = 4094;
constexpr int kMinWidth = 9;
constexpr int kMaxWidth = 12;
constexpr std::size_t kBlockSize = 254;

// The string table is an open-addressing hash over (prefix code, next byte). A slot
// holds key << 12 | code, and 0 when empty (codes in the table are at least 258).
// 8192 slots keep the load below one half at the most 3836 entries.
constexpr int kHashBits = 13;
constexpr std::uint32_t kHashSize = 1u << kHashBits;

std::uint32_t slotOf(std::uint32_t key) {
    return (key * 2654435761u) >> (32 - kHashBits);
}

} // namespace

struct LzwEncoderState {
    std::array<std::uint32_t, kHashSize> table{};
    std::int32_t prefix = -1; ///< code of the current string; -1 before the first byte
    std::uint32_t nextCode = kFirstFreeCode;
    int width = kMinWidth;
    std::uint64_t acc = 0; ///< pending output bits in the low `count` bits
    int count = 0;
    std::array<std::uint8_t, kBlockSize> block{};
    std::size_t blockLength = 0;

    void putCode(std::uint32_t code, int codeWidth, ByteSink& output) {
        acc = (acc << codeWidth) | code;
        count += codeWidth;
        while (count >= 8) {
            count -= 8;
            block[blockLength++] = static_cast<std::uint8_t>(acc >> count);
            if (blockLength == kBlockSize) {
                flushBlock(output);
            }
        }
    }

    void flushBlock(ByteSink& output) {
        if (blockLength > 0) {
            const std::size_t size = blockLength;
            blockLength = 0;
            output.write(block.data(), size);
        }
    }

    void encode(const std::uint8_t* data, std::size_t length, ByteSink& output);
    void close(ByteSink& output);
};

// The coding loop keeps the coder state in locals: stores into the output block could
// otherwise alias every member and force the compiler to reload them for each byte.
void LzwEncoderState::encode(const std::uint8_t* data, std::size_t length, ByteSink& output) {
    std::uint32_t* const slots = table.data();
    std::uint8_t* const blockStart = block.data();
    std::uint8_t* out = blockStart + blockLength;
    std::int32_t current = prefix;
    std::uint32_t next = nextCode;
    int codeWidth = width;
    std::uint64_t bits = acc;
    int bitCount = count;
    std::size_t i = 0;
    if (current < 0 && length > 0) {
        current = data[i++];
    }
    for (; i < length; ++i) {
        const std::uint32_t byte = data[i];
        const std::uint32_t key = (static_cast<std::uint32_t>(current) << 8) | byte;
        std::uint32_t slot = slotOf(key);
        std::uint32_t entry;
        while ((entry = slots[slot]) != 0 && (entry >> 12) != key) {
            slot = (slot + 1) & (kHashSize - 1);
        }
        if (entry != 0) {
            current = static_cast<std::int32_t>(entry & 0xfff);
            continue;
        }
        // Not in the table: write the current string's code and enter string + byte.
        std::uint32_t code = static_cast<std::uint32_t>(current);
        bool clear = next + 1 == kTableLimit;
        for (int pass = clear ? 2 : 1; pass > 0; --pass) {
            bits = (bits << codeWidth) | code;
            bitCount += codeWidth;
            while (bitCount >= 8) {
                bitCount -= 8;
                *out++ = static_cast<std::uint8_t>(bits >> bitCount);
                if (out == blockStart + kBlockSize) {
                    output.write(blockStart, kBlockSize);
                    out = blockStart;
                }
            }
            code = kClearCode;
        }
        if (clear) {
            std::fill_n(slots, kHashSize, 0u);
            next = kFirstFreeCode;
            codeWidth = kMinWidth;
        } else {
            slots[slot] = (key << 12) | next;
            ++next;
            // The decoder enters each string one code later than the coder, and widens
            // its codes when its next entry reaches the top of the current width ("early
            // change"), so the coder widens once its next free code passes that top.
            if (next > (1u << codeWidth) - 1 && codeWidth < kMaxWidth) {
                ++codeWidth;
            }
        }
        current = static_cast<std::int32_t>(byte);
    }
    prefix = current;
    nextCode = next;
    width = codeWidth;
    acc = bits;
    count = bitCount;
    blockLength = static_cast<std::size_t>(out - blockStart);
}

void LzwEncoderState::close(ByteSink& output) {
    int endWidth = width;
    if (prefix >= 0) {
        putCode(static_cast<std::uint32_t>(prefix), width, output);
        // After this code the decoder makes one more entry and may widen before it
        // reads the end-of-information code.
        if (nextCode + 1 > (1u << width) - 1 && width < kMaxWidth) {
            ++endWidth;
        }
    }
    putCode(kEndOfInformation, endWidth, output);
    if (count > 0) {
        putCode(0, 8 - count, output);
    }
    flushBlock(output);
}

void LzwEncoderStateDeleter::operator()(LzwEncoderState* state) const {
    delete state;
}

void EncodeLzw(const std::uint8_t* data, std::size_t length, ByteSink& output,
               LzwEncoderStatePtr& state) {
    if (!state) {
        state.reset(new LzwEncoderState);
        state->putCode(kClearCode, kMinWidth, output);
    }
    if (data == nullptr) {
        state->close(output);
        state.reset();
        return;
    }
    state->encode(data, length, output);
}

} // namespace output
