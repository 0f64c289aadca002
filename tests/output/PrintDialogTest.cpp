// The print preview dialog, driven offscreen: the margins through the settings store
// (acPrintExecute's steps), the preview, and what "Drucken…" hands to printing.

#include "PdfTestTools.h"
#include "common/Settings.h"
#include "common/TestEnvironment.h"
#include "output/PrintFlow.h"
#include "output/PrintPreviewDialog.h"
#include "output/PrintPreviewView.h"
#include "pages/PageImage.h"

#include <QDoubleSpinBox>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

namespace settings = common::settings;

// Three all-black A5 pages at 300 dpi, the same set the controller test prints.
pages::PageSequence threeBlackPages() {
    pages::PageSequence pages;
    for (int i = 0; i < 3; ++i) {
        QImage image = pages::newBilevelImage(1748, 2480);
        image.fill(0);
        pages::TIOParams params;
        params.DpiX = params.DpiY = 300;
        pages.push_back(pdftest::makePage(image, params));
    }
    return pages;
}

QDoubleSpinBox* margin(QDialog& dialog, const char* name) {
    return dialog.findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
}

// Same order as the braced PrintMargins values the tests compare against: top, bottom, right,
// left.
const char* const kMargins[] = {"MarginTop", "MarginBottom", "MarginRight", "MarginLeft"};

/// Opens the dialog as acPrint does; `act` runs inside it once it shows and must end it.
std::optional<output::PrintJobSettings>
openDialog(QPrinter& printer, const pages::PageSequence& pages,
           const std::function<void(output::PrintPreviewDialog&)>& act) {
    // Runs the dialog the way the controller does and returns the job settings, or nothing on
    // cancel. The zero-delay timer makes `act` run only once the dialog's event loop is running.
    return output::runPrintDialog(printer, pages, nullptr, [&](output::PrintPreviewDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&] { act(dialog); });
    });
}

// The spin boxes' display texts, including the unit suffix and two decimals, so the tests check
// what the user sees.
QStringList marginTexts(QDialog& dialog) {
    QStringList texts;
    for (const char* name : kMargins) {
        texts << margin(dialog, name)->text();
    }
    return texts;
}

// Value i goes to the box named kMargins[i], so {1.0, 0.25, 0.5, 2.0} means top 1, bottom 0.25,
// right 0.5, left 2.
void setMargins(QDialog& dialog, const std::array<double, 4>& values) {
    for (int i = 0; i < 4; ++i) {
        margin(dialog, kMargins[i])->setValue(values[std::size_t(i)]);
    }
}

TEST(PrintDialogTest, MarginsLiveInTheSettingsStoreAfterCancelAndAfterPrinting) {
    // The first dialog must show the built-in zero margins, so a stored MarginTop would hide
    // whether cancelling saves anything. The three openings run in a chain: cancel, print, then
    // look.
    ASSERT_FALSE(settings::MarginTop.exists()) << "needs a new user's settings";
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    const pages::PageSequence pages = threeBlackPages();

    QStringList firstTexts;
    // A cancelled dialog gives no job at all.
    EXPECT_FALSE(openDialog(printer, pages, [&](output::PrintPreviewDialog& dialog) {
        firstTexts = marginTexts(dialog);
        setMargins(dialog, {0.5, 0.5, 0.5, 0.5});
        dialog.findChild<QPushButton*>(QStringLiteral("CancelButton"))->click();
    }));
    EXPECT_EQ(firstTexts, QStringList(4, QStringLiteral("0.00 Zoll")));
    for (const auto* value : {&settings::MarginTop, &settings::MarginBottom, &settings::MarginRight,
                              &settings::MarginLeft}) {
        EXPECT_EQ(value->read(), 0.5);
    }

    QStringList secondTexts;
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    const auto job = openDialog(printer, pages, [&](output::PrintPreviewDialog& dialog) {
        secondTexts = marginTexts(dialog);
        setMargins(dialog, {1.0, 0.25, 0.5, 2.0});
        // A position other than the default, to show that the job carries it.
        dialog.findChild<QRadioButton*>(QStringLiteral("PositionTopLeft"))->click();
        dialog.setPrinterChooser([&](QPrinter& p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf);
            return true;
        });
        dialog.findChild<QPushButton*>(QStringLiteral("PrintButton"))->click();
    });
    EXPECT_EQ(secondTexts, QStringList(4, QStringLiteral("0.50 Zoll")));
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->pages.size(), 3u);
    EXPECT_EQ(job->margins, (output::PrintMargins{1.0, 0.25, 0.5, 2.0}));
    EXPECT_EQ(job->position, output::PrintPosition::TopLeft);
    EXPECT_EQ(settings::MarginTop.read(), 1.0);
    EXPECT_EQ(settings::MarginBottom.read(), 0.25);
    EXPECT_EQ(settings::MarginRight.read(), 0.5);
    EXPECT_EQ(settings::MarginLeft.read(), 2.0);
    // The chooser has already pointed the shared printer at the PDF, so printPages writes there.
    // An empty string means success.
    EXPECT_EQ(output::printPages(printer, *job), QString());
    EXPECT_EQ(pdftest::runTool("qpdf", {"--show-npages", pdf}).out.trimmed(), "3");

    // Size and position start at their defaults again; the margins as last left.
    QStringList thirdTexts;
    bool defaults = false;
    // The return value is ignored because the dialog only gets rejected.
    openDialog(printer, pages, [&](output::PrintPreviewDialog& dialog) {
        thirdTexts = marginTexts(dialog);
        defaults = dialog.findChild<QRadioButton*>(QStringLiteral("SizeFit"))->isChecked() &&
                   dialog.findChild<QRadioButton*>(QStringLiteral("PositionCentered"))->isChecked();
        dialog.reject();
    });
    EXPECT_EQ(thirdTexts, (QStringList{"1.00 Zoll", "0.25 Zoll", "0.50 Zoll", "2.00 Zoll"}));
    EXPECT_TRUE(defaults);
}

TEST(PrintDialogTest, ThePreviewShowsEachPageOnItsSheetInsideTheMargins) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    output::PrintPreviewDialog dialog(printer, threeBlackPages(), {0.5, 0.5, 0.5, 0.5});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Folionix Print Dialog"));
    dialog.resize(900, 700);
    dialog.show();
    output::PrintPreviewView* view = dialog.preview();
    // One preview sheet per page.
    EXPECT_EQ(view->sheetCount(), 3);
    bool complete = false;
    QObject::connect(view, &output::PrintPreviewView::previewComplete, [&] { complete = true; });
    // Forces a paint, so previewComplete is emitted while the test waits.
    view->viewport()->update();
    ASSERT_TRUE(testing_env::waitFor([&] { return complete; }));
    const QImage shot = view->viewport()->grab().toImage();
    const QRect sheet = view->sheetRect(0);
    // Sheet pixels per point of paper, since the placement's paper size is in points.
    const double scale = sheet.width() / dialog.placement().paper.width();
    // Half an inch of white margin, then the black page.
    EXPECT_EQ(qGray(shot.pixel(sheet.left() + int(18 * scale), sheet.top() + int(18 * scale))),
              255);
    EXPECT_LT(qGray(shot.pixel(sheet.center())), 40);
}

TEST(PrintDialogTest, MarginsThatLeaveNoRoomSwitchPrintingOff) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Empty braces give zero margins, so printing starts enabled.
    output::PrintPreviewDialog dialog(printer, threeBlackPages(), {});
    QPushButton* print = dialog.findChild<QPushButton*>(QStringLiteral("PrintButton"));
    EXPECT_TRUE(print->isEnabled());
    // Left 5 in plus right 4 in is 648 pt, more than the 595.276 pt width of A4, so no room is
    // left and Print turns off. With right at 3 in the total is 576 pt, which fits, and Print
    // turns on again.
    margin(dialog, "MarginLeft")->setValue(5);
    margin(dialog, "MarginRight")->setValue(4);
    EXPECT_FALSE(print->isEnabled());
    margin(dialog, "MarginRight")->setValue(3);
    EXPECT_TRUE(print->isEnabled());
}

} // namespace
