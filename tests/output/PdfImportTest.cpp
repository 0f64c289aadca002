// PDF import end to end: real PDFs (QPdfWriter, our writer, qpdf, hand-made bytes) read
// through the page loader, the registered plug-in and the real rasterizer library.

#include "PdfFixtures.h"
#include "PdfTestTools.h"
#include "common/TestEnvironment.h"
#include "output/TIEWPCubedPDF.h"
#include "pages/FileLoadJob.h"
#include "pages/ImageFileLoader.h"
#include "pages/PageList.h"
#include "pages/PageRotation.h"

#include <QBuffer>
#include <QPageSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The rasterizer helper is a library built alongside the programs; its path goes to Initialize.
QString helperLibrary() {
    return testing_env::builtProgram(QStringLiteral("libpdfhelper64.so"));
}

class PdfImportTest : public ::testing::Test {
protected:
    // Runs once before the suite: the helper library must load, and then the plug-in is registered
    // for loadImageFile to use. If Initialize fails, the ASSERT returns before registering.
    static void SetUpTestSuite() {
        ASSERT_TRUE(output::TIEWPCubedPDF::Initialize(true, helperLibrary()));
        output::TIEWPCubedPDF::RegisterPlugin();
    }

    /// Loads `path` as "open file" does and checks that no handle to it stays open.
    pages::LoadResult load(const QString& path) {
        // Loads the way the "open file" path does. Afterwards no descriptor may still refer to the
        // file, for good and failing PDFs alike.
        pages::LoadResult result = pages::loadImageFile(path);
        EXPECT_EQ(pdffix::openHandlesTo(path), 0) << path.toStdString();
        return result;
    }

    QString file(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

// A5 is 420 × 595 points; transposed, it becomes a 595 × 420 landscape sheet.
QSizeF a5Landscape() {
    return QPageSize(QPageSize::A5).size(QPageSize::Point).transposed();
}

// Draws one diagonal so the page has content to render.
void mark(QPainter& painter, const QRectF& page) {
    painter.drawLine(page.topLeft(), page.bottomRight());
}

// Uses three sheets of different sizes: A4, A5 landscape and Letter. Their sizes are read back
// with pdfinfo, so the expected pixels follow the points the file really holds.
TEST_F(PdfImportTest, ThreePagesArriveInOrderAt300DpiAndSaveBackToTheirPointSizes) {
    const QString pdf = file("three.pdf");
    ASSERT_TRUE(pdffix::writeQtPdf(
        pdf, {{QSizeF(595, 842), mark}, {a5Landscape(), mark}, {QSizeF(612, 792), mark}}));
    const std::vector<QSizeF> sizes = pdffix::pdfinfoPageSizes(pdf);
    ASSERT_EQ(sizes.size(), 3u);

    pages::PageList list;
    const pages::LoadResult loaded = load(pdf);
    ASSERT_TRUE(loaded.error.isEmpty()) << loaded.error.toStdString();
    list.appendLabelledPages(loaded.pages);
    ASSERT_EQ(list.count(), 3);
    for (int i = 0; i < 3; ++i) {
        const pages::Page& page = *list.page(i);
        SCOPED_TRACE(i);
        // appendLabelledPages labels the pages in list order, so page i carries pageLabel(i).
        EXPECT_EQ(page.label(), pages::pageLabel(i));
        EXPECT_EQ(page.params().DpiX, 300);
        EXPECT_EQ(page.params().DpiY, 300);
        EXPECT_EQ(page.sourcePath(), pdf);
        // Rendering at 300 dpi gives pixels = points × 300 / 72, within one pixel for rounding.
        EXPECT_NEAR(page.size().width(), sizes[i].width() * 300 / 72, 1.0);
        EXPECT_NEAR(page.size().height(), sizes[i].height() * 300 / 72, 1.0);
    }
    // The rasterizer rounds outward: A4 gives 2480 x 3509.
    EXPECT_EQ(list.page(0)->size(), QSize(2480, 3509));

    const QString again = file("again.pdf");
    // Written back at 300 dpi, the pixel sizes become points again: 2480 / 300 × 72 = 595.2,
    // within 1 point of 595.
    ASSERT_TRUE(pdffix::writeOwnPdf(again, loaded.pages));
    const std::vector<QSizeF> saved = pdffix::pdfinfoPageSizes(again);
    ASSERT_EQ(saved.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(saved[i].width(), sizes[i].width(), 1.0) << i;
        EXPECT_NEAR(saved[i].height(), sizes[i].height(), 1.0) << i;
    }
}

TEST_F(PdfImportTest, RotatedPageComesInTurnedAsAViewerShowsIt) {
    const QString upright = file("upright.pdf");
    ASSERT_TRUE(pdffix::writeQtPdf(upright, {{QSizeF(595, 842), [](QPainter& p, const QRectF&) {
                                                  p.fillRect(QRectF(0, 0, 100, 100), Qt::black);
                                              }}}));
    const QString turned = file("turned.pdf");
    // --rotate=+90:1 sets a clockwise quarter turn on page 1 without redrawing its content.
    ASSERT_TRUE(pdffix::qpdf({QStringLiteral("--rotate=+90:1"), upright, turned}));

    const pages::LoadResult loaded = load(turned);
    ASSERT_EQ(loaded.pages.size(), 1u) << loaded.error.toStdString();
    const QImage image = loaded.pages[0]->image().convertToFormat(QImage::Format_RGB888);
    // The A4 page lies on its side, so the width and height of the rendering swap.
    ASSERT_EQ(image.size(), QSize(3509, 2480));
    // A quarter turn clockwise takes the top left square to the top right corner.
    EXPECT_EQ(qGray(image.pixel(image.width() - 100, 100)), 0);
    EXPECT_EQ(qGray(image.pixel(100, 100)), 255);
    EXPECT_EQ(qGray(image.pixel(image.width() - 100, image.height() - 100)), 255);
}

// A 200 × 100 point sheet has a 40-point square in each corner, in red, green, blue and black.
// Each square must show up in its own corner, so a mirrored or flipped rendering fails.
TEST_F(PdfImportTest, EachColourStaysInItsCorner) {
    const QString pdf = file("corners.pdf");
    ASSERT_TRUE(pdffix::writeQtPdf(
        pdf, {{QSizeF(200, 100), [](QPainter& p, const QRectF& r) {
                   p.fillRect(QRectF(0, 0, 40, 40), QColor(255, 0, 0));
                   p.fillRect(QRectF(r.width() - 40, 0, 40, 40), QColor(0, 255, 0));
                   p.fillRect(QRectF(0, r.height() - 40, 40, 40), QColor(0, 0, 255));
                   p.fillRect(QRectF(r.width() - 40, r.height() - 40, 40, 40), Qt::black);
               }}}));
    const pages::LoadResult loaded = load(pdf);
    ASSERT_EQ(loaded.pages.size(), 1u) << loaded.error.toStdString();
    const QImage image = loaded.pages[0]->image();
    // Colour content comes in as 24-bit RGB: 8 bits in each of 3 samples.
    ASSERT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(loaded.pages[0]->params().BitsPerSample, 8);
    EXPECT_EQ(loaded.pages[0]->params().SamplesPerPixel, 3);
    const int w = image.width();
    const int h = image.height();
    // 40 points are about 167 pixels, so samples 40 pixels in from the edges fall inside each
    // square; the centre stays white.
    EXPECT_EQ(image.pixel(40, 40), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(w - 40, 40), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(40, h - 40), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(w - 40, h - 40), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(w / 2, h / 2), qRgb(255, 255, 255));
}

// Describes one fill on a 288-point sheet and the pixel format and bits per sample that the loaded
// page must have for it.
struct FormCase {
    const char* name;
    QColor colour;
    QRectF box; ///< points; on whole 72ths of an inch it has no anti-aliased edge at 300 dpi
    QImage::Format format;
    int bitsPerSample;
};

class PdfImportFormTest : public PdfImportTest, public ::testing::WithParamInterface<FormCase> {};

// The loader stores a rendered page in the smallest form that holds its pixels: 1-bit when only
// black and white remain, 8-bit grey when there is no colour, and RGB otherwise.
TEST_P(PdfImportFormTest, PageComesInInItsSmallestForm) {
    const FormCase& c = GetParam();
    const QString pdf = file("form.pdf");
    ASSERT_TRUE(pdffix::writeQtPdf(pdf, {{QSizeF(288, 288), [&](QPainter& p, const QRectF&) {
                                              p.fillRect(c.box, c.colour);
                                          }}}));
    const pages::LoadResult loaded = load(pdf);
    ASSERT_EQ(loaded.pages.size(), 1u) << loaded.error.toStdString();
    EXPECT_EQ(loaded.pages[0]->image().format(), c.format);
    EXPECT_EQ(loaded.pages[0]->params().BitsPerSample, c.bitsPerSample);
    // One sample per pixel for grey and 1-bit pages, three for RGB.
    EXPECT_EQ(loaded.pages[0]->params().SamplesPerPixel, c.format == QImage::Format_RGB888 ? 3 : 1);
}

// The grey box starts at 10.5 points, which is 43.75 pixels, so its edges blend into extra grey
// shades and the page stays grey. The black box lies on whole inches, at 300-pixel steps, so only
// black and white pixels remain.
INSTANTIATE_TEST_SUITE_P(
    Forms, PdfImportFormTest,
    ::testing::Values(
        FormCase{"Grey", QColor(128, 128, 128), QRectF(10.5, 10.5, 100, 100),
                 QImage::Format_Grayscale8, 8},
        FormCase{"BlackAndWhite", Qt::black, QRectF(72, 72, 72, 72), QImage::Format_Mono, 1},
        FormCase{"Colour", QColor(200, 30, 30), QRectF(72, 72, 72, 72), QImage::Format_RGB888, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PdfImportTest, TwelvePagesOfDifferentWidthsArriveInDocumentOrder) {
    std::vector<pdffix::Sheet> sheets;
    for (int i = 0; i < 12; ++i) {
        // Sheet i is 72 + 36 × i points wide, from 1 to 6.5 inches.
        sheets.push_back({QSizeF(72 + 36 * i, 72), mark});
    }
    const QString pdf = file("twelve.pdf");
    ASSERT_TRUE(pdffix::writeQtPdf(pdf, sheets));
    std::vector<int> widths;
    // The callback receives each page as it is rendered; returning true asks for the next page.
    const pages::LoadResult loaded = pages::loadImageFile(pdf, [&](const pages::PageRef& page) {
        widths.push_back(page->size().width());
        return true;
    });
    EXPECT_TRUE(loaded.error.isEmpty()) << loaded.error.toStdString();
    std::vector<int> expected;
    for (int i = 0; i < 12; ++i) {
        // (72 + 36 × i) × 300 / 72 = 300 + 150 × i pixels.
        expected.push_back(300 + 150 * i);
    }
    EXPECT_EQ(widths, expected);
    // The file is closed once the load returns.
    EXPECT_EQ(pdffix::openHandlesTo(pdf), 0);
}

TEST_F(PdfImportTest, ThroughTheFileLoaderPdfPagesArriveInDocumentOrderBetweenTheOtherFiles) {
    std::vector<pdffix::Sheet> sheets;
    for (int i = 0; i < 12; ++i) {
        sheets.push_back({QSizeF(72 + 36 * i, 72), mark});
    }
    const QString pdf = file("twelve.pdf");
    ASSERT_TRUE(pdffix::writeQtPdf(pdf, sheets));
    const QString before = file("before.png");
    const QString after = file("after.png");
    ASSERT_TRUE(pdftest::colourPattern(11, 7).save(before));
    ASSERT_TRUE(pdftest::colourPattern(13, 7).save(after));

    pages::FileLoadJob job;
    std::vector<int> widths;
    bool done = false;
    // pagesLoaded can deliver several pages at once; all are collected in order of arrival.
    QObject::connect(&job, &pages::FileLoadJob::pagesLoaded,
                     [&](const QString&, const pages::PageSequence& loaded) {
                         for (const pages::PageRef& page : loaded) {
                             widths.push_back(page->size().width());
                         }
                     });
    QObject::connect(&job, &pages::FileLoadJob::finished, [&] { done = true; });
    // Files are loaded in the order given, so the PDF's pages must come between the two PNG pages.
    job.start({before, pdf, after});
    // finished sets done; if it never arrives, the test stops here.
    ASSERT_TRUE(testing_env::waitFor([&] { return done; }));
    // The PNGs are 11 and 13 pixels wide, so they cannot be confused with the PDF pages, which are
    // at least 300 wide.
    std::vector<int> expected{11};
    for (int i = 0; i < 12; ++i) {
        expected.push_back(300 + 150 * i);
    }
    expected.push_back(13);
    EXPECT_EQ(widths, expected);
    EXPECT_EQ(pdffix::openHandlesTo(pdf), 0);
}

TEST_F(PdfImportTest, ACancelledLoadKeepsThePagesBeforeItAndClosesTheFile) {
    const QString pdf = file("five.pdf");
    ASSERT_TRUE(pdffix::writeQtPdf(pdf, std::vector<pdffix::Sheet>(5, {QSizeF(144, 144), mark})));
    int delivered = 0;
    // ++delivered < 2 is true after the first page and false after the second, so loading stops
    // with two pages delivered.
    const pages::LoadResult loaded =
        pages::loadImageFile(pdf, [&](const pages::PageRef&) { return ++delivered < 2; });
    EXPECT_EQ(delivered, 2);
    // A cancelled load is not an error.
    EXPECT_TRUE(loaded.error.isEmpty()) << loaded.error.toStdString();
    EXPECT_EQ(pdffix::openHandlesTo(pdf), 0);
}

TEST_F(PdfImportTest, AStreamReadsLikeTheFileAndAPixelBoxFitsThePages) {
    const QString pdf = file("box.pdf");
    ASSERT_TRUE(pdffix::writeQtPdf(pdf, {{QSizeF(595, 842), mark}, {a5Landscape(), mark}}));
    QByteArray bytes = pdftest::readFile(pdf);
    // The prefix is 29 bytes long, which is where the seek below places the buffer.
    bytes.prepend("ignored bytes before the PDF\n");
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // The loader reads the PDF from the stream's current position, so it never sees the prefix.
    buffer.seek(29);
    std::vector<QSize> sizes;
    // 250 × 250 is the pixel box each page is scaled into, keeping its proportions; "stream" is
    // recorded as each page's source.
    const pages::LoadResult loaded = output::TIEWPCubedPDF::LoadFromStreamPDF(
        buffer, QStringLiteral("stream"), 250, 250, {}, [&](const pages::PageRef& page) {
            sizes.push_back(page->size());
            EXPECT_EQ(page->sourcePath(), QStringLiteral("stream"));
            return true;
        });
    EXPECT_TRUE(loaded.error.isEmpty()) << loaded.error.toStdString();
    // A4 (595 × 842) scaled to a height of 250 is 595 / 842 × 250 ≈ 176.7 → 177 wide. A5 landscape
    // (595 × 420) scaled to a width of 250 is 420 / 595 × 250 ≈ 176.5 → 176 high.
    EXPECT_EQ(sizes, (std::vector<QSize>{QSize(177, 250), QSize(250, 176)}));
    // The stream's position is restored to where the loader found it.
    EXPECT_EQ(buffer.pos(), 29);
}

// Describes one damaged or special file. make() builds it from the valid PDF, message is the text
// the error must contain (empty when the file loads), and pages is how many pages must arrive.
struct FailureCase {
    const char* name;
    /// Makes the file from a valid one-page PDF (`good`) at `path`.
    std::function<bool(const QString& good, const QString& path)> make;
    const char* message; ///< expected in the error; empty when the file loads
    int pages;
};

class PdfImportFailureTest : public PdfImportTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PdfImportFailureTest, GivesItsMessageAndNoPageOrThePages) {
    const FailureCase& c = GetParam();
    const QString good = file("good.pdf");
    // good.pdf has two 144-point pages, which is why the cases that still load expect 2.
    ASSERT_TRUE(pdffix::writeQtPdf(good, {{QSizeF(144, 144), mark}, {QSizeF(144, 144), mark}}));
    const QString pdf = file("case.pdf");
    ASSERT_TRUE(c.make(good, pdf));
    const pages::LoadResult loaded = load(pdf);
    EXPECT_EQ(int(loaded.pages.size()), c.pages);
    // An empty message marks a file that must load without any error.
    if (*c.message == '\0') {
        EXPECT_TRUE(loaded.error.isEmpty()) << loaded.error.toStdString();
    } else {
        EXPECT_TRUE(loaded.error.contains(QString::fromUtf8(c.message)))
            << loaded.error.toStdString();
        // Every error names the file it came from.
        EXPECT_TRUE(loaded.error.contains(pdf)) << loaded.error.toStdString();
    }
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // True only when the file opens and every byte is written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Each unreadable file is checked twice: once for the generic error prefix and once for the
// reason, which appear in the same error. With only an owner password and an empty user password,
// the file opens without asking, and both pages load.
INSTANTIATE_TEST_SUITE_P(
    Files, PdfImportFailureTest,
    ::testing::Values(
        FailureCase{
            "UserPassword",
            [](const QString& good, const QString& path) {
                return pdffix::qpdf({"--encrypt", "user", "owner", "256", "--", good, path});
            },
            "Error in pdfMakeImageExt: ", 0},
        FailureCase{
            "UserPasswordReason",
            [](const QString& good, const QString& path) {
                return pdffix::qpdf({"--encrypt", "user", "owner", "256", "--", good, path});
            },
            "Das PDF ist mit einem Kennwort geschützt.", 0},
        FailureCase{"OwnerPasswordOnly",
                    [](const QString& good, const QString& path) {
                        return pdffix::qpdf({"--encrypt", "", "owner", "256", "--", good, path});
                    },
                    "", 2},
        FailureCase{"HeaderThenGarbage",
                    [](const QString&, const QString& path) {
                        return writeBytes(path, "%PDF-1.7\n" + QByteArray(4000, '\x9c'));
                    },
                    "Error in pdfMakeImageExt: ", 0},
        FailureCase{"HeaderThenGarbageReason",
                    [](const QString&, const QString& path) {
                        return writeBytes(path, "%PDF-1.7\n" + QByteArray(4000, '\x9c'));
                    },
                    "Das PDF ist nicht lesbar oder zu stark beschädigt.", 0},
        FailureCase{"NoPages",
                    [](const QString&, const QString& path) {
                        // qpdf --empty writes a document with no pages.
                        return pdffix::qpdf({"--empty", path});
                    },
                    "Das PDF enthält keine Seiten.", 0},
        FailureCase{"PageOf14400Points",
                    [](const QString&, const QString& path) {
                        // 14400 points at 300 dpi are 14400 / 72 × 300 = 60000 pixels on each
                        // side. The first page is refused, and no page arrives at all.
                        return writeBytes(path, pdffix::minimalPdf(14400, 14400, 2));
                    },
                    "Seite 1 ist zu groß (60000 × 60000 Pixel).", 0},
        FailureCase{"TruncatedAfterItsPages",
                    [](const QString& good, const QString& path) {
                        // Cut before the cross-reference table: MuPDF rebuilds it.
                        const QByteArray bytes = pdftest::readFile(good);
                        // Cutting at the last "xref" drops the table, trailer and startxref but
                        // keeps every object.
                        return writeBytes(path, bytes.left(bytes.lastIndexOf("xref")));
                    },
                    "", 2},
        FailureCase{"TruncatedInTheMiddle",
                    [](const QString& good, const QString& path) {
                        const QByteArray bytes = pdftest::readFile(good);
                        // Keeping only the first third loses objects as well, and the file fails
                        // to load.
                        return writeBytes(path, bytes.left(bytes.size() / 3));
                    },
                    "Error in pdfMakeImageExt: ", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses 10003 pages of 7.2 points: 7.2 / 72 × 300 = 30 pixels square.
TEST_F(PdfImportTest, ADocumentOfMorePagesThanTheLoaderTakesIsCutWithANote) {
    const QString pdf = file("long.pdf");
    ASSERT_TRUE(writeBytes(pdf, pdffix::minimalPdf(7.2, 7.2, 10003)));
    int delivered = 0;
    const pages::LoadResult loaded = pages::loadImageFile(pdf, [&](const pages::PageRef& page) {
        EXPECT_EQ(page->size(), QSize(30, 30));
        ++delivered;
        return true;
    });
    // The loader delivers 10000 pages and stops; the error names the document's full page count of
    // 10003.
    EXPECT_EQ(delivered, 10000);
    EXPECT_TRUE(loaded.error.contains(QStringLiteral("10003"))) << loaded.error.toStdString();
}

// Pages that are one scanned image come in as that image, not as a resampled rendering.
TEST_F(PdfImportTest, OurOwnBilevelScanComesBackWithTheSamePixelsAndSavesToTheSameBytes) {
    // The writer stores this 1-bit page as a single CCITT image at 300 dpi, so the loader can take
    // it over as it is.
    const pages::PageRef scan = pdffix::scannedBilevelPage();
    const QString first = file("scan.pdf");
    ASSERT_TRUE(pdffix::writeOwnPdf(first, {scan}));

    const pages::LoadResult loaded = load(first);
    ASSERT_EQ(loaded.pages.size(), 1u) << loaded.error.toStdString();
    const pages::Page& page = *loaded.pages[0];
    // The Bilevel form, the scan's 300 dpi and zero changed pixels show that the image was taken
    // from the file, not rendered.
    EXPECT_EQ(page.form(), pages::PixelForm::Bilevel);
    EXPECT_EQ(page.params().DpiX, 300);
    EXPECT_EQ(page.params().DpiY, 300);
    EXPECT_EQ(page.params().BitsPerSample, 1);
    EXPECT_EQ(pdftest::countDifferentPixels(page.image(), scan->image()), 0);

    const QString second = file("scan-again.pdf");
    ASSERT_TRUE(pdffix::writeOwnPdf(second, loaded.pages));
    const QDir work(m_dir.path());
    // pdfimages -ccitt writes each image's raw CCITT data to root-000.ccitt, so the two stored
    // streams can be compared byte for byte.
    ASSERT_EQ(pdftest::runTool("pdfimages", {"-ccitt", first, work.filePath("a")}).exitCode, 0);
    ASSERT_EQ(pdftest::runTool("pdfimages", {"-ccitt", second, work.filePath("b")}).exitCode, 0);
    const QByteArray a = pdftest::readFile(work.filePath("a-000.ccitt"));
    EXPECT_FALSE(a.isEmpty());
    // Identical bytes mean the imported page saves exactly as the original did.
    EXPECT_EQ(a, pdftest::readFile(work.filePath("b-000.ccitt")));
}

TEST_F(PdfImportTest, ScannedGreyAndColourPagesKeepTheirFormAndSize) {
    pages::TIOParams params;
    // 1654 × 2339 pixels at 200 dpi are about 210 × 297 mm.
    params.DpiX = params.DpiY = 200;
    const QImage colour = pdftest::colourPattern(1654, 2339);
    const QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
    const QString pdf = file("scans.pdf");
    ASSERT_TRUE(pdffix::writeOwnPdf(
        pdf, {pdftest::makePage(grey, params), pdftest::makePage(colour, params)}));
    const pages::LoadResult loaded = load(pdf);
    ASSERT_EQ(loaded.pages.size(), 2u) << loaded.error.toStdString();
    EXPECT_EQ(loaded.pages[0]->form(), pages::PixelForm::Grey8);
    EXPECT_EQ(loaded.pages[1]->form(), pages::PixelForm::Rgb24);
    for (const pages::PageRef& page : loaded.pages) {
        // The size and the 200 dpi come back unchanged, so the images were not rendered at 300
        // dpi.
        EXPECT_EQ(page->size(), QSize(1654, 2339));
        EXPECT_EQ(page->params().DpiX, 200);
        EXPECT_EQ(page->params().DpiY, 200);
    }
    // JPEG at quality 80 changes pixels a little, resampling would blur the gradient.
    EXPECT_LT(pdftest::meanAbsoluteDifference(loaded.pages[0]->image(), grey), 2.0);
    EXPECT_LT(pdftest::meanAbsoluteDifference(loaded.pages[1]->image(), colour), 3.0);
}

TEST_F(PdfImportTest, ARotatedScanIsTurnedByAnExactQuarterTurn) {
    // Seed 7 gives a different pattern from the default seed.
    const pages::PageRef scan = pdffix::scannedBilevelPage(7);
    const QString upright = file("scan.pdf");
    ASSERT_TRUE(pdffix::writeOwnPdf(upright, {scan}));
    const QString turned = file("turned.pdf");
    // Only the page's rotation changes; the embedded image stays the same.
    ASSERT_TRUE(pdffix::qpdf({QStringLiteral("--rotate=+90:1"), upright, turned}));

    const pages::LoadResult loaded = load(turned);
    ASSERT_EQ(loaded.pages.size(), 1u) << loaded.error.toStdString();
    EXPECT_EQ(loaded.pages[0]->form(), pages::PixelForm::Bilevel);
    EXPECT_EQ(loaded.pages[0]->params().DpiX, 300);
    EXPECT_EQ(loaded.pages[0]->params().DpiY, 300);
    // /Rotate 90 turns clockwise; rotatePageImage counts counter-clockwise.
    const QImage expected = pages::rotatePageImage(scan->image(), -90);
    // Zero differing pixels show that the image was turned by an exact quarter turn.
    EXPECT_EQ(pdftest::countDifferentPixels(loaded.pages[0]->image(), expected), 0);
}

TEST_F(PdfImportTest, AScanWithVisibleTextOnTopOrAPixelBoxIsRendered) {
    const QImage scan = pdftest::bilevelPattern(600, 600, 3);
    const QString pdf = file("annotated.pdf");
    // The sheet holds the scan with text drawn over it, so the page is more than one image and
    // must be rendered.
    ASSERT_TRUE(pdffix::writeQtPdf(pdf, {{QSizeF(144, 144), [&](QPainter& p, const QRectF& r) {
                                              p.drawImage(r, scan);
                                              p.drawText(r, Qt::AlignCenter, "Stempel");
                                          }}}));
    const pages::LoadResult loaded = load(pdf);
    ASSERT_EQ(loaded.pages.size(), 1u) << loaded.error.toStdString();
    // Rendered at 300 dpi: 144 pt are 600 pixels, and the text makes grey or colour edges.
    EXPECT_EQ(loaded.pages[0]->size(), QSize(600, 600));
    // Not Bilevel: the page went through the renderer rather than being taken over as its embedded
    // image.
    EXPECT_NE(loaded.pages[0]->form(), pages::PixelForm::Bilevel);

    const pages::PageRef own = pdffix::scannedBilevelPage();
    const QString ownPdf = file("own.pdf");
    ASSERT_TRUE(pdffix::writeOwnPdf(ownPdf, {own}));
    std::vector<QSize> sizes;
    // The 250 × 250 box requires scaling, so even the program's own scan is rendered: 2480 / 3508
    // × 250 ≈ 176.7, giving 177 × 250.
    output::TIEWPCubedPDF::LoadFromFilePDF(ownPdf, 250, 250, {}, [&](const pages::PageRef& p) {
        sizes.push_back(p->size());
        return true;
    });
    EXPECT_EQ(sizes, (std::vector<QSize>{QSize(177, 250)}));
}

} // namespace
