/*
 * Writes a page image as an uncompressed BMP through the caller's sink, and finds the smallest
 * pixel form that keeps given samples exactly. writeBmp builds the file header, info header and
 * colour table. It then packs each row from the RowSource into one pending buffer, which goes to
 * the sink whenever it reaches the chunk size, and once more at the end. smallestForm scans the
 * samples beforehand, so the caller can choose the form it puts in the layout.
 */
#include "internal/BmpOutput.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace pdfhelper {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
// Rows are added until the buffer holds at least this many bytes, so one write can exceed it by up
// to one row.
constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr double kMetresPerInch = 0.0254;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(std::uint8_t(v >> shift));
    }
}

int bitsPerPixel(BmpForm form) {
    switch (form) {
    case BmpForm::Bilevel:
        return 1;
    case BmpForm::Grey:
        return 8;
    case BmpForm::Rgb:
        break;
    }
    return 24;
}

int paletteEntries(BmpForm form) {
    return form == BmpForm::Bilevel ? 2 : form == BmpForm::Grey ? 256 : 0;
}

// For example, 300 dpi / 0.0254 = 11811.02, written as 11811. A density of 0 or less writes 0.
std::uint32_t pixelsPerMetre(double dpi) {
    return dpi > 0 ? std::uint32_t(std::lround(dpi / kMetresPerInch)) : 0;
}

/// File header, info header and colour table.
std::vector<std::uint8_t> header(const BmpLayout& layout, std::size_t rowBytes) {
    const int entries = paletteEntries(layout.form);
    // Pixel data starts after both headers and the colour table: 62 bytes for Bilevel (2 entries),
    // 1078 for Grey (256 entries), 54 for Rgb.
    const std::uint32_t offset = std::uint32_t(kFileHeaderSize + kInfoHeaderSize + 4 * entries);
    const std::uint32_t imageBytes = std::uint32_t(rowBytes * std::size_t(layout.height));
    std::vector<std::uint8_t> out;
    out.reserve(offset);
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + imageBytes);
    put32(out, 0); // reserved
    put32(out, offset);
    put32(out, kInfoHeaderSize);
    put32(out, std::uint32_t(layout.width));
    put32(out, std::uint32_t(-std::int32_t(layout.height))); // negative: rows top-down
    put16(out, 1);                                           // planes
    put16(out, std::uint16_t(bitsPerPixel(layout.form)));
    put32(out, 0); // BI_RGB, uncompressed
    put32(out, imageBytes);
    put32(out, pixelsPerMetre(layout.dpiX));
    put32(out, pixelsPerMetre(layout.dpiY));
    put32(out, std::uint32_t(entries)); // colours used
    put32(out, 0);                      // all colours important
    for (int i = 0; i < entries; ++i) {
        // Bilevel index 0 is black and index 1 is white (i * 255). In the grey ramp each index
        // equals its own grey level.
        const std::uint8_t v = entries == 2 ? std::uint8_t(i * 255) : std::uint8_t(i);
        out.insert(out.end(), {v, v, v, 0}); // blue, green, red, reserved
    }
    return out;
}

void packRow(const std::uint8_t* in, int width, int channels, BmpForm form, std::uint8_t* out) {
    switch (form) {
    case BmpForm::Bilevel:
        if (channels == 0) {
            // Already packed bits are copied as they are. The row's padding bytes keep the zeros
            // from writeBmp's resize.
            std::memcpy(out, in, std::size_t(width + 7) / 8);
            break;
        }
        for (int x = 0; x < width; x += 8) {
            std::uint8_t byte = 0;
            for (int b = 0; b < 8 && x + b < width; ++b) {
                if (in[std::size_t(x + b) * channels] >= 128) {
                    // Most significant bit first: pixel x + b goes to bit 7 - b.
                    byte |= std::uint8_t(0x80 >> b);
                }
            }
            out[x / 8] = byte;
        }
        break;
    case BmpForm::Grey:
        if (channels == 1) {
            std::memcpy(out, in, std::size_t(width));
            break;
        }
        for (int x = 0; x < width; ++x) {
            out[x] = in[std::size_t(x) * channels];
        }
        break;
    case BmpForm::Rgb:
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = in + std::size_t(x) * channels;
            // The file stores blue, green, red. A single grey channel fills all three.
            out[3 * x] = channels == 3 ? p[2] : p[0];
            out[3 * x + 1] = channels == 3 ? p[1] : p[0];
            out[3 * x + 2] = p[0];
        }
        break;
    }
}

} // namespace

bool writeBmp(const PdfHelperSink& sink, const BmpLayout& layout, int channels,
              const RowSource& rows) {
    // Rows are padded to a multiple of 4 bytes. For example, width 1000 as Rgb gives (24000 + 31)
    // / 32 * 4 = 3000 bytes, and as Bilevel gives 128 bytes (125 of data, 3 of padding).
    const std::size_t rowBytes =
        (std::size_t(layout.width) * std::size_t(bitsPerPixel(layout.form)) + 31) / 32 * 4;
    // The headers begin the first chunk, so they go out with the first rows.
    std::vector<std::uint8_t> chunk = header(layout, rowBytes);
    const auto flush = [&] {
        // An empty chunk counts as taken without calling the sink. This happens when the last
        // row's write has just emptied the buffer.
        const bool taken = chunk.empty() ||
                           sink.write(sink.context, chunk.data(), std::int64_t(chunk.size())) == 0;
        chunk.clear();
        return taken;
    };
    for (int y = 0; y < layout.height; ++y) {
        const std::size_t at = chunk.size();
        chunk.resize(at + rowBytes, 0);
        packRow(rows(y), layout.width, channels, layout.form, chunk.data() + at);
        if (chunk.size() >= kChunkBytes && !flush()) {
            return false;
        }
    }
    return flush();
}

BmpForm smallestForm(const std::uint8_t* samples, int width, int height, std::ptrdiff_t stride,
                     int channels) {
    bool bilevel = true;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = samples + stride * y;
        for (int x = 0; x < width; ++x, p += channels) {
            // The first pixel whose channels differ decides Rgb and ends the scan. The bilevel
            // test reads only the first channel, which suffices once the pixel is known to be
            // grey.
            if (channels == 3 && (p[0] != p[1] || p[1] != p[2])) {
                return BmpForm::Rgb;
            }
            bilevel = bilevel && (p[0] == 0 || p[0] == 255);
        }
    }
    return bilevel ? BmpForm::Bilevel : BmpForm::Grey;
}

} // namespace pdfhelper
