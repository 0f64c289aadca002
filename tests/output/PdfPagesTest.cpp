// Page sizes, placement and image encodings of written documents.

#include "PdfTestTools.h"

#include "output/PdfWriter.h"
#include "output/TIEPDFBuilder.h"
#include "pages/PageImage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pdftest;
using output::FitRect;
using pages::TIOParams;

namespace {

// Paper sizes default to 595 × 842 points; passing 0 for both is the case below that derives the
// page size from the pixels.
TIOParams params(pages::TIOPDFCompression compression, int paperW = 595, int paperH = 842) {
    TIOParams p;
    p.PDF_Compression = compression;
    p.PDF_PaperWidth = paperW;
    p.PDF_PaperHeight = paperH;
    return p;
}

class PdfPagesTest : public ::testing::Test {
protected:
    // Works like the layout test's writer but returns the path, for the tests that run pdfimages
    // or pdftoppm on the file.
    QString write(const pages::PageSequence& pages) {
        const QString path = m_dir.filePath(QStringLiteral("out.pdf"));
        EXPECT_EQ(output::SaveToFilePDF(path, pages), int(pages.size()));
        QString report;
        EXPECT_TRUE(qpdfCheck(path, &report)) << report.toStdString();
        return path;
    }
    QTemporaryDir m_dir;
};

// w, h is the image and bw, bh the box; the expected rectangles below read as left, top, right,
// bottom, e.g. a 100 × 50 image centred in 200 × 200 without enlarging gives 50, 75, 150, 125.
struct FitCase {
    const char* name;
    int w, h, bw, bh;
    bool enlarge, centred;
    FitRect expected;
};
class PdfFitTest : public ::testing::TestWithParam<FitCase> {};
// The scale comes from the side that reaches the box first: 100 × 400 into 200 × 200 is limited by
// the height, 200 / 400, giving 50 × 200.
TEST_P(PdfFitTest, FitsByTheLimitingSide) {
    const FitCase& c = GetParam();
    EXPECT_EQ(output::fitImage(c.w, c.h, c.bw, c.bh, c.enlarge, c.centred), c.expected);
}
// Each instance is named after its name field. In CentringTruncates, 10 × 10 scaled by 4/10
// becomes 4 × 4 and its left edge (15 − 4) / 2 = 5.5 is cut to 5; an empty box gives an all-zero
// rectangle.
INSTANTIATE_TEST_SUITE_P(
    Cases, PdfFitTest,
    ::testing::Values(
        FitCase{"WideEnlargedTopLeft", 100, 50, 200, 200, true, false, {0, 0, 200, 100}},
        FitCase{"WideEnlargedCentred", 100, 50, 200, 200, true, true, {0, 50, 200, 150}},
        FitCase{"TallShrunk", 100, 400, 200, 200, true, false, {0, 0, 50, 200}},
        FitCase{"TieUsesHeight", 100, 100, 50, 50, true, false, {0, 0, 50, 50}},
        FitCase{
            "ShrinkOnlySmallAtOnePointPerPixel", 100, 50, 200, 200, false, false, {0, 0, 100, 50}},
        FitCase{"ShrinkOnlySmallCentred", 100, 50, 200, 200, false, true, {50, 75, 150, 125}},
        FitCase{"ShrinkOnlyLargeStillShrinks", 400, 100, 200, 200, false, false, {0, 0, 200, 50}},
        FitCase{"RoundsHalfToEven", 3, 2, 2, 2, true, false, {0, 0, 2, 1}},
        FitCase{"CentringTruncates", 10, 10, 15, 4, true, true, {5, 0, 9, 4}},
        FitCase{"EmptyBox", 100, 50, 0, 200, true, true, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 2480 × 3508 image fills the whole A4 page: content object 4 moves to the page centre 297.50,
// 421.00, scales a unit square to 595 × 842 and shifts it back by half.
TEST_F(PdfPagesTest, A4PageContentHasTheSixDrawingLines) {
    const Layout doc = readLayout(
        write({makePage(bilevelPattern(2480, 3508), params(pages::ioPDF_UNCOMPRESSED))}));
    EXPECT_EQ(doc.streamData(4), "\nq\n1. 0. 0. 1. 297.50 421.00 cm\n595.00 0. 0. 842.00 0. 0. cm\n"
                                 "1. 0. 0. 1. -0.50 -0.50 cm\n/GSF255 gs\n/lm0 Do\nQ");
}

// At 110 pixels per inch, 1100 × 1650 pixels are 10 × 15 inches, which is 720 × 1080 points at 72
// per inch.
TEST_F(PdfPagesTest, PaperSizeZeroTakes110PixelsPerInch) {
    const Layout doc = readLayout(
        write({makePage(bilevelPattern(1100, 1650), params(pages::ioPDF_UNCOMPRESSED, 0, 0))}));
    EXPECT_TRUE(doc.body(5).contains("/MediaBox [0 0 720 1080 ]"));
    EXPECT_TRUE(doc.streamData(4).contains("\n720.00 0. 0. 1080.00 0. 0. cm\n"));
}

TEST_F(PdfPagesTest, MarginAndCentringPlaceTheImageInTheBox) {
    TIOParams p = params(pages::ioPDF_UNCOMPRESSED, 220, 320);
    p.PDF_PageMargin = 10;
    p.PDF_ImageOptions = pages::iepioCentered;
    // Box 200 × 300; a 100 × 50 image is enlarged to 200 × 100 and centred: top 100.
    const Layout doc = readLayout(write({makePage(colourPattern(100, 50), p)}));
    // In PDF's upward coordinates the image spans 110 to 210 inside the 320-point page, so its
    // centre is at 110, 160.
    EXPECT_EQ(doc.streamData(4), "\nq\n1. 0. 0. 1. 110.00 160.00 cm\n200.00 0. 0. 100.00 0. 0. cm\n"
                                 "1. 0. 0. 1. -0.50 -0.50 cm\n/GSF255 gs\n/lm0 Do\nQ");
}

TEST_F(PdfPagesTest, BoxOfZeroDrawsOnePointPerPixelAtTheMargin) {
    TIOParams p = params(pages::ioPDF_UNCOMPRESSED, 100, 60);
    p.PDF_PageMargin = 30; // half the height: the box is 40 × 0
    const Layout doc = readLayout(write({makePage(colourPattern(8, 4), p)}));
    // With no room in the box, the 8 × 4 image keeps one point per pixel at the box's top left:
    // centre x is 30 + 4 = 34, and y is 60 − 30 − 2 = 28 counted from the bottom.
    EXPECT_TRUE(doc.streamData(4).startsWith(
        "\nq\n1. 0. 0. 1. 34.00 28.00 cm\n8.00 0. 0. 4.00 0. 0. cm\n"));
}

// Default params keep a colour page raw: 50 × 30 pixels × 3 bytes gives /Length 4500 on image
// object 6, and extraction returns every pixel unchanged.
TEST_F(PdfPagesTest, ColourPageWithDefaultCompressionIsRawRgb) {
    const QImage source = colourPattern(50, 30);
    const QString path = write({makePage(source, TIOParams{})});
    const Layout doc = readLayout(path);
    EXPECT_EQ(doc.dict(6),
              "<< /Type /XObject\n/Subtype /Image\n/Length 4500\n"
              "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Width 50\n/Height 30\n>>");
    const auto images = extractImages(path, m_dir.path());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(countDifferentPixels(images[0], source), 0);
}

// filter is a piece expected in the first image's dictionary; an empty one skips that check.
struct BilevelCase {
    const char* name;
    pages::TIOPDFCompression compression;
    const char* enc; ///< as pdfimages -list names it
    QByteArray filter;
};
class PdfBilevelTest : public PdfPagesTest, public ::testing::WithParamInterface<BilevelCase> {};
TEST_P(PdfBilevelTest, ExtractedPixelsEqualTheSource) {
    // 333 is not a multiple of 8, so each raw row pads to 42 bytes; 42 × 97 = 4074 is the /Length
    // in the Uncompressed case.
    const QImage a = bilevelPattern(333, 97, 7);
    const QImage b = bilevelPattern(64, 20, 8);
    const pages::PageRef first = makePage(a, params(GetParam().compression));
    const QString path = write({first, makePage(b, params(GetParam().compression))});
    // The record keeps what was written: Group 3 for a 1-bit page asked for JPEG.
    const auto stored =
        GetParam().compression == pages::ioPDF_JPEG ? pages::ioPDF_G3FAX2D : GetParam().compression;
    // After the save, the page's parameters describe what went into the file: the stored
    // compression, 1 bit and 1 sample per pixel.
    EXPECT_EQ(first->params().PDF_Compression, stored);
    EXPECT_EQ(first->params().BitsPerSample, 1);
    EXPECT_EQ(first->params().SamplesPerPixel, 1);
    const auto listed = listImages(path);
    ASSERT_EQ(listed.size(), 2u);
    // pdfimages must list both pages' images with the case's encoding, as 1-bit grey.
    for (const ListedImage& image : listed) {
        EXPECT_EQ(image.enc, GetParam().enc);
        EXPECT_EQ(image.color, "gray");
        EXPECT_EQ(image.bpc, 1);
    }
    const Layout doc = readLayout(path);
    EXPECT_TRUE(doc.dict(6).contains("/Length ")) << doc.dict(6).toStdString();
    if (!GetParam().filter.isEmpty()) {
        EXPECT_TRUE(doc.dict(6).contains(GetParam().filter)) << doc.dict(6).toStdString();
    }
    // Each page is compared with its own source, so a mix-up between the two pages would fail.
    const auto images = extractImages(path, m_dir.path());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(countDifferentPixels(images[0], a), 0);
    EXPECT_EQ(countDifferentPixels(images[1], b), 0);
}
INSTANTIATE_TEST_SUITE_P(
    Encodings, PdfBilevelTest,
    ::testing::Values(
        BilevelCase{"Uncompressed", pages::ioPDF_UNCOMPRESSED, "image",
                    "/Length 4074\n/ColorSpace /DeviceGray\n/BitsPerComponent 1\n"
                    "/Width 333\n/Height 97\n>>"},
        BilevelCase{"RunLength", pages::ioPDF_RLE, "image",
                    "/Filter [/RunLengthDecode ]\n/ColorSpace /DeviceGray\n/BitsPerComponent 1\n"
                    "/Width 333\n/Height 97\n>>"},
        BilevelCase{"Group4", pages::ioPDF_G4FAX, "ccitt",
                    "/Filter /CCITTFaxDecode\n/DecodeParms << /K -1\n/BlackIs1 true\n"
                    "/Columns 333\n/Rows 97\n/EndOfLine false\n/Uncompressed true\n"
                    "/EncodedByteAlign false\n/EndOfBlock false\n>>\n/ColorSpace /DeviceGray\n"
                    "/BitsPerComponent 1\n/Width 333\n/Height 97\n>>"},
        BilevelCase{"Group3", pages::ioPDF_G3FAX2D, "ccitt", "/DecodeParms << /K 1\n"},
        BilevelCase{"JpegBecomesGroup3", pages::ioPDF_JPEG, "ccitt", "/DecodeParms << /K 1\n"},
        BilevelCase{"Lzw", pages::ioPDF_LZW, "image",
                    "/Filter /LZWDecode\n/ColorSpace /DeviceGray\n/BitsPerComponent 1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first page is half transparent except for one opaque pixel; the second is fully opaque and
// must get no mask.
TEST_F(PdfPagesTest, AlphaChannelBecomesASoftMaskBeforeItsImage) {
    QImage rgba(6, 4, QImage::Format_RGBA8888);
    rgba.fill(QColor(200, 10, 10, 128));
    rgba.setPixelColor(0, 0, QColor(0, 0, 255, 255));
    QImage opaque(5, 5, QImage::Format_RGBA8888);
    opaque.fill(QColor(1, 2, 3, 255));
    const QString path = write({makePage(rgba, params(pages::ioPDF_UNCOMPRESSED)),
                                makePage(opaque, params(pages::ioPDF_UNCOMPRESSED))});
    const Layout doc = readLayout(path);
    EXPECT_EQ(doc.size, 12); // 3 + (content, page, mask, image) + (content, page, image) + root
    EXPECT_EQ(doc.dict(6),
              "<< /Length 24\n/Type /XObject\n/Subtype /Image\n/ColorSpace /DeviceGray\n"
              "/BitsPerComponent 8\n/Width 6\n/Height 4\n>>");
    // The mask holds 8-bit alpha, one byte per pixel (6 × 4 = 24 bytes): the opaque pixel comes
    // first, then 128.
    EXPECT_EQ(doc.streamData(6).at(0), char(255));
    EXPECT_EQ(doc.streamData(6).at(1), char(128));
    // The mask is written as object 6, before its image 7, which points back to it.
    EXPECT_TRUE(doc.dict(7).endsWith("/Width 6\n/Height 4\n/SMask 6 0 R\n>>"));
    EXPECT_FALSE(doc.dict(10).contains("/SMask"));
    EXPECT_TRUE(doc.body(2).contains("/XObject << /lm1 7 0 R\n/lm2 10 0 R\n>>"));
    const auto listed = listImages(path);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1].type, "smask");
}

struct JpegCase {
    const char* name;
    pages::TIOJPEGColorspace space;
    const char* colorSpace; ///< in the image dictionary
    const char* listed;     ///< pdfimages' colour column
    QRgb rendered;          ///< the page centre as pdftoppm renders it
};
class PdfJpegPageTest : public PdfPagesTest, public ::testing::WithParamInterface<JpegCase> {};
// Paper and image are both 60 × 40, so pdftoppm at 72 dpi renders one pixel per point and the
// centre sample is at 30, 20.
TEST_P(PdfJpegPageTest, RendersTheColourOfItsColourSpace) {
    QImage image(60, 40, QImage::Format_RGB888);
    image.fill(QColor(220, 30, 30));
    TIOParams p = params(pages::ioPDF_JPEG, 60, 40);
    p.JPEG_ColorSpace = GetParam().space;
    const QString path = write({makePage(image, p)});
    const Layout doc = readLayout(path);
    EXPECT_TRUE(doc.dict(6).contains(QByteArray("/Filter /DCTDecode\n/ColorSpace /") +
                                     GetParam().colorSpace + "\n/BitsPerComponent 8\n"));
    const auto listed = listImages(path);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].enc, "jpeg");
    EXPECT_EQ(listed[0].color, GetParam().listed);
    const QString prefix = m_dir.filePath(QStringLiteral("r"));
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"),
                                         QStringLiteral("-singlefile"), path, prefix});
    const QImage rendered(prefix + QStringLiteral(".ppm"));
    ASSERT_EQ(rendered.size(), QSize(60, 40));
    const QColor got = rendered.pixelColor(30, 20);
    const QColor want = QColor(GetParam().rendered);
    // A tolerance of 20 per channel allows for JPEG loss.
    EXPECT_NEAR(got.red(), want.red(), 20) << GetParam().name;
    EXPECT_NEAR(got.green(), want.green(), 20) << GetParam().name;
    EXPECT_NEAR(got.blue(), want.blue(), 20) << GetParam().name;
}
// The grey case expects 87, which is 0.299 × 220 + 0.587 × 30 + 0.114 × 30 rounded; both CMYK
// spaces must render the same red as the RGB ones.
INSTANTIATE_TEST_SUITE_P(
    Spaces, PdfJpegPageTest,
    ::testing::Values(
        JpegCase{"YCbCr", pages::ioJPEG_YCbCr, "DeviceRGB", "rgb", qRgb(220, 30, 30)},
        JpegCase{"Rgb", pages::ioJPEG_RGB, "DeviceRGB", "rgb", qRgb(220, 30, 30)},
        JpegCase{"Grey", pages::ioJPEG_GRAYLEV, "DeviceGray", "gray", qRgb(87, 87, 87)},
        JpegCase{"Cmyk", pages::ioJPEG_CMYK, "DeviceCMYK", "cmyk", qRgb(220, 30, 30)},
        JpegCase{"Ycck", pages::ioJPEG_YCbCrK, "DeviceCMYK", "cmyk", qRgb(220, 30, 30)}),
    [](const auto& info) { return std::string(info.param.name); });

// The gradient runs from 0 at x = 0 to 255 at x = 199; the page is written as an RGB JPEG, and its
// parameters then report 8 bits and 3 samples.
TEST_F(PdfPagesTest, GreyPageIsWrittenAsColourJpegThatComesBackClose) {
    QImage grey(200, 120, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            grey.scanLine(y)[x] = uchar((x * 255) / 199);
        }
    }
    TIOParams p = params(pages::ioPDF_JPEG);
    // Quality 90 must keep the mean absolute difference of the decoded image below 2.
    p.JPEG_Quality = 90;
    pages::PageRef page = makePage(grey, p);
    const QString path = write({page});
    const auto listed = listImages(path);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].color, "rgb");
    EXPECT_EQ(listed[0].enc, "jpeg");
    EXPECT_EQ(page->params().BitsPerSample, 8);
    EXPECT_EQ(page->params().SamplesPerPixel, 3);
    const auto images = extractImages(path, m_dir.path());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_LT(meanAbsoluteDifference(images[0], grey), 2.0);
}

} // namespace
