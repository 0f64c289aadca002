// Save as PDF: page sizes, the parameters each page gets, and the save of a page list.

#include "PdfTestTools.h"

#include "common/ClientRoutines.h"
#include "common/Error.h"
#include "output/DocumentTexts.h"
#include "output/SavePdf.h"
#include "pages/PageList.h"
#include "update/VendorLinks.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace pdftest;
using pages::TIOParams;

namespace {

// Pixel size, DpiX and fallback resolution in; the expected paper size in points out.
struct SizeCase {
    const char* name;
    int width, height, dpiX, fallback;
    int paperW, paperH;
};
class PageSizeTest : public ::testing::TestWithParam<SizeCase> {};
TEST_P(PageSizeTest, PaperSizeFollowsPixelsAndResolution) {
    const SizeCase& c = GetParam();
    TIOParams p;
    p.DpiX = c.dpiX;
    // DpiY gets a value that would give absurd sizes if used, showing that DpiX alone sets both
    // the width and the height.
    p.DpiY = 1; // never read
    pages::PageRef page = makePage(pages::newBilevelImage(c.width, c.height), p);
    output::PdfSaveSettings settings;
    settings.fallbackDpi = c.fallback;
    output::applyPdfPageParams({page}, settings);
    EXPECT_EQ(page->params().PDF_PaperWidth, c.paperW);
    EXPECT_EQ(page->params().PDF_PaperHeight, c.paperH);
}
// For example 2480 / 300 × 72 = 595.2 → 595, and 3508 / 300 × 72 = 841.92 → 842. With DpiX 0 the
// fallback is used: 1275 / 150 × 72 = 612. The last case hits exact halves: 1252.5 → 1252 and
// 1253.5 → 1254, so halves go to the even neighbour.
INSTANTIATE_TEST_SUITE_P(
    Sheets, PageSizeTest,
    ::testing::Values(SizeCase{"A4At300", 2480, 3508, 300, 300, 595, 842},
                      SizeCase{"LetterAt200", 1700, 2200, 200, 300, 612, 792},
                      SizeCase{"NoResolutionUsesFallback150", 1275, 1650, 0, 150, 612, 792},
                      SizeCase{"HalvesToEven", 2505, 2507, 144, 300, 1252, 1254}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageSizeFromPixelsTest, NoResolutionGivesZero) {
    EXPECT_EQ(output::PageSizeFromPixels(1000, 0), 0);
    // 100 000 000 × 72 = 7.2 × 10⁹ is beyond the 32-bit int range, so the product must be computed
    // wider before the division by 300.
    EXPECT_EQ(output::PageSizeFromPixels(100000000, 300), 24000000); // no 32-bit overflow
}

// The bilevel page gets G4 fax compression and keeps its own JPEG quality of 33. The colour page
// gets progressive JPEG with optimal Huffman tables at the settings' 55, and the thumbnail flag
// reaches both pages.
TEST(ApplyPdfPageParamsTest, BilevelGetsGroup4OthersProgressiveJpeg) {
    TIOParams bilevel;
    bilevel.BitsPerSample = 1;
    bilevel.JPEG_Quality = 33;
    TIOParams colour;
    colour.BitsPerSample = 8;
    pages::PageRef a = makePage(pages::newBilevelImage(10, 10), bilevel);
    pages::PageRef b = makePage(colourPattern(10, 10), colour);
    output::PdfSaveSettings settings;
    settings.jpegQuality = 55;
    settings.thumbnails = true;
    output::applyPdfPageParams({a, b}, settings);
    EXPECT_EQ(a->params().PDF_Compression, pages::ioPDF_G4FAX);
    EXPECT_EQ(a->params().JPEG_Quality, 33);
    EXPECT_EQ(b->params().PDF_Compression, pages::ioPDF_JPEG);
    EXPECT_EQ(b->params().JPEG_Quality, 55);
    EXPECT_TRUE(b->params().JPEG_Progressive);
    EXPECT_TRUE(b->params().JPEG_OptimalHuffman);
    EXPECT_TRUE(a->params().GetThumbnail);
    EXPECT_TRUE(b->params().GetThumbnail);
}

// With an empty title the default title is used, the subject stays empty and no thumbnail is asked
// for; setting a title and applying again replaces the default.
TEST(ApplyPdfPageParamsTest, DocumentTextsAndDefaults) {
    pages::PageRef page = makePage(colourPattern(10, 10));
    output::PdfSaveSettings settings;
    settings.author = QStringLiteral("Jürgen");
    settings.keywords = {QStringLiteral("Rechnung"), QStringLiteral("2024")};
    output::applyPdfPageParams({page}, settings);
    const TIOParams& p = page->params();
    EXPECT_EQ(p.PDF_Title, QStringLiteral("Tarnholts Folionix light www.tarnholt.de)"));
    EXPECT_EQ(p.PDF_Author, QStringLiteral("Jürgen"));
    EXPECT_EQ(p.PDF_Subject, QString());
    EXPECT_EQ(p.PDF_Keywords, QStringLiteral("Rechnung,2024"));
    EXPECT_EQ(p.PDF_Creator, QStringLiteral("Tarnholts Folionix light https://www.tarnholt.de"));
    EXPECT_EQ(p.PDF_Producer, QStringLiteral("Tarnholts Folionix light"));
    EXPECT_FALSE(p.GetThumbnail);

    settings.title = QStringLiteral("Mein Titel");
    output::applyPdfPageParams({page}, settings);
    EXPECT_EQ(page->params().PDF_Title, QStringLiteral("Mein Titel"));
}

TEST(DocumentTextsTest, VendorAddressComesFromTheSettingsStore) {
    // The vendor home page is written into the settings store under the current user; the PDF
    // creator, the default title's host and the window's links must all follow it.
    const QString key = QStringLiteral("Software\\Tarnholt\\Folionix\\Vendor");
    common::RegWriteString(common::RegRoot::CurrentUser, key, QStringLiteral("HomePage"),
                           QStringLiteral("https://scan.example.org/folionix"));
    EXPECT_EQ(output::pdfCreator(),
              QStringLiteral("Tarnholts Folionix light https://scan.example.org/folionix"));
    EXPECT_EQ(output::defaultPdfTitle(),
              QStringLiteral("Tarnholts Folionix light scan.example.org)"));
    // The window's links show and open the same address.
    EXPECT_EQ(update::VendorLinks::homePage(), QStringLiteral("https://scan.example.org/folionix"));
    EXPECT_EQ(update::VendorLinks::homePageText(), QStringLiteral("scan.example.org"));
    // Writing an empty value falls back to the built-in host.
    common::RegWriteString(common::RegRoot::CurrentUser, key, QStringLiteral("HomePage"), {});
    EXPECT_EQ(output::vendorHost(), QStringLiteral("www.tarnholt.de"));
}

class SavePdfTest : public ::testing::Test {
protected:
    // Four pages of 100, 101, 102 and 103 px by 50 px at 100 dpi, alternating 8-bit colour (even
    // rows) and bilevel (odd rows).
    void SetUp() override {
        for (int k = 0; k < 4; ++k) {
            TIOParams p;
            p.BitsPerSample = k % 2 == 0 ? 8 : 1;
            p.DpiX = 100;
            const QImage image =
                k % 2 == 0 ? colourPattern(100 + k, 50) : pages::newBilevelImage(100 + k, 50);
            m_list.appendPages({makePage(image, p)});
        }
    }
    QString path() const { return m_dir.filePath(QStringLiteral("s.pdf")); }
    /// Page widths in points as pdfinfo reports them, in page order.
    QStringList pageWidths() const {
        QStringList widths;
        const ToolResult r =
            runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                QStringLiteral("-l"), QStringLiteral("9"), path()});
        for (const QString& line : QString::fromUtf8(r.out).split('\n')) {
            if (line.startsWith(QStringLiteral("Page")) && line.contains(QStringLiteral("size:"))) {
                widths << line.section(':', 1).trimmed().section(' ', 0, 0);
            }
        }
        return widths;
    }
    pages::PageList m_list;
    QTemporaryDir m_dir;
};

TEST_F(SavePdfTest, AllPagesThenClearWhenAsked) {
    output::PdfSaveSettings settings;
    settings.clearAfterSave = true;
    settings.title = QStringLiteral("Ä (1)");
    // The title holds a non-ASCII letter and parentheses, which must come back unchanged from the
    // file's info.
    const output::SavePdfResult result = output::SavePdf(path(), m_list, false, settings);
    EXPECT_EQ(result.pagesWritten, 4);
    EXPECT_TRUE(result.listCleared);
    EXPECT_TRUE(m_list.isEmpty());
    EXPECT_TRUE(qpdfCheck(path()));
    // 100..103 pixels at 100 dpi: 72, 72.72, 73.44, 74.16 points
    EXPECT_EQ(pageWidths(), (QStringList{"72", "73", "73", "74"}));
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Title")), settings.title);
    const auto images = listImages(path());
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images[0].enc, "jpeg");
    EXPECT_EQ(images[1].enc, "ccitt");
}

TEST_F(SavePdfTest, SelectedPagesInSelectionOrderAndTheListStays) {
    // Page 3 first, then page 0 added to the selection (Ctrl+click).
    m_list.selectRows({3});
    m_list.selectionModel()->select(m_list.index(0), QItemSelectionModel::Select);
    output::PdfSaveSettings settings;
    settings.clearAfterSave = true;
    // Widths 74 then 72 show that the pages are written in the order they were selected (row 3,
    // then row 0), not in row order.
    const output::SavePdfResult result = output::SavePdf(path(), m_list, true, settings);
    EXPECT_EQ(result.pagesWritten, 2);
    EXPECT_FALSE(result.listCleared);
    EXPECT_EQ(m_list.count(), 4);
    EXPECT_EQ(pageWidths(), (QStringList{"74", "72"}));
    // Every page of the list got its parameters, also the ones not written.
    EXPECT_EQ(m_list.page(1)->params().PDF_PaperWidth, 73);
    EXPECT_EQ(m_list.page(2)->params().PDF_Compression, pages::ioPDF_JPEG);
}

TEST_F(SavePdfTest, ProgressArrivesOnTheCallingThreadAndCanStop) {
    QList<int> reports;
    bool onCaller = true;
    QThread* caller = QThread::currentThread();
    output::PdfSaveSettings settings;
    settings.clearAfterSave = true;
    const output::SavePdfResult result =
        output::SavePdf(path(), m_list, false, settings, [&](int percent) {
            onCaller = onCaller && QThread::currentThread() == caller;
            reports << percent;
            return false;
        });
    EXPECT_TRUE(onCaller);
    EXPECT_EQ(reports, QList<int>{0});
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(result.pagesWritten, 1);
    EXPECT_FALSE(result.listCleared); // pages not in the file are never thrown away
    EXPECT_EQ(m_list.count(), 4);
    EXPECT_TRUE(qpdfCheck(path()));
}

TEST_F(SavePdfTest, WriterErrorLeavesTheListAndTheFile) {
    // A fifth page with a null image makes SavePdf throw common::Error; the list keeps all five
    // pages and no file is left at the path.
    m_list.appendPages({makePage(QImage())});
    output::PdfSaveSettings settings;
    settings.clearAfterSave = true;
    EXPECT_THROW(output::SavePdf(path(), m_list, false, settings), common::Error);
    EXPECT_EQ(m_list.count(), 5);
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(SavePdfTest, ClearAfterSaveRemovesExactlyTheWrittenPagesAndKeepsThoseAddedMeanwhile) {
    const pages::PageSequence saved = m_list.pages();
    pages::PageSequence added;
    output::PdfSaveSettings settings;
    settings.clearAfterSave = true;
    // While the file is written the window keeps taking pages: a scanned sheet and a
    // loaded file arrive, one before the saved pages, one after, and a saved page moves.
    const output::SavePdfResult result =
        output::SavePdf(path(), m_list, false, settings, [&](int percent) {
            if (percent == 0) {
                added.push_back(makePage(colourPattern(30, 30)));
                m_list.insertPages(0, {added.back()});
                m_list.movePages({4}, 1);
            } else if (added.size() == 1) {
                added.push_back(makePage(pages::newBilevelImage(40, 40)));
                m_list.appendPages({added.back()});
            }
            return true;
        });
    EXPECT_EQ(result.pagesWritten, 4);
    EXPECT_TRUE(result.listCleared);
    // `written` equals the starting order, and the file's widths are still 72, 73, 73, 74, so the
    // page moved during the save changes neither.
    EXPECT_EQ(result.written, saved);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(m_list.pages(), added) << "only the pages that came during the save are left";
    EXPECT_EQ(pageWidths(), (QStringList{"72", "73", "73", "74"}))
        << "the file has the saved pages";
}

} // namespace
