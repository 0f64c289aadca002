#pragma once

#include "pages/RowBands.h"

#include <QImage>
#include <QSize>

namespace pages {

/// Free rotation of the editor's working image (`Format_RGB888`).
///
/// Angles are in degrees, positive counter-clockwise on screen. The picture turns about
/// the image centre; every output pixel centre (x + 0.5, y + 0.5) is mapped back into the
/// source and sampled there with the bicubic filter of Keys (a = -0.5) over 4 x 4 pixels.
/// Samples outside the source count as white, which gives the turned picture a smooth
/// edge against the white corners.

/// The size that holds the whole turned picture:
/// ceil(w |cos| + h |sin|) x ceil(w |sin| + h |cos|). Quarter turns give the exact
/// turned size (no rounding error), 0 the size itself.
QSize grownRotationSize(QSize size, double degrees);

/// The largest centred rectangle with the proportions of `size` that lies inside the
/// picture turned by `degrees`, less 2 pixels on every side so the filter reaches no
/// white: the result of a turn that keeps the image size and has no uncovered corner.
/// At least 1 x 1.
QSize croppedRotationSize(QSize size, double degrees);

/// Turns `image` (`Format_RGB888`) by `degrees` into a new image of `outputSize`,
/// centred on the same point as the source. `bands` spreads the rows over worker
/// threads (see RowBands.h). Returns a null image when `image` is not RGB888 or the
/// output cannot be allocated. The densities of the source are kept. Thread-safe.
QImage rotateFreely(const QImage& image, double degrees, QSize outputSize,
                    const RowBands& bands = {});

} // namespace pages
