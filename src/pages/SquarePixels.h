#pragma once

#include <QImage>

namespace pages {

/// Stretches a page (scanned or read from a file) whose horizontal and vertical resolution differ
/// to square pixels, without filtering and keeping its pixel form: a landscape image (height <
/// width) gets the height ⌊height / dpiY × dpiX⌋ and dpiY := dpiX; any other image the width ⌊width
/// / dpiX × dpiY⌋ and dpiX := dpiY. Images with equal or unknown (≤ 0) resolutions come back
/// unchanged.
QImage stretchToSquarePixels(const QImage& image, int& dpiX, int& dpiY);

} // namespace pages
