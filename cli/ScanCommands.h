#pragma once

#include <QString>

namespace wia {
class DeviceManager;
}
namespace scan {
struct ScanSettings;
}

namespace cli {

/// `folionix scan` after its options are read: scans from the scanner that `device`
/// names (a source string, a name or a SANE device name) with `settings` through the
/// devices of `manager`, prints a line per page as it arrives and writes the pages to
/// `out` (PDF or TIFF by its extension). Pages scanned before a device failure are
/// saved too; the result is then still kExitFailure. Ctrl+C (SIGINT) ends the batch
/// after the sheet being scanned and saves the pages so far (kExitCancelled).
int runScanJob(wia::DeviceManager& manager, const QString& device, const QString& out,
               scan::ScanSettings& settings);

} // namespace cli
