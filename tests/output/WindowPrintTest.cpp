// "Drucken" in the main window: the action follows the pages and the running jobs, the
// print runs under the busy light with its progress, and closing waits for it.

#include "PdfTestTools.h"
#include "shell/WindowTestSupport.h"

#include "output/PrintController.h"
#include "output/PrintPreviewDialog.h"
#include "pages/PageImage.h"
#include "pages/PageList.h"

#include <QAction>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using window_test::waitFor;
using window_test::WindowTest;

namespace {

void addPages(shell::TMainFm& window, int count) {
    for (int i = 0; i < count; ++i) {
        pages::TIOParams params;
        params.DpiX = params.DpiY = 300;
        window.Pages->appendPages({pdftest::makePage(pdftest::colourPattern(1240, 1754), params)});
    }
}

/// Answers the print dialog: print into `pdf`.
void printInto(shell::TMainFm& window, const QString& pdf) {
    window.PrintCtl().setDialogPreparation([pdf](output::PrintPreviewDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&dialog, pdf] {
            dialog.setPrinterChooser([pdf](QPrinter& printer) {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(pdf);
                return true;
            });
            dialog.findChild<QPushButton*>(QStringLiteral("PrintButton"))->click();
        });
    });
}

} // namespace

TEST_F(WindowTest, DruckenPrintsThePagesUnderTheBusyLightAndClosingWaitsForIt) {
    window->UpdateActions();
    EXPECT_FALSE(window->acPrint->isEnabled());
    addPages(*window, 3);
    window->UpdateActions();
    ASSERT_TRUE(window->acPrint->isEnabled());

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    printInto(*window, pdf);
    window->acPrint->trigger();
    ASSERT_TRUE(window->PrintCtl().isPrinting());
    window->UpdateActions();
    EXPECT_EQ(window->BusyIndicator(), shell::BusyState::Busy);
    EXPECT_FALSE(window->acPrint->isEnabled());
    EXPECT_FALSE(window->acSaveTo->isEnabled());
    EXPECT_FALSE(closeWindow()); // waits for the print

    ASSERT_TRUE(waitFor([&] { return !window->PrintCtl().isPrinting(); }));
    EXPECT_TRUE(ui.statuses.contains(QStringLiteral("Seite 3 von 3 wird gedruckt")));
    EXPECT_EQ(pdftest::runTool("qpdf", {"--show-npages", pdf}).out.trimmed(), "3");
    // The close asked for during the print goes ahead once it has ended.
    EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
}
