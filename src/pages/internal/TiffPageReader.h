#pragma once

#include "pages/ImageFileLoader.h"

#include <QString>

namespace pages::internal {

/// True when `head` (the first bytes of a file) starts like a TIFF or BigTIFF file.
bool looksLikeTiff(const QByteArray& head);

/// Reads every page of a TIFF file with libtiff, each in its native page form:
/// bilevel stays bilevel with black 0, 2/4/8-bit grey becomes Grey8, palettes stay
/// palettes, RGB becomes Rgb24 (Rgba32 with alpha), 16-bit samples are scaled to 8 bits
/// and CMYK is converted to Rgb24. Reduced-resolution images (thumbnails) are skipped.
/// An image larger than `kMaxImageBytes` is refused before its pixels are allocated.
/// Each page goes to `onPage` as soon as it is decoded; reading stops when it returns
/// false. Never throws; on a failure `error` is set (the pages before it have been handed
/// over). The result holds no pages.
LoadResult readTiffFile(const QString& fullPath, const PageSink& onPage);

/// As readTiffFile, for a TIFF file's bytes in memory (the pages have no source path).
LoadResult readTiffData(const QByteArray& data, const PageSink& onPage);

} // namespace pages::internal
