#pragma once

#include <QByteArray>

namespace pages::internal {

/// A resolution in dots per inch; 0 means the file gives none.
struct Dpi {
    int x = 0;
    int y = 0;
};

/// Rounds a density in dots per metre to whole dots per inch (11811 gives 300).
int dpiFromDotsPerMeter(double dotsPerMeter);

/// The resolution a PNG (pHYs chunk in metres) or BMP (pixels per metre) file declares,
/// read from the first bytes of the file; zeros when it declares none or is another format.
Dpi headerResolution(const QByteArray& head);

/// The resolution an Exif segment (APP1 data starting with "Exif\0\0") declares in its
/// first image directory; zeros when it declares none or cannot be parsed.
Dpi exifResolution(const QByteArray& app1);

} // namespace pages::internal
