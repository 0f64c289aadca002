// The main window's scanning handlers: the scanner list, the current source and the
// scan job. Owned by the scanning subsystem.
#include "shell/TMainFm.h"

namespace shell {

void TMainFm::FormCreateScan() {}

void TMainFm::FillScannerList() {}

bool TMainFm::SelectScanner() {
    return false;
}

void TMainFm::ScanPages() {}

void TMainFm::acAbortScanExecute() {}

void TMainFm::acAbortScanUpdate() {}

} // namespace shell
