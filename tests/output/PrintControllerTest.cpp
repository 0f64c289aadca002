// Printing from the main window's controller, built without the window: the real print
// dialog driven by the test, the margins in the settings store, the print job under the
// job guard, its status notes, closing that waits for it, and printer errors.

#include "output/PrintController.h"
#include "PdfTestTools.h"
#include "common/Settings.h"
#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "gui/JobGuard.h"
#include "output/PrintPreviewDialog.h"
#include "pages/PageImage.h"
#include "pages/PageList.h"

#include <QDoubleSpinBox>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using testing_env::waitFor;

namespace {

namespace settings = common::settings;

class PrintControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            QImage image = pages::newBilevelImage(1748, 2480);
            image.fill(0);
            pages::TIOParams params;
            params.DpiX = params.DpiY = 300;
            list.appendLabelledPages({pdftest::makePage(image, params)});
        }
        // The log keeps the order of the transitions. A test that expects {"red", "green"}
        // therefore fails if the guard flickers or is never released.
        QObject::connect(&guard, &gui::JobGuard::busyChanged,
                         [this](bool busy) { lights << (busy ? "red" : "green"); });
    }

    /// The dialog, once shown, sets the margins to `margin` and prints into `pdf` (or
    /// cancels when `pdf` is empty).
    void answerDialog(const QString& pdf, double margin) {
        // The callback gets the dialog before it is run. The zero-delay timer, bound to the
        // dialog, holds the scripted answer until the dialog's own event loop is running, so the
        // clicks reach a shown dialog rather than one still being built.
        controller.setDialogPreparation([pdf, margin](output::PrintPreviewDialog& dialog) {
            QTimer::singleShot(0, &dialog, [&dialog, pdf, margin] {
                for (const char* name :
                     {"MarginTop", "MarginBottom", "MarginRight", "MarginLeft"}) {
                    // All four margins are set before either answer. Cancelling therefore stores
                    // them too, which the cancel test relies on.
                    dialog.findChild<QDoubleSpinBox*>(QString::fromLatin1(name))->setValue(margin);
                }
                if (pdf.isEmpty()) {
                    dialog.reject();
                    return;
                }
                // The chooser takes the place of the system printer dialog. It points the shared
                // printer at a PDF file, and returning true lets printing go on.
                dialog.setPrinterChooser([pdf](QPrinter& printer) {
                    printer.setOutputFormat(QPrinter::PdfFormat);
                    printer.setOutputFileName(pdf);
                    return true;
                });
                dialog.findChild<QPushButton*>(QStringLiteral("PrintButton"))->click();
            });
        });
    }

    QTemporaryDir dir;
    pages::PageList list;
    common::RecordingUiServices ui;
    gui::JobGuard guard;
    QStringList lights;
    // Declared last, so the list, services and guard it holds references to are built before it
    // and destroyed after it.
    output::PrintController controller{gui::WindowContext{nullptr, list, ui, guard}};
};

TEST_F(PrintControllerTest, PrintsEveryPageUnderTheJobGuardWithItsProgressInTheStatusBar) {
    const QString pdf = dir.filePath("printed.pdf");
    answerDialog(pdf, 0.5);
    // With the dialog answered, this returns while the job still runs on its worker. That is why
    // the guard checks below see it in progress.
    controller.acPrintExecute();
    // The pages print on a worker thread; meanwhile nothing may change the list.
    EXPECT_TRUE(guard.isRunning(gui::JobKind::Print));
    EXPECT_FALSE(guard.allows(gui::Request::Save));
    EXPECT_FALSE(guard.allows(gui::Request::Print));
    EXPECT_FALSE(guard.allows(gui::Request::Delete));
    // ASSERT so that the checks below never run against a job that is still in flight.
    ASSERT_TRUE(waitFor([&] { return !controller.isPrinting(); }));

    // One status note per sheet, counting from 1 with the total and in order, then a single result
    // note.
    EXPECT_EQ(ui.statuses,
              (QStringList{"Seite 1 von 3 wird gedruckt", "Seite 2 von 3 wird gedruckt",
                           "Seite 3 von 3 wird gedruckt"}));
    EXPECT_EQ(ui.results, QStringList{"Gedruckt."});
    EXPECT_TRUE(ui.errors.isEmpty());
    EXPECT_EQ(lights, (QStringList{"red", "green"}));
    EXPECT_TRUE(guard.idle());
    // The PDF holds all three pages and carries the title set by the job. The margins chosen in
    // the dialog also reached the settings store; only two of the four are read back.
    EXPECT_EQ(pdftest::runTool("qpdf", {"--show-npages", pdf}).out.trimmed(), "3");
    EXPECT_EQ(pdftest::pdfInfo(pdf, "Title"), QStringLiteral("Drucken"));
    EXPECT_EQ(settings::MarginTop.read(), 0.5);
    EXPECT_EQ(settings::MarginLeft.read(), 0.5);
}

TEST_F(PrintControllerTest, CancellingTheDialogStoresTheMarginsAndPrintsNothing) {
    answerDialog({}, 1.25);
    controller.acPrintExecute();
    // Cancelling is synchronous. Nothing is printing once acPrintExecute returns, the guard never
    // left idle, and no status note was written.
    EXPECT_FALSE(controller.isPrinting());
    EXPECT_TRUE(guard.idle());
    EXPECT_TRUE(ui.statuses.isEmpty());
    // The margins are stored even though nothing printed.
    EXPECT_EQ(settings::MarginBottom.read(), 1.25);
    EXPECT_EQ(settings::MarginRight.read(), 1.25);
}

TEST_F(PrintControllerTest, APrinterErrorEndsInAnErrorBox) {
    // The folder does not exist, so the PDF output cannot be opened. The job reports this as
    // exactly one error box, writes no result note, and still releases the guard.
    answerDialog(dir.filePath("no/such/folder/printed.pdf"), 0);
    controller.acPrintExecute();
    ASSERT_TRUE(waitFor([&] { return !controller.isPrinting(); }));
    ASSERT_EQ(ui.errors.size(), 1);
    // Only the prefix is fixed; the rest names the file. Streaming the message makes a failure
    // readable.
    EXPECT_TRUE(ui.errors[0].startsWith("Drucken fehlgeschlagen: Die Datei "))
        << ui.errors[0].toStdString();
    EXPECT_TRUE(ui.results.isEmpty());
    EXPECT_TRUE(guard.idle());
}

TEST_F(PrintControllerTest, ClosingWaitsForThePrintToEnd) {
    answerDialog(dir.filePath("printed.pdf"), 0);
    controller.acPrintExecute();
    // ASSERT because the close request below has to meet a running job.
    ASSERT_TRUE(controller.isPrinting());
    bool ready = false;
    // Connected before requestClose, so a closeReady emitted as soon as the job ends cannot be
    // missed.
    QObject::connect(&guard, &gui::JobGuard::closeReady, [&] { ready = true; });
    // Closing during a print is neither granted nor refused but queued with a wait notice.
    // closeReady follows once the job has ended.
    const gui::JobGuard::CloseAnswer answer = guard.requestClose();
    EXPECT_EQ(answer.verdict, gui::Verdict::Queued);
    EXPECT_EQ(answer.notice,
              QStringLiteral("Bitte warten: es wird gedruckt. Folionix wird danach beendet."));
    ASSERT_TRUE(waitFor([&] { return ready; }));
    EXPECT_FALSE(controller.isPrinting());
    // Three pages show that the close waited for the job instead of cutting it off.
    EXPECT_EQ(
        pdftest::runTool("qpdf", {"--show-npages", dir.filePath("printed.pdf")}).out.trimmed(),
        "3"); // the whole job, not cut short
}

TEST_F(PrintControllerTest, WithoutPagesOrUnderAnotherJobNothingOpens) {
    bool opened = false;
    // A dialog that wrongly opens is recorded and rejected at once, so it can neither hang the
    // test nor go unnoticed.
    controller.setDialogPreparation([&](output::PrintPreviewDialog& dialog) {
        opened = true;
        QTimer::singleShot(0, &dialog, &QDialog::reject);
    });
    {
        // The token is kept inside the block, so the guard is busy with a scan only here. The
        // empty-list case below runs with the guard free.
        const auto scan = guard.tryBegin(gui::JobKind::Scan);
        controller.acPrintExecute();
    }
    EXPECT_FALSE(opened);
    // With the guard free again, an empty list alone must keep the dialog shut.
    list.clear();
    controller.acPrintExecute();
    EXPECT_FALSE(opened);
}

} // namespace
