#pragma once

#include "pages/ImageFileLoader.h"

#include <QByteArray>
#include <QString>

namespace pages::internal {

/// True when `head` starts with a JPEG start-of-image marker.
bool looksLikeJpeg(const QByteArray& head);

/// Decodes a JPEG file held in `data` with libjpeg into one page: grey stays Grey8,
/// colour becomes Rgb24 and CMYK/YCCK is converted to Rgb24. The resolution comes from
/// the JFIF header, else from the Exif segment. APPn (except APP0) and COM markers are
/// kept in `JPEG_MarkerList` and an embedded ICC profile in `InputICCProfile`.
/// A truncated or corrupt file and an image larger than `kMaxImageBytes` give an error
/// and no page; nothing is allocated for a refused image.
LoadResult readJpegData(const QByteArray& data, const QString& fullPath);

} // namespace pages::internal
