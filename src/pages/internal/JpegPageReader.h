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
/// Damaged or missing image data that libjpeg decodes around (its warnings: a file cut
/// short, corrupt data) gives the page with libjpeg's first warning in `warning`; when
/// nothing of the image data decodes, an error and no page. A file libjpeg cannot read
/// at all and an image larger than `kMaxImageBytes` give an error and no page; nothing
/// is allocated for a refused image.
LoadResult readJpegData(const QByteArray& data, const QString& fullPath);

} // namespace pages::internal
