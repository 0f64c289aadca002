#pragma once

#include "output/PagePrinter.h"
#include "pages/Page.h"

#include <functional>
#include <optional>

class QPrinter;
class QWidget;

namespace output {

class PrintPreviewDialog;

/// The print command up to printing (acPrintExecute's steps): reads MarginTop,
/// MarginBottom, MarginRight and MarginLeft, in this order, from the settings store
/// (inches; missing values are 0.0), opens the print preview dialog modally over `pages`
/// in their order, and writes the four margins the dialog left back in the same order,
/// after printing and after cancelling alike. Returns what to print when the user chose
/// to print (`printer` is then set up by Qt's print dialog), nothing when cancelled.
/// `prepare` sees the dialog before it runs (tests drive it through this).
std::optional<PrintJobSettings>
runPrintDialog(QPrinter& printer, const pages::PageSequence& pages, QWidget* parent,
               const std::function<void(PrintPreviewDialog&)>& prepare = {});

} // namespace output
