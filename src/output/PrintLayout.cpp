/*
 * Computes, in points, the room inside the margins and the rectangle a page image fills on a
 * sheet.
 */
#include "output/PrintLayout.h"

#include <algorithm>

namespace output {

namespace {

constexpr double kPointsPerInch = 72.0;

} // namespace

QRectF printableArea(const PrintPlacement& placement) {
    const PrintMargins& m = placement.margins;
    const double left = m.left * kPointsPerInch;
    const double top = m.top * kPointsPerInch;
    // On A4 (595.276 points wide) with one inch at each side, the width is 595.276 − 144 =
    // 451.276.
    const double width = placement.paper.width() - left - m.right * kPointsPerInch;
    const double height = placement.paper.height() - top - m.bottom * kPointsPerInch;
    if (width <= 0 || height <= 0) {
        return {};
    }
    return QRectF(left, top, width, height);
}

QRectF printTargetRect(const PrintPlacement& placement, QSize pixels, int dpiX, int dpiY) {
    const QRectF area = printableArea(placement);
    if (area.isEmpty() || pixels.isEmpty()) {
        return {};
    }
    const bool resolution = dpiX >= 1 && dpiY >= 1;
    // The page's size on paper; without a resolution only its proportions are known.
    const QSizeF natural = resolution ? QSizeF(pixels.width() * kPointsPerInch / dpiX,
                                               pixels.height() * kPointsPerInch / dpiY)
                                      : QSizeF(pixels);
    QSizeF size = natural;
    // A 1000 × 2000 pixel page at 200 dpi has a natural size of 360 × 720 points. An A4 area with
    // one-inch margins is 451.276 × 697.89, so the height does not fit and the size scales to
    // 348.945 × 697.89.
    const bool fits = natural.width() <= area.width() && natural.height() <= area.height();
    if (placement.size == PrintSize::FitToPage || !resolution || !fits) {
        size = natural.scaled(area.size(), Qt::KeepAspectRatio);
    }
    QPointF origin = area.topLeft();
    if (placement.position == PrintPosition::Centered) {
        // Centred, the example's left edge is 72 + (451.276 − 348.945) / 2 ≈ 123.17 points.
        origin += QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
    }
    return QRectF(origin, size);
}

} // namespace output
