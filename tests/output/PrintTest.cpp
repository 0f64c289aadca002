// Printing into real PDF files (QPrinter's PDF output, A4), checked with qpdf, pdfinfo and
// pdftoppm renderings.

#include "PdfTestTools.h"
#include "common/TestEnvironment.h"
#include "output/PagePrinter.h"
#include "pages/PageImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QPrinter>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using output::PrintJobSettings;
using output::PrintMargins;
using output::PrintPosition;
using output::PrintSize;

/// A page of one colour: 1-bit black, 8-bit grey or RGB, A5 at 300 dpi by default.
pages::PageRef solidPage(pages::PixelForm form, QColor colour, QSize size = QSize(1748, 2480),
                         int dpi = 300) {
    // The bilevel form ignores `colour` and is always black (fill 0). The other forms fill with
    // `colour`.
    QImage image;
    if (form == pages::PixelForm::Bilevel) {
        image = pages::newBilevelImage(size.width(), size.height());
        image.fill(0);
    } else if (form == pages::PixelForm::Grey8) {
        image = QImage(size, QImage::Format_Grayscale8);
        image.fill(colour);
    } else {
        image = QImage(size, QImage::Format_RGB888);
        image.fill(colour);
    }
    pages::TIOParams params;
    params.DpiX = params.DpiY = dpi;
    return pdftest::makePage(image, params);
}

// Fixture that prints into printed.pdf in a fresh temporary folder. Tests may point m_pdf
// elsewhere before printing.
class PrintTest : public ::testing::Test {
protected:
    /// Prints the pages into a PDF on A4 paper; `setup` changes the printer first.
    QString print(const PrintJobSettings& settings,
                  const std::function<void(QPrinter&)>& setup = {}) {
        // The setup callback runs after the A4 defaults so it can override them, for example the
        // range or the orientation. printPages returns an empty string on success, otherwise the
        // reason.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        if (setup) {
            setup(printer);
        }
        return output::printPages(printer, settings);
    }

    /// The sheets rendered in grey at `dpi`.
    std::vector<QImage> render(int dpi) {
        // pdftoppm writes one grey PGM per page, named sheet-N. Sorting by name keeps page order
        // for these few sheets, and the conversion gives one byte per pixel for darkBox.
        const QString base = m_dir.filePath(QStringLiteral("sheet"));
        const auto run = pdftest::runTool(QStringLiteral("pdftoppm"),
                                          {"-r", QString::number(dpi), "-gray", m_pdf, base});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        std::vector<QImage> sheets;
        for (const QString& name :
             QDir(m_dir.path())
                 .entryList({QStringLiteral("sheet-*.pgm")}, QDir::Files, QDir::Name)) {
            sheets.push_back(
                QImage(m_dir.filePath(name)).convertToFormat(QImage::Format_Grayscale8));
        }
        return sheets;
    }

    QTemporaryDir m_dir;
    // Declared after m_dir, so the folder exists before its path is taken.
    QString m_pdf = m_dir.filePath(QStringLiteral("printed.pdf"));
};

int pageCount(const QString& pdf) {
    return pdftest::runTool(QStringLiteral("qpdf"), {"--show-npages", pdf}).out.trimmed().toInt();
}

/// The smallest rectangle holding every pixel darker than mid-grey.
QRect darkBox(const QImage& sheet) {
    // Uniting with a null QRect yields the first pixel itself. A sheet with no dark pixel gives an
    // empty box.
    QRect box;
    for (int y = 0; y < sheet.height(); ++y) {
        const uchar* row = sheet.constScanLine(y);
        for (int x = 0; x < sheet.width(); ++x) {
            if (row[x] < 128) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// The grey level at the sheet's centre, where every fitted page lands.
int centreLevel(const QImage& sheet) {
    return qGray(sheet.pixel(sheet.width() / 2, sheet.height() / 2));
}

const QColor kRed(200, 30, 30);

// Three A5 pages at 300 dpi: one black 1-bit, one mid-grey 8-bit and one red RGB, in that order.
PrintJobSettings threePages() {
    PrintJobSettings settings;
    settings.pages = {solidPage(pages::PixelForm::Bilevel, Qt::black),
                      solidPage(pages::PixelForm::Grey8, QColor(128, 128, 128)),
                      solidPage(pages::PixelForm::Rgb24, kRed)};
    return settings;
}

TEST_F(PrintTest, BilevelGreyAndColourPagesComeOutOneSheetEachInTheirOrder) {
    ASSERT_EQ(print(threePages()), QString());
    EXPECT_EQ(pageCount(m_pdf), 3);
    EXPECT_EQ(pdftest::pdfInfo(m_pdf, QStringLiteral("Title")), QStringLiteral("Drucken"));
    // A4 width in points starts the page size text.
    EXPECT_TRUE(pdftest::pdfInfo(m_pdf, QStringLiteral("Page size")).startsWith("595"));
    // 30 dpi is enough to read one level per sheet and keeps the rendering small.
    const std::vector<QImage> sheets = render(30);
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_LT(centreLevel(sheets[0]), 16);
    EXPECT_NEAR(centreLevel(sheets[1]), 128, 8);
    EXPECT_NEAR(centreLevel(sheets[2]), 86, 12); // red in grey, by poppler's weights
}

TEST_F(PrintTest, APageRangeFromThePrintDialogPrintsOnlyThosePages) {
    ASSERT_EQ(print(threePages(),
                    [](QPrinter& printer) {
                        // Pages are numbered from 1, so 2 to 3 leaves out the black page. The
                        // sheets left are grey, then red.
                        printer.setPrintRange(QPrinter::PageRange);
                        printer.setFromTo(2, 3);
                    }),
              QString());
    EXPECT_EQ(pageCount(m_pdf), 2);
    const std::vector<QImage> sheets = render(30);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_NEAR(centreLevel(sheets[0]), 128, 8);
    EXPECT_NEAR(centreLevel(sheets[1]), 86, 12);
}

TEST_F(PrintTest, OriginalSizePrintsAnA5PageAt148By210Millimetres) {
    PrintJobSettings settings;
    settings.pages = {solidPage(pages::PixelForm::Bilevel, Qt::black)};
    settings.size = PrintSize::OriginalSize;
    ASSERT_EQ(print(settings), QString());
    const std::vector<QImage> sheets = render(72);
    ASSERT_EQ(sheets.size(), 1u);
    const QRect box = darkBox(sheets[0]);
    // At 72 dpi a pixel is a point: 148 mm is 148 / 25.4 × 72 ≈ 419.5 px and 210 mm ≈ 595.3 px.
    // The 1.5 px allows for rounding at the edges.
    EXPECT_NEAR(box.width(), 148 / 25.4 * 72, 1.5);
    EXPECT_NEAR(box.height(), 210 / 25.4 * 72, 1.5);
}

TEST_F(PrintTest, LandscapePaperTurnsTheSheet) {
    PrintJobSettings settings;
    // 3508 × 2480 pixels is a landscape page.
    settings.pages = {solidPage(pages::PixelForm::Bilevel, Qt::black, QSize(3508, 2480))};
    ASSERT_EQ(print(settings,
                    [](QPrinter& printer) { printer.setPageOrientation(QPageLayout::Landscape); }),
              QString());
    EXPECT_TRUE(pdftest::pdfInfo(m_pdf, QStringLiteral("Page size")).startsWith("842 x 595"))
        << pdftest::pdfInfo(m_pdf, QStringLiteral("Page size")).toStdString();
    const std::vector<QImage> sheets = render(72);
    ASSERT_EQ(sheets.size(), 1u);
    // Fitted onto an 842 pt wide sheet, a landscape page of A4 shape fills almost the whole width
    // at 72 dpi.
    EXPECT_GT(darkBox(sheets[0]).width(), 830);
}

TEST_F(PrintTest, AnUnwritableFileIsAFailureWithItsReason) {
    m_pdf = m_dir.filePath(QStringLiteral("missing/folder/printed.pdf"));
    // With no translator installed, the reason comes in the program's source language and names
    // the file.
    const QString error = print(threePages());
    EXPECT_TRUE(error.contains(QStringLiteral("kann nicht geschrieben werden")))
        << error.toStdString();
}

TEST_F(PrintTest, WithEnglishChosenTheReasonIsInEnglish) {
    m_pdf = m_dir.filePath(QStringLiteral("missing/folder/printed.pdf"));
    QTranslator english; // removes itself when it goes
    ASSERT_TRUE(english.load(QStringLiteral(":/i18n/folionix_en.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&english));
    // Only with the English catalogue loaded does the same failure give this English text with the
    // path filled in.
    EXPECT_EQ(print(threePages()), QStringLiteral("The file %1 cannot be written.").arg(m_pdf));
}

TEST_F(PrintTest, AJobPrintsOnAWorkerThreadAndReportsOnItsOwnersThread) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(m_pdf);
    // The job takes the printer over and prints the three pages once start is called.
    output::PrintJob job(std::move(printer), threePages());
    std::vector<int> sheets;
    bool onOwner = true;
    QString error = QStringLiteral("not finished");
    QObject::connect(&job, &output::PrintJob::progress, [&](int sheet, int count) {
        sheets.push_back(sheet);
        EXPECT_EQ(count, 3);
        // Each progress report is checked to arrive on the main thread, although the printing runs
        // on a worker.
        onOwner = onOwner && QThread::currentThread() == qApp->thread();
    });
    QObject::connect(&job, &output::PrintJob::finished, [&](const QString& e) { error = e; });
    job.start();
    ASSERT_TRUE(testing_env::waitFor([&] { return !job.isRunning(); }));
    EXPECT_EQ(error, QString());
    // Sheets are reported from 1 to the count in order, and finished delivers an empty string on
    // success.
    EXPECT_EQ(sheets, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(onOwner);
    EXPECT_EQ(pageCount(m_pdf), 3);
}

struct MarginCase {
    const char* name;
    PrintMargins margins;
    PrintPosition position;
};

// Combines the printing fixture with a margin case.
class PrintMarginTest : public PrintTest, public ::testing::WithParamInterface<MarginCase> {};

TEST_P(PrintMarginTest, TheImageStaysInsideTheMarginsWhereItsPositionSays) {
    const MarginCase& c = GetParam();
    PrintJobSettings settings;
    settings.pages = {solidPage(pages::PixelForm::Bilevel, Qt::black)};
    settings.margins = c.margins;
    settings.position = c.position;
    ASSERT_EQ(print(settings), QString());
    const std::vector<QImage> sheets = render(72);
    ASSERT_EQ(sheets.size(), 1u);
    const QRect box = darkBox(sheets[0]);
    ASSERT_FALSE(box.isEmpty());
    // Margins in inches times 72 give pixels on a 72 dpi rendering.
    const double left = c.margins.left * 72;
    const double top = c.margins.top * 72;
    const double right = sheets[0].width() - c.margins.right * 72;
    const double bottom = sheets[0].height() - c.margins.bottom * 72;
    // Never across a margin.
    EXPECT_GE(box.left(), left - 1);
    EXPECT_GE(box.top(), top - 1);
    // QRect::right() is inclusive, hence the + 1; each bound allows 1 px for rounding.
    EXPECT_LE(box.right() + 1, right + 1);
    EXPECT_LE(box.bottom() + 1, bottom + 1);
    if (c.position == PrintPosition::TopLeft) {
        EXPECT_NEAR(box.left(), left, 1);
        EXPECT_NEAR(box.top(), top, 1);
    } else {
        // Centred means equal gaps on opposite sides, to within 2 px.
        EXPECT_NEAR(box.left() - left, right - (box.right() + 1), 2);
        EXPECT_NEAR(box.top() - top, bottom - (box.bottom() + 1), 2);
    }
    // Fitted: one side reaches both margins.
    EXPECT_TRUE(std::abs(box.width() - (right - left)) <= 1.5 ||
                std::abs(box.height() - (bottom - top)) <= 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Margins, PrintMarginTest,
    ::testing::Values(MarginCase{"NoneCentred", {0, 0, 0, 0}, PrintPosition::Centered},
                      MarginCase{"NoneTopLeft", {0, 0, 0, 0}, PrintPosition::TopLeft},
                      MarginCase{"HalfInchCentred", {0.5, 0.5, 0.5, 0.5}, PrintPosition::Centered},
                      MarginCase{"HalfInchTopLeft", {0.5, 0.5, 0.5, 0.5}, PrintPosition::TopLeft},
                      MarginCase{"MixedCentred", {1, 0.25, 0.5, 2}, PrintPosition::Centered},
                      MarginCase{"MixedTopLeft", {1, 0.25, 0.5, 2}, PrintPosition::TopLeft}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
