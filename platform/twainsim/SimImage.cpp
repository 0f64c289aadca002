/*
 * Builds whole simulated scans as byte images in the formats a source hands over: a one-strip
 * uncompressed TIFF, a bottom-up device-independent bitmap, and a BMP file that wraps that bitmap.
 * Each builder sizes a zero-filled buffer and writes little-endian headers with put16 and put32.
 * It then asks a PictureRenderer for each row of inks and packs the row with encodeRow. rowBytes
 * gives the unpadded row length that every builder relies on. bmpFile must compute the same
 * colour-table size that dibImage writes, or its pixel offset would miss the first row.
 */
#include "platform/twainsim/SimImage.h"

#include <cmath>
#include <cstring>

namespace twainsim {

using namespace twain;

namespace {

// Writes little-endian, low byte first; `at` plus the width must lie inside `out`, which is never
// grown.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = std::uint8_t(value);
    out[at + 1] = std::uint8_t(value >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    }
}

// Grey level for each Ink, indexed by its value: white, black, red in that order.
constexpr std::uint8_t kGreyOfInk[3] = {255, 0, 76};

} // namespace

std::uint32_t rowBytes(int width, TW_UINT16 pixelType) {
    switch (pixelType) {
    case TWPT_BW:
        // Rounds up to whole bytes: a width of 10 takes 2 bytes, with the last 6 bits unused.
        return std::uint32_t((width + 7) / 8);
    case TWPT_GRAY:
        return std::uint32_t(width);
    default:
        // Every type other than BW and GRAY is counted as three bytes per pixel.
        return std::uint32_t(width) * 3;
    }
}

void encodeRow(const std::uint8_t* inks, int width, TW_UINT16 pixelType, bool zeroIsWhite,
               std::uint8_t* out) {
    switch (pixelType) {
    case TWPT_BW: {
        // Clears the whole row first because only set bits are written below; this also zeroes the
        // unused tail bits of the last byte.
        std::memset(out, 0, rowBytes(width, pixelType));
        for (int x = 0; x < width; ++x) {
            const bool dark = inks[x] != kWhite;
            // Red counts as dark. With zeroIsWhite a dark pixel gets a 1 bit; without it a white
            // pixel does, so the two settings give inverse rows.
            if (dark == zeroIsWhite) {
                // Most significant bit first: pixel 9 lands in byte 1 as mask 0x40.
                out[x >> 3] = std::uint8_t(out[x >> 3] | (0x80 >> (x & 7)));
            }
        }
        break;
    }
    case TWPT_GRAY:
        for (int x = 0; x < width; ++x) {
            out[x] = kGreyOfInk[inks[x]];
        }
        break;
    default:
        for (int x = 0; x < width; ++x, out += 3) {
            // Red ink gives 255,0,0, black gives 0,0,0 and white gives 255,255,255.
            out[0] = inks[x] == kBlack ? 0 : 255;
            out[1] = inks[x] == kWhite ? 255 : 0;
            out[2] = inks[x] == kWhite ? 255 : 0;
        }
        break;
    }
}

std::vector<std::uint8_t> tiffImage(const PageGeometry& g, TW_UINT16 pixelType) {
    const std::uint32_t bytesPerRow = rowBytes(g.width, pixelType);
    const std::uint16_t samples = pixelType == TWPT_RGB ? 3 : 1;
    const std::uint16_t bits = pixelType == TWPT_BW ? 1 : 8;
    const std::uint16_t photometric = pixelType == TWPT_BW ? 0 : pixelType == TWPT_GRAY ? 1 : 2;
    // Layout: an 8-byte header, then the IFD at 8 with a 2-byte count, twelve 12-byte entries and
    // a 4-byte next-IFD offset, so extra is 158. The three bits-per-sample shorts take 6 bytes
    // there and the two resolution rationals 8 bytes each, so the pixels start at 180.
    constexpr std::uint16_t kEntries = 12;
    const std::size_t ifd = 8;
    const std::size_t extra = ifd + 2 + 12 * kEntries + 4; // bits per sample, resolutions
    const std::size_t pixels = extra + 6 + 16;
    std::vector<std::uint8_t> out(pixels + std::size_t(bytesPerRow) * std::size_t(g.height));
    out[0] = 'I';
    out[1] = 'I';
    put16(out, 2, 42);
    put32(out, 4, std::uint32_t(ifd));
    put16(out, ifd, kEntries);
    std::size_t entry = ifd + 2;
    const auto tag = [&](std::uint16_t id, std::uint16_t type, std::uint32_t count,
                         std::uint32_t value) {
        put16(out, entry, id);
        put16(out, entry + 2, type);
        put32(out, entry + 4, count);
        // A SHORT with count 1 sits in the first two bytes of the value field, and the other two
        // stay zero from the buffer's initialisation; everything else is written as a LONG or an
        // offset.
        if (type == 3 && count == 1) {
            put16(out, entry + 8, std::uint16_t(value));
        } else {
            put32(out, entry + 8, value);
        }
        entry += 12;
    };
    // Entries go in ascending tag order as TIFF requires: width, length, bits per sample,
    // compression 1 (none), photometric, strip offset, samples, rows per strip equal to the height
    // so one strip holds everything, strip byte count, X and Y resolution offsets, and resolution
    // unit 2 (inch).
    tag(256, 4, 1, std::uint32_t(g.width));
    tag(257, 4, 1, std::uint32_t(g.height));
    if (samples == 3) {
        // Three samples don't fit in the value field, so the entry points at the three shorts
        // stored at `extra`.
        tag(258, 3, 3, std::uint32_t(extra));
    } else {
        tag(258, 3, 1, bits);
    }
    tag(259, 3, 1, 1);
    tag(262, 3, 1, photometric);
    tag(273, 4, 1, std::uint32_t(pixels));
    tag(277, 3, 1, samples);
    tag(278, 4, 1, std::uint32_t(g.height));
    tag(279, 4, 1, bytesPerRow * std::uint32_t(g.height));
    tag(282, 5, 1, std::uint32_t(extra + 6));
    tag(283, 5, 1, std::uint32_t(extra + 14));
    tag(296, 3, 1, 2);
    // A next-IFD offset of 0 ends the chain after one image.
    put32(out, entry, 0);
    for (int i = 0; i < 3; ++i) {
        put16(out, extra + 2 * std::size_t(i), 8);
    }
    // Resolution is stored as the rational dpi*100/100, so 300 dpi becomes 30000/100 and fractions
    // down to a hundredth survive.
    put32(out, extra + 6, std::uint32_t(std::lround(g.xResolution * 100)));
    put32(out, extra + 10, 100);
    put32(out, extra + 14, std::uint32_t(std::lround(g.yResolution * 100)));
    put32(out, extra + 18, 100);
    const PictureRenderer picture(g);
    std::vector<std::uint8_t> inks(std::size_t(g.width));
    for (int y = 0; y < g.height; ++y) {
        picture.row(y, inks.data());
        // TIFF rows here are top-down and unpadded, so each encoded row goes straight into place.
        encodeRow(inks.data(), g.width, pixelType, true,
                  &out[pixels + std::size_t(y) * bytesPerRow]);
    }
    return out;
}

std::vector<std::uint8_t> dibImage(const PageGeometry& g, TW_UINT16 pixelType) {
    const int bitCount = pixelType == TWPT_BW ? 1 : pixelType == TWPT_GRAY ? 8 : 24;
    // Rows are padded to a multiple of 4 bytes: 10 pixels at 24 bits give (240+31)/32*4 = 32
    // bytes, of which 30 are used.
    const std::uint32_t stride = std::uint32_t((g.width * bitCount + 31) / 32 * 4);
    const std::uint32_t entries = bitCount == 1 ? 2 : bitCount == 8 ? 256 : 0;
    // The 40-byte info header is followed by 4 bytes per colour-table entry, so `rows` is the
    // offset of the first pixel row.
    const std::size_t rows = 40 + 4 * std::size_t(entries);
    std::vector<std::uint8_t> out(rows + std::size_t(stride) * std::size_t(g.height));
    put32(out, 0, 40);
    put32(out, 4, std::uint32_t(g.width));
    put32(out, 8, std::uint32_t(g.height)); // positive: bottom-up
    // One plane; bytes 16 to 19, the compression field, stay zero for uncompressed data.
    put16(out, 12, 1);
    put16(out, 14, std::uint16_t(bitCount));
    put32(out, 20, stride * std::uint32_t(g.height));
    // Pixels per metre: 300 dpi / 0.0254 rounds to 11811.
    put32(out, 24, std::uint32_t(std::lround(g.xResolution / 0.0254)));
    put32(out, 28, std::uint32_t(std::lround(g.yResolution / 0.0254)));
    put32(out, 32, entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // {white, black} for 1 bit: a set bit is black.
        const std::uint8_t level = bitCount == 1 ? std::uint8_t(i == 0 ? 255 : 0) : std::uint8_t(i);
        // Blue, green and red of each entry get the same level, and the fourth byte stays zero.
        out[40 + 4 * i] = out[41 + 4 * i] = out[42 + 4 * i] = level;
    }
    const PictureRenderer picture(g);
    std::vector<std::uint8_t> inks(std::size_t(g.width));
    std::vector<std::uint8_t> row(rowBytes(g.width, pixelType));
    for (int y = 0; y < g.height; ++y) {
        picture.row(y, inks.data());
        encodeRow(inks.data(), g.width, pixelType, true, row.data());
        // Bottom-up: row 0 of the picture goes last in the buffer.
        std::uint8_t* target = &out[rows + std::size_t(g.height - 1 - y) * stride];
        if (bitCount == 24) {
            for (int x = 0; x < g.width; ++x) {
                // encodeRow puts red first, but the bitmap wants blue first, so red and blue are
                // swapped.
                target[3 * x] = row[std::size_t(3 * x + 2)];
                target[3 * x + 1] = row[std::size_t(3 * x + 1)];
                target[3 * x + 2] = row[std::size_t(3 * x)];
            }
        } else {
            // Only the used bytes are copied, so the padding stays zero.
            std::memcpy(target, row.data(), row.size());
        }
    }
    return out;
}

std::vector<std::uint8_t> bmpFile(const PageGeometry& g, TW_UINT16 pixelType) {
    const std::vector<std::uint8_t> dib = dibImage(g, pixelType);
    std::vector<std::uint8_t> out(14 + dib.size());
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, std::uint32_t(out.size()));
    // Must match the colour-table size in dibImage; for grey the offset is 14+40+1024 = 1078.
    const std::uint32_t entries = pixelType == TWPT_BW ? 2 : pixelType == TWPT_GRAY ? 256 : 0;
    put32(out, 10, 14 + 40 + 4 * entries);
    std::memcpy(out.data() + 14, dib.data(), dib.size());
    return out;
}

} // namespace twainsim
