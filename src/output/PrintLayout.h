#pragma once

// Where a page image goes on a printed sheet. One routine for the print preview and the
// printing itself, so what the preview shows is what prints.

#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace output {

/// "An Seite anpassen" (the default) or "Originalgröße".
enum class PrintSize { FitToPage, OriginalSize };
/// "Zentriert" (the default) or "Oben links".
enum class PrintPosition { Centered, TopLeft };

/// The four margins in inches, counted from the paper's edges (as the settings store
/// keeps them).
struct PrintMargins {
    double top = 0;
    double bottom = 0;
    double right = 0;
    double left = 0;
    bool operator==(const PrintMargins&) const = default;
};

struct PrintPlacement {
    QSizeF paper{595.276, 841.89}; ///< points (1/72 inch), as the sheet lies
    PrintMargins margins;
    PrintSize size = PrintSize::FitToPage;
    PrintPosition position = PrintPosition::Centered;
};

/// The part of the sheet inside the margins, in points from its top left corner; empty
/// when the margins leave no room.
QRectF printableArea(const PrintPlacement& placement);

/// The rectangle (points from the sheet's top left corner) the image of `pixels` goes
/// into. FitToPage: as large as fits inside the margins with the page's proportions.
/// OriginalSize: the page's physical size from `dpiX`/`dpiY`; a page without resolution
/// (below 1) is fitted, and one larger than the room inside the margins shrinks to fit,
/// so an image never crosses a margin. Placed at the top left corner inside the margins
/// or centred between them. Proportions are those on paper (pixels over resolution when
/// the page has one). Empty when there is no room or no image.
QRectF printTargetRect(const PrintPlacement& placement, QSize pixels, int dpiX, int dpiY);

} // namespace output
