#pragma once

#include "output/PdfObjects.h"
#include "pages/TIOParams.h"

#include <QByteArray>
#include <QImage>

#include <memory>
#include <optional>

namespace output {

/// The writer's bitmap for a page image: 1-bit page form (`Format_Mono`, a 0 bit is
/// black) or 24-bit colour (`Format_RGB888`), the latter with a separate alpha
/// channel as `Format_RGBA8888`. Every other form becomes 24-bit colour; a fully
/// opaque alpha channel is dropped.
QImage toWriterBitmap(const QImage& pageImage);

/// One image encoded for a PDF image XObject, not yet part of any document.
struct EncodedImage {
    int width = 0;
    int height = 0;
    /// The stream data.
    QByteArray data;
    /// The entries that follow `Length` in the image dictionary, in order: `Filter`,
    /// `DecodeParms`, `ColorSpace`, `BitsPerComponent` as the encoding needs them.
    std::unique_ptr<TIEPDFDictionaryObject> entries;
    /// One byte per pixel, rows without padding: the soft mask of a bitmap whose
    /// alpha channel is not fully opaque.
    std::optional<QByteArray> alpha;
};

/// Encodes a writer bitmap (see `toWriterBitmap`) with the record's compression.
/// Sets the record's `BitsPerSample`/`SamplesPerPixel` from the bitmap and stores
/// the Group 3 substitution for a 1-bit bitmap asked for JPEG. Thread-safe for
/// distinct bitmaps and records. Throws `common::Error` when an encoder fails.
EncodedImage encodePdfImage(const QImage& bitmap, pages::TIOParams& params);

} // namespace output
