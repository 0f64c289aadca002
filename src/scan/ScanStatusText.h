#pragma once

#include "scan/ScanStatus.h"

#include <QString>

namespace scan {

/// A device's status in words for the user ("Papierstau im Einzug", ...); empty for
/// Good. Translated through the "scan" context.
QString deviceStatusText(ScanStatus status);

} // namespace scan
