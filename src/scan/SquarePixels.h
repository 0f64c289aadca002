#pragma once

// The scan path's name for the stretch to square pixels, which pages read from files
// share (pages/SquarePixels.h).

#include "pages/SquarePixels.h"

namespace scan {

using pages::stretchToSquarePixels;

} // namespace scan
