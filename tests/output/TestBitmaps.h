#pragma once

// Bilevel test pictures for the coders, packed 1 bit per pixel MSB first with
// (width + 7) / 8 bytes per row, 1 = black (the CCITT sense).

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace testbitmaps {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rows;

    int stride() const { return (width + 7) / 8; }
    const std::uint8_t* row(int y) const { return rows.data() + std::size_t(y) * stride(); }
};

Bitmap allWhite(int width, int height);
Bitmap allBlack(int width, int height);
/// Independent random pixels; `blackPercent` of them black. Pad bits are random too.
Bitmap noise(int width, int height, int blackPercent, unsigned seed);
/// Rows of alternating single pixels, each row shifted by one against the one above.
Bitmap alternatingPixels(int width, int height);
/// Runs of every length from 0 to `longest` in both colours, in order, wrapping from
/// row to row (every row but the first starts with whatever the run sequence gives).
Bitmap runLadder(int width, int longest);
/// A few long white and black runs (2561 to 6000 pixels) per row.
Bitmap longRuns(int width, int height);
/// Lines of rendered text with a heading and a table rule, like a scanned letter.
Bitmap textPage(int width, int height, unsigned seed);

/// The page form (Format_Mono, 0 = black) of a bitmap; `textPage` etc. as QImage.
QImage toPageImage(const Bitmap& bitmap);

} // namespace testbitmaps
