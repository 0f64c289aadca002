/*
 * Sends one fuzz input down one of three TWAIN decoding paths chosen by its first byte. Each feed
 * function returns early on input too short for its header or when the decoder refuses it, so only
 * accepted data reaches the later conversion or assembly steps. Nothing is kept between calls, so
 * every input starts from the same state.
 */
#pragma once

// What a TWAIN source hands over, from arbitrary bytes: capability containers, native
// images (TIFF or bitmap, bounded by their own headers) and memory strips. Shared by the
// libFuzzer target and its replay test in the normal build.

#include "scan/twain/NativeImage.h"
#include "scan/twain/StripAssembler.h"
#include "scan/twain/TwainContainers.h"

#include <cstdint>
#include <cstring>

namespace twainfuzz {

// Reads four bytes as an unsigned 32-bit value in host byte order; memcpy avoids an unaligned
// read, as fuzz bytes have no alignment, and the caller must have four bytes left.
inline std::uint32_t word(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

inline void feedContainer(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return;
    }
    // data[0] % 4 gives an offset of 0 to 3 from TWON_ARRAY, so the input picks one of four
    // container types; the bytes after it are the container.
    const auto conType = std::uint16_t(twain::TWON_ARRAY + data[0] % 4);
    const auto decoded = scan::twaincaps::decodeContainer(conType, data + 1, size - 1);
    if (!decoded) {
        return;
    }
    scan::TIEDoubleList doubles;
    scan::TIEIntegerList integers;
    // Every conversion runs on the same decoded container and its result is dropped; only running
    // the conversion matters here.
    scan::twaincaps::toDoubleList(*decoded, doubles, true);
    scan::twaincaps::toIntegerList(*decoded, integers);
    scan::twaincaps::toBool(*decoded);
    scan::twaincaps::toSingle(*decoded);
}

inline void feedNative(const std::uint8_t* data, std::size_t size) {
    // The extent is the size the image's own header declares; no extent means the header was
    // refused, and otherwise the decoder sees no byte past it.
    const auto extent = scan::twainnative::nativeImageExtent(data, size);
    if (!extent) {
        return;
    }
    // fromRawData does not copy, so the view is only valid while `data` lives, which holds for
    // this call.
    const QByteArray view =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(*extent));
    const scan::DecodedPage page = scan::twainnative::decodeNativeImage(view);
    (void)page;
}

inline void feedStrips(const std::uint8_t* data, std::size_t size) {
    if (size < 6) {
        return;
    }
    // Small pages, or sizes unknown until the end (0 here).
    const int width = data[0] % 65 == 0 ? -1 : data[0] % 65;
    const int height = data[1] % 65 == 0 ? -1 : data[1] % 65;
    const int samples = data[2] & 1 ? 3 : 1;
    // data[3] % 5 indexes the five bit depths, so every byte picks a valid one.
    static const int kBits[] = {1, 2, 4, 8, 16};
    const int bits = kBits[data[3] % 5];
    scan::StripAssembler assembler(width, height, samples, bits, data[4] & 1);
    const bool crop = data[5] & 1;
    data += 6;
    size -= 6;
    // Each strip header is six 4-byte words: BytesPerRow, Columns, Rows, XOffset, YOffset and
    // BytesWritten.
    constexpr std::size_t kHead = 24;
    while (size >= kHead) {
        twain::TW_IMAGEMEMXFER strip{};
        strip.Compression = twain::TWCP_NONE;
        // The modulo keeps BytesPerRow below 4096, while the other fields keep any 32-bit value.
        strip.BytesPerRow = word(data) % 4096;
        strip.Columns = word(data + 4);
        strip.Rows = word(data + 8);
        strip.XOffset = word(data + 12);
        strip.YOffset = word(data + 16);
        strip.BytesWritten = word(data + 20);
        data += kHead;
        size -= kHead;
        // The strip's data buffer is whatever input remains, capped at 65536 bytes; BytesWritten
        // may claim more or less than that.
        const auto available = std::uint32_t(std::min<std::size_t>(size, 1 << 16));
        // A refused strip ends the feed without calling finish.
        if (!assembler.add(strip, data, available)) {
            return;
        }
        // The next header starts where this strip's claimed bytes end, never past the input: with
        // 100 bytes left and BytesWritten 40, the next header starts 40 bytes on.
        const std::size_t used = std::min<std::size_t>(available, strip.BytesWritten);
        data += used;
        size -= used;
    }
    // Each size that was unknown from the start is given as 64 when the page is finished.
    assembler.finish(width > 0 ? width : 64, height > 0 ? height : 64, crop);
}

/// The first byte chooses what the rest is.
inline void feed(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return;
    }
    // Remainder 0 feeds a capability container, 1 a native image, 2 memory strips.
    switch (data[0] % 3) {
    case 0:
        feedContainer(data + 1, size - 1);
        break;
    case 1:
        feedNative(data + 1, size - 1);
        break;
    default:
        feedStrips(data + 1, size - 1);
        break;
    }
}

} // namespace twainfuzz
