#pragma once

#include <QByteArray>
#include <QImage>

namespace scan {

/// A page decoded from the data of a transfer.
struct DecodedPage {
    QImage image; ///< in a page form (see pages/PageImage.h); null when undecodable
    int dpiX = 0; ///< 0 when the data does not say
    int dpiY = 0;
};

/// Decodes one page of the memory-bitmap format (info header, colour table, rows;
/// see wia::BitmapInfoHeader), or of the BMP format when `withFileHeader`. 1-bit data
/// becomes the bilevel form with 0 = black whatever its colour table says, 8-bit data
/// with a grey ramp becomes grey, 24- and 32-bit data colour. Data shorter than the
/// header promises gives the rows that are complete; malformed data a null image.
DecodedPage decodeMemoryBitmap(const QByteArray& data, bool withFileHeader);

} // namespace scan
