#pragma once

#include "scan/ScanStatus.h"

#include <sane/sane.h>

namespace wia::internal {

/// The one place where a SANE status becomes the scan job's status. A status this
/// program does not know (a newer SANE) counts as an I/O error.
scan::ScanStatus toScanStatus(SANE_Status status);

} // namespace wia::internal
