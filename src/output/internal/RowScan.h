#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace output {

/// Reads 8 bytes as one big-endian word: the first byte lands in the top bits.
inline std::uint64_t loadBigEndian64(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
#if defined(_MSC_VER)
        word = _byteswap_uint64(word);
#else
        word = __builtin_bswap64(word);
#endif
    }
    return word;
}

/// Writes the positions of the changing elements of a 1-bit row to `changes`: every
/// pixel whose colour differs from the pixel before it, the imaginary pixel before the
/// row being white (0). Pixels are MSB first; bits past `width` are ignored. `changes`
/// must hold `width + 1` entries. Returns the number written, in ascending order.
///
/// Works a 64-bit word at a time: the word XOR itself shifted by one pixel has a 1 bit
/// at every change, found with count-leading-zeros, so white or black stretches cost
/// one step per 64 pixels.
inline int findChangingElements(const std::uint8_t* row, int width, std::int32_t* changes) {
    const int bytes = (width + 7) / 8;
    int count = 0;
    std::uint64_t previous = 0; // colour of the pixel before the word, in bit 0
    for (int offset = 0, base = 0; offset < bytes; offset += 8, base += 64) {
        std::uint64_t word = 0;
        if (offset + 8 <= bytes) {
            word = loadBigEndian64(row + offset);
        } else {
            for (int i = 0; i < bytes - offset; ++i) {
                word |= std::uint64_t{row[offset + i]} << (56 - 8 * i);
            }
        }
        const int valid = width - base;
        if (valid < 64) {
            word &= ~std::uint64_t{0} << (64 - valid);
        }
        std::uint64_t diff = word ^ ((word >> 1) | (previous << 63));
        previous = word & 1;
        while (diff != 0) {
            const int bit = std::countl_zero(diff);
            changes[count++] = base + bit;
            diff ^= (std::uint64_t{1} << 63) >> bit;
        }
    }
    // Clearing the bits past the width turns a black last pixel into a change at
    // `width`, which is the end of the row and not a changing element.
    if (count > 0 && changes[count - 1] >= width) {
        --count;
    }
    return count;
}

} // namespace output
