#pragma once

#include <QImage>

namespace pages {

/// The pixel forms a page can have. Everything the readers, the scanner and the
/// editor produce is brought into one of these by `normalizePageImage`:
/// - Bilevel: `QImage::Format_Mono`, rows MSB first, colour table {black, white},
///   so a 0 bit is black and a 1 bit is white;
/// - Grey8: `QImage::Format_Grayscale8`;
/// - Palette8: `QImage::Format_Indexed8` with its colour table;
/// - Rgb24: `QImage::Format_RGB888` (bytes red, green, blue);
/// - Rgba32: `QImage::Format_RGBA8888` (colour with a separate alpha channel).
enum class PixelForm { Bilevel, Grey8, Palette8, Rgb24, Rgba32, Invalid };

PixelForm pixelForm(const QImage& image);
PixelForm pixelForm(QImage::Format format);

/// Converts any decoded image into the nearest page form without losing
/// information the form can hold. A null image stays null.
QImage normalizePageImage(const QImage& image);

/// A new page-form bilevel image, all white.
QImage newBilevelImage(int width, int height);

/// A new, uninitialised image in the memory the page store keeps pixels in, for
/// readers that fill a page row by row: the page list then takes it without a copy.
/// A null image when the memory cannot be had.
QImage newPageImage(int width, int height, QImage::Format format);

/// Bits per sample and samples per pixel of a page form (1/1, 8/1, 8/1, 8/3, 8/4).
int bitsPerSample(PixelForm form);
int samplesPerPixel(PixelForm form);

} // namespace pages
