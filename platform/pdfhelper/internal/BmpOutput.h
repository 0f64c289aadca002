#pragma once

#include "PdfHelperApi.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pdfhelper {

/// The pixel forms the library writes: 1-bit with the colour table {black, white},
/// 8-bit grey with a grey ramp as colour table, 24-bit colour (BGR in the file).
enum class BmpForm { Bilevel, Grey, Rgb };

struct BmpLayout {
    int width = 0;
    int height = 0;
    BmpForm form = BmpForm::Rgb;
    double dpiX = 0; ///< resolution on the page, written as pixels per metre
    double dpiY = 0;
};

/// Row y (top first) of the source: `width` pixels of `channels` 8-bit samples (1 grey,
/// 3 red-green-blue), or for BmpForm::Bilevel with `channels` 0 the row's bits already
/// packed (most significant first, 1 white). For BmpForm::Bilevel from samples a sample
/// of 128 or more is white; for BmpForm::Grey from three channels the first is taken.
using RowSource = std::function<const std::uint8_t*(int y)>;

/// Writes a BMP file (BITMAPINFOHEADER, uncompressed, rows top-down: negative height)
/// through `sink`, in pieces of a few hundred KiB. Returns false when the sink refused a
/// piece (nothing more is written then).
bool writeBmp(const PdfHelperSink& sink, const BmpLayout& layout, int channels,
              const RowSource& rows);

/// The smallest form that holds the samples exactly: Bilevel when every sample is 0 or
/// 255 and every pixel grey, Grey when every pixel is grey (equal channels), else Rgb.
BmpForm smallestForm(const std::uint8_t* samples, int width, int height, std::ptrdiff_t stride,
                     int channels);

} // namespace pdfhelper
