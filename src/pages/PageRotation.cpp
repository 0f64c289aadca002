// Quarter turns of page images.
//
// Byte-sized pixels are copied in square tiles so that both the rows read and the rows
// written stay in the cache. Bilevel images are turned in blocks of 8 x 8 pixels: eight
// bytes, one from each of eight rows, are transposed as a bit matrix (the classic
// three-step exchange of 4 x 4, 2 x 2 and 1 x 1 sub-blocks) and give one byte in each of
// eight destination rows; a half turn reverses the bits of every byte and then shifts
// the row by the padding of its last byte.

#include "pages/PageRotation.h"

#include "pages/PageImage.h"
#include "pages/internal/PageBuffer.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace pages {

namespace {

constexpr int kTile = 64;

enum class Turn { Left, Right, Half };

/// Destination of source pixel (x, y) in an image of w x h for a turn.
inline void target(Turn turn, int w, int h, int x, int y, int& tx, int& ty) {
    switch (turn) {
    case Turn::Left: // counter-clockwise: the top-right corner goes to the top-left
        tx = y;
        ty = w - 1 - x;
        break;
    case Turn::Right:
        tx = h - 1 - y;
        ty = x;
        break;
    case Turn::Half:
        tx = w - 1 - x;
        ty = h - 1 - y;
        break;
    }
}

template <int N> struct Pixel { uchar bytes[N]; };

/// Turns an image of N-byte pixels tile by tile.
template <int N> void turnPixels(const QImage& src, QImage& dst, Turn turn) {
    const int w = src.width();
    const int h = src.height();
    for (int y0 = 0; y0 < h; y0 += kTile) {
        const int y1 = std::min(h, y0 + kTile);
        for (int x0 = 0; x0 < w; x0 += kTile) {
            const int x1 = std::min(w, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                const auto* in = reinterpret_cast<const Pixel<N>*>(src.constScanLine(y));
                for (int x = x0; x < x1; ++x) {
                    int tx = 0;
                    int ty = 0;
                    target(turn, w, h, x, y, tx, ty);
                    reinterpret_cast<Pixel<N>*>(dst.scanLine(ty))[tx] = in[x];
                }
            }
        }
    }
}

void turnBytes(const QImage& src, QImage& dst, Turn turn, int bytesPerPixel) {
    switch (bytesPerPixel) {
    case 1:
        turnPixels<1>(src, dst, turn);
        break;
    case 3:
        turnPixels<3>(src, dst, turn);
        break;
    default:
        turnPixels<4>(src, dst, turn);
        break;
    }
}

/// Transposes an 8 x 8 bit matrix held as eight bytes (byte i = row i, MSB = column 0).
std::uint64_t transpose8(std::uint64_t x) {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    return x ^ t ^ (t << 28);
}

std::uint8_t reverseBits(std::uint8_t b) {
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

/// Quarter turn of a bilevel image through 8 x 8 bit blocks. The source is read as if
/// padded with zero rows and columns; destination bits beyond the width are padding.
void turnBitsQuarter(const QImage& src, QImage& dst, Turn turn) {
    const int w = src.width();
    const int h = src.height();
    const int srcBytes = (w + 7) / 8;
    for (int by = 0; by < h; by += 8) {
        for (int bx = 0; bx < srcBytes; ++bx) {
            // Gather: byte i of `block` (from the most significant end) is row by + i.
            std::uint64_t block = 0;
            for (int i = 0; i < 8; ++i) {
                const std::uint8_t byte = by + i < h ? src.constScanLine(by + i)[bx] : 0;
                block |= std::uint64_t(byte) << (8 * (7 - i));
            }
            // After the transpose, byte j holds column bx * 8 + j: its bits, MSB first,
            // are the pixels of rows by .. by + 7.
            const std::uint64_t columns = transpose8(block);
            for (int j = 0; j < 8; ++j) {
                const int x = bx * 8 + j;
                if (x >= w) {
                    break;
                }
                std::uint8_t bits = static_cast<std::uint8_t>(columns >> (8 * (7 - j)));
                int row = 0;
                int firstColumn = 0;
                if (turn == Turn::Left) { // source column x -> row w-1-x, rows go left to right
                    row = w - 1 - x;
                    firstColumn = by;
                } else { // Right: source column x -> row x, rows go right to left
                    row = x;
                    bits = reverseBits(bits);
                    firstColumn = h - by - 8; // may be negative for the last block
                }
                uchar* out = dst.scanLine(row);
                // Place the 8 bits at destination columns firstColumn .. firstColumn + 7.
                for (int k = 0; k < 8; ++k) {
                    const int c = firstColumn + k;
                    if (c < 0 || c >= h) {
                        continue;
                    }
                    const uchar mask = static_cast<uchar>(0x80 >> (c % 8));
                    if (bits & (0x80 >> k)) {
                        out[c / 8] |= mask;
                    } else {
                        out[c / 8] &= static_cast<uchar>(~mask);
                    }
                }
            }
        }
    }
}

void turnBitsHalf(const QImage& src, QImage& dst) {
    const int w = src.width();
    const int h = src.height();
    const int bytes = (w + 7) / 8;
    const int pad = bytes * 8 - w; // unused bits at the end of a row
    for (int y = 0; y < h; ++y) {
        const uchar* in = src.constScanLine(y);
        uchar* out = dst.scanLine(h - 1 - y);
        for (int i = 0; i < bytes; ++i) {
            out[i] = reverseBits(in[bytes - 1 - i]);
        }
        if (pad > 0) { // the padding bits are now in front: shift the row left
            for (int i = 0; i < bytes; ++i) {
                const uchar next = i + 1 < bytes ? out[i + 1] : 0;
                out[i] = static_cast<uchar>(out[i] << pad | next >> (8 - pad));
            }
        }
    }
}

} // namespace

QImage rotatePageImage(const QImage& image, int angle) {
    const int quarter = ((angle % 360) + 360) % 360;
    const PixelForm form = pixelForm(image);
    if (quarter % 90 != 0 || form == PixelForm::Invalid) {
        return {};
    }
    if (quarter == 0) {
        return image;
    }
    const Turn turn = quarter == 90 ? Turn::Left : quarter == 270 ? Turn::Right : Turn::Half;
    const bool swap = turn != Turn::Half;
    QImage out = internal::newPageImage(swap ? image.height() : image.width(),
                                        swap ? image.width() : image.height(), image.format());
    if (out.isNull()) {
        return {};
    }
    if (form == PixelForm::Bilevel) {
        turn == Turn::Half ? turnBitsHalf(image, out) : turnBitsQuarter(image, out, turn);
    } else {
        turnBytes(image, out, turn, image.depth() / 8);
    }
    out.setColorTable(image.colorTable());
    out.setDotsPerMeterX(swap ? image.dotsPerMeterY() : image.dotsPerMeterX());
    out.setDotsPerMeterY(swap ? image.dotsPerMeterX() : image.dotsPerMeterY());
    return out;
}

} // namespace pages
