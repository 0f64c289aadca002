/*
 * Runs the print preview dialog with the margins from the settings store, stores the margins the
 * dialog leaves, and returns the job the user chose to print.
 */
#include "output/PrintFlow.h"

#include "common/Settings.h"
#include "output/PrintPreviewDialog.h"

namespace output {

namespace settings = common::settings;

std::optional<PrintJobSettings>
runPrintDialog(QPrinter& printer, const pages::PageSequence& pages, QWidget* parent,
               const std::function<void(PrintPreviewDialog&)>& prepare) {
    PrintMargins margins;
    margins.top = settings::MarginTop.read();
    margins.bottom = settings::MarginBottom.read();
    margins.right = settings::MarginRight.read();
    margins.left = settings::MarginLeft.read();
    // The dialog gets the stored margins and clamps any value outside 0 to 5 inches.
    PrintPreviewDialog dialog(printer, pages, margins, parent);
    if (prepare) {
        prepare(dialog);
    }
    const bool print = dialog.exec() == QDialog::Accepted;
    // The margins are saved before the result is checked, so a cancelled dialog keeps the user's
    // margins too.
    const PrintMargins left = dialog.margins();
    settings::MarginTop.write(left.top);
    settings::MarginBottom.write(left.bottom);
    settings::MarginRight.write(left.right);
    settings::MarginLeft.write(left.left);
    if (!print) {
        return std::nullopt;
    }
    return dialog.jobSettings();
}

} // namespace output
