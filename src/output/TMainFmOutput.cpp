// The main window's output handlers: Save as PDF and printing. Owned by the output
// subsystem.
#include "shell/TMainFm.h"

#include "pages/PageList.h"

#include <QAction>

namespace shell {

void TMainFm::FormCreateOutput() {}

void TMainFm::acSaveToExecute() {}

void TMainFm::acSelectSaveToExecute() {}

void TMainFm::acSaveToUpdate(QAction* action) {
    action->setEnabled(!Pages->isEmpty());
}

void TMainFm::acPrintExecute() {}

} // namespace shell
