#pragma once

#include "scan/AcquisitionFactory.h"

#include <QString>

namespace scan {
struct ScanSettings;
}

namespace cli {

/// `folionix scan` after its options are read: scans from the scanner that `device`
/// names (a source string, a name or a SANE device name; found as the scan job finds
/// it) with `settings` through the acquisition interfaces `factory` makes, prints a
/// line per page as it arrives and writes the pages to
/// `out` (PDF or TIFF by its extension). Pages scanned before a device failure are
/// saved too; the result is then still kExitFailure. Ctrl+C (SIGINT) ends the batch
/// after the sheet being scanned and saves the pages so far (kExitCancelled).
int runScanJob(const QString& device, const QString& out, scan::ScanSettings& settings,
               const scan::AcquisitionFactory& factory = scan::createAcquisitionSessions);

} // namespace cli
