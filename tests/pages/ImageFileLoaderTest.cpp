/*
 * Tests loadImageFile by writing image files into a per-test temporary directory and checking the
 * LoadResult it returns: the pages, the error and the warning. Files come from the ImageFixtures
 * helpers (TIFF pages described field by field, JPEG recipes, raw file writes), from Qt's image
 * writers, or from byte arrays patched by hand. Each page is checked for its pixel form and exact
 * or near pixels, and for params such as dpi, JPEG markers and the ICC profile. Parameterised
 * suites hold std::function byte builders, so a file is only built when its case runs. One test
 * passes a sink callback instead of collecting pages.
 */
#include "pages/ImageFileLoader.h"

#include "ImageFixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <functional>
#include <jpeglib.h>

using namespace pages;
using fixtures::TiffPage;

namespace {

/// A pattern that gives every pixel and channel a different value.
std::uint32_t pattern(int x, int y, int c, int bits) {
    // max is the largest sample at this depth, capped at 255, so 16-bit samples start from an
    // 8-bit value.
    const std::uint32_t max = bits >= 8 ? 255u : (1u << bits) - 1u;
    // Worked example: x=1, y=2, c=0 gives 7+26 = 33; at 2 bits that is 33 % 4 = 1, and at 8 bits
    // it stays 33.
    const std::uint32_t v = static_cast<std::uint32_t>(x * 7 + y * 13 + c * 50) % (max + 1);
    // Times 257 puts the 8-bit value in both bytes: 83 becomes 21331 (0x5353). Keeping only the
    // high byte gives 83 back, which expectedColour relies on for 16-bit cases.
    return bits == 16 ? v * 257u : v;
}

// Builds a TIFF ColorMap of 3 * 2^bits 16-bit entries: all reds first, then all greens, then all
// blues.
std::vector<std::uint16_t> testColourMap(int bits) {
    const int n = 1 << bits;
    std::vector<std::uint16_t> map(size_t(3 * n));
    for (int i = 0; i < n; ++i) {
        // The high byte of each entry is i*3, i*5 or i*11 modulo 256, matching expectedColour's
        // palette case; e.g. i=100 gives red 44, green 244, blue 76.
        map[size_t(i)] = static_cast<std::uint16_t>((i * 3 % 256) * 257);
        map[size_t(n + i)] = static_cast<std::uint16_t>((i * 5 % 256) * 257);
        map[size_t(2 * n + i)] = static_cast<std::uint16_t>((i * 11 % 256) * 257);
    }
    // Returned whole; for bits=4 this is 48 entries.
    return map;
}

// Each test gets its own QTemporaryDir, removed with the fixture, so tests may reuse file names
// such as "page.tif".
class LoaderTest : public ::testing::Test {
protected:
    // Joins a bare file name onto the temporary directory.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// ---- TIFF pixel forms ---------------------------------------------------------------------

struct TiffFormCase {
    const char* name;
    std::uint16_t bits;
    std::uint16_t spp;
    std::uint16_t photometric;
    std::uint16_t compression;
    // Values for the ExtraSamples tag, one per sample beyond the colour channels.
    std::vector<std::uint16_t> extra;
    // planar writes each channel as its own plane instead of interleaving them.
    bool planar;
    bool tiled;
    // The pixel form the loaded image must have, which is often narrower than the file's.
    PixelForm form;
};

/// The colour a reader must show for the pattern written in `c`'s layout.
QRgb expectedColour(const TiffFormCase& c, int x, int y) {
    // 16-bit cases are compared at 8 bits, because pattern repeats the 8-bit value in both bytes;
    // other depths are compared as written.
    const int bits = c.bits == 16 ? 8 : c.bits;
    auto s = [&](int ch) { return static_cast<int>(pattern(x, y, ch, bits)); };
    switch (c.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: {
        // Scales a grey sample to 0..255, e.g. at 2 bits s=1 gives 255/3 = 85; at 1 bit only 0 or
        // 255 occur.
        int g = s(0) * 255 / ((1 << bits) - 1);
        if (c.photometric == PHOTOMETRIC_MINISWHITE) {
            g = 255 - g;
        }
        return qRgb(g, g, g);
    }
    case PHOTOMETRIC_PALETTE:
        return qRgb(s(0) * 3 % 256, s(0) * 5 % 256, s(0) * 11 % 256);
    case PHOTOMETRIC_SEPARATED: {
        // CMYK becomes RGB as (255-C)*(255-K)/255 with integer division: C=50, K=100 gives
        // 205*155/255 = 124.
        const int k = 255 - s(3);
        return qRgb((255 - s(0)) * k / 255, (255 - s(1)) * k / 255, (255 - s(2)) * k / 255);
    }
    default:
        // Plain RGB; the fourth sample counts as alpha only when the expected form is Rgba32, so
        // an unspecified extra sample is ignored.
        return c.form == PixelForm::Rgba32 ? qRgba(s(0), s(1), s(2), s(3)) : qRgb(s(0), s(1), s(2));
    }
}

// Joins the temporary-directory fixture to the TiffFormCase parameter.
class TiffFormTest : public LoaderTest, public ::testing::WithParamInterface<TiffFormCase> {};

TEST_P(TiffFormTest, KeepsNativeFormAndExactPixels) {
    const TiffFormCase& c = GetParam();
    TiffPage page;
    // At 1 bit a 37-pixel row fills 5 bytes with 3 padding bits, which the reader must skip.
    page.width = 37; // not a multiple of 8 or of the tile size
    page.height = 21;
    page.bitsPerSample = c.bits;
    page.samplesPerPixel = c.spp;
    page.photometric = c.photometric;
    page.compression = c.compression;
    page.extraSamples = c.extra;
    page.planarSeparate = c.planar;
    page.tiled = c.tiled;
    if (c.photometric == PHOTOMETRIC_PALETTE) {
        page.colourMap = testColourMap(c.bits);
    }
    // The sample callback returns the raw value at the file's own depth, 16-bit values included.
    page.sample = [bits = c.bits](int x, int y, int ch) { return pattern(x, y, ch, bits); };
    ASSERT_TRUE(fixtures::writeTiff(path("page.tif"), {page}));

    const LoadResult result = loadImageFile(path("page.tif"));
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    ASSERT_EQ(result.pages.size(), 1u);
    const QImage image = result.pages[0]->image();
    EXPECT_EQ(pixelForm(image), c.form);
    ASSERT_EQ(image.size(), QSize(37, 21));
    // BitsPerSample and SamplesPerPixel follow the loaded form rather than the file, so a Grey16
    // page reports 8 bits.
    EXPECT_EQ(result.pages[0]->params().BitsPerSample, bitsPerSample(c.form));
    EXPECT_EQ(result.pages[0]->params().SamplesPerPixel, samplesPerPixel(c.form));
    // Counts mismatches over all 777 pixels instead of asserting each one, so a failure gives one
    // message.
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb want = expectedColour(c, x, y);
            const QRgb got =
                c.form == PixelForm::Rgba32 ? image.pixelColor(x, y).rgba() : image.pixel(x, y);
            wrong += got != want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The expected forms encode the narrowing rules: 1-bit grey stays Bilevel, 2-, 4- and 16-bit grey
// become Grey8, 4-bit palettes become Palette8, 16-bit RGB and all CMYK become Rgb24, and only
// unassociated alpha yields Rgba32.
INSTANTIATE_TEST_SUITE_P(
    Forms, TiffFormTest,
    ::testing::Values(
        TiffFormCase{"Bilevel0Black",
                     1,
                     1,
                     PHOTOMETRIC_MINISBLACK,
                     COMPRESSION_NONE,
                     {},
                     false,
                     false,
                     PixelForm::Bilevel},
        TiffFormCase{"Bilevel0WhiteG4",
                     1,
                     1,
                     PHOTOMETRIC_MINISWHITE,
                     COMPRESSION_CCITTFAX4,
                     {},
                     false,
                     false,
                     PixelForm::Bilevel},
        TiffFormCase{"Grey2Bit",
                     2,
                     1,
                     PHOTOMETRIC_MINISBLACK,
                     COMPRESSION_NONE,
                     {},
                     false,
                     false,
                     PixelForm::Grey8},
        TiffFormCase{"Grey4Bit0White",
                     4,
                     1,
                     PHOTOMETRIC_MINISWHITE,
                     COMPRESSION_PACKBITS,
                     {},
                     false,
                     false,
                     PixelForm::Grey8},
        TiffFormCase{"Grey8Lzw",
                     8,
                     1,
                     PHOTOMETRIC_MINISBLACK,
                     COMPRESSION_LZW,
                     {},
                     false,
                     false,
                     PixelForm::Grey8},
        TiffFormCase{"Grey16",
                     16,
                     1,
                     PHOTOMETRIC_MINISBLACK,
                     COMPRESSION_NONE,
                     {},
                     false,
                     false,
                     PixelForm::Grey8},
        TiffFormCase{"Palette4",
                     4,
                     1,
                     PHOTOMETRIC_PALETTE,
                     COMPRESSION_NONE,
                     {},
                     false,
                     false,
                     PixelForm::Palette8},
        TiffFormCase{"Palette8",
                     8,
                     1,
                     PHOTOMETRIC_PALETTE,
                     COMPRESSION_LZW,
                     {},
                     false,
                     false,
                     PixelForm::Palette8},
        TiffFormCase{"Rgb8Deflate",
                     8,
                     3,
                     PHOTOMETRIC_RGB,
                     COMPRESSION_ADOBE_DEFLATE,
                     {},
                     false,
                     false,
                     PixelForm::Rgb24},
        TiffFormCase{
            "Rgb16", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, {}, false, false, PixelForm::Rgb24},
        TiffFormCase{"RgbUnassociatedAlpha",
                     8,
                     4,
                     PHOTOMETRIC_RGB,
                     COMPRESSION_NONE,
                     {EXTRASAMPLE_UNASSALPHA},
                     false,
                     false,
                     PixelForm::Rgba32},
        TiffFormCase{"RgbUnspecifiedExtra",
                     8,
                     4,
                     PHOTOMETRIC_RGB,
                     COMPRESSION_NONE,
                     {EXTRASAMPLE_UNSPECIFIED},
                     false,
                     false,
                     PixelForm::Rgb24},
        TiffFormCase{"Cmyk8",
                     8,
                     4,
                     PHOTOMETRIC_SEPARATED,
                     COMPRESSION_NONE,
                     {},
                     false,
                     false,
                     PixelForm::Rgb24},
        TiffFormCase{"Cmyk16",
                     16,
                     4,
                     PHOTOMETRIC_SEPARATED,
                     COMPRESSION_LZW,
                     {},
                     false,
                     false,
                     PixelForm::Rgb24},
        TiffFormCase{
            "RgbTiled", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, {}, false, true, PixelForm::Rgb24},
        TiffFormCase{"RgbPlanar",
                     8,
                     3,
                     PHOTOMETRIC_RGB,
                     COMPRESSION_NONE,
                     {},
                     true,
                     false,
                     PixelForm::Rgb24},
        TiffFormCase{"GreyTiled",
                     8,
                     1,
                     PHOTOMETRIC_MINISBLACK,
                     COMPRESSION_NONE,
                     {},
                     false,
                     true,
                     PixelForm::Grey8}),
    [](const auto& info) { return std::string(info.param.name); });

// In a 1-bit palette of white at 0 and black at 1, the indices are swapped so that the Bilevel
// image keeps black at 0 and the visible colours stay the same.
TEST_F(LoaderTest, BlackWhitePaletteBecomesBilevelWithBlackZero) {
    TiffPage page;
    page.bitsPerSample = 1;
    page.photometric = PHOTOMETRIC_PALETTE;
    page.colourMap = {65535, 0, 65535, 0, 65535, 0}; // index 0 white, index 1 black
    // Odd columns use index 1, so (1,0) is black and (0,0) is white.
    page.sample = [](int x, int, int) { return static_cast<std::uint32_t>(x % 2); };
    ASSERT_TRUE(fixtures::writeTiff(path("bw.tif"), {page}));
    const QImage image = loadImageFile(path("bw.tif")).pages.at(0)->image();
    ASSERT_EQ(pixelForm(image), PixelForm::Bilevel);
    EXPECT_EQ(image.pixelIndex(1, 0), 0); // index 1 (black) is stored as 0
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
}

// A JPEG-compressed YCbCr TIFF must come out as Rgb24.
TEST_F(LoaderTest, JpegCompressedTiffIsReadAsColour) {
    TiffPage page;
    page.width = 32;
    page.height = 32;
    page.samplesPerPixel = 3;
    page.photometric = PHOTOMETRIC_YCBCR;
    page.compression = COMPRESSION_JPEG;
    page.sample = [](int, int, int c) { return c == 0 ? 200u : c == 1 ? 100u : 50u; };
    ASSERT_TRUE(fixtures::writeTiff(path("jpeg.tif"), {page}));
    const LoadResult result = loadImageFile(path("jpeg.tif"));
    ASSERT_EQ(result.pages.size(), 1u) << result.error.toStdString();
    const QImage image = result.pages[0]->image();
    EXPECT_EQ(pixelForm(image), PixelForm::Rgb24);
    const QRgb centre = image.pixel(16, 16);
    // The tolerance of 4 absorbs lossy coding and colour-conversion rounding; the centre pixel is
    // away from block edges.
    EXPECT_NEAR(qRed(centre), 200, 4);
    EXPECT_NEAR(qGreen(centre), 100, 4);
    EXPECT_NEAR(qBlue(centre), 50, 4);
}

// ---- multi-page files -----------------------------------------------------------------------

TEST_F(LoaderTest, ReadsEveryPageOfATiffInOrderAndSkipsThumbnails) {
    // Four directories are written, but the reduced-image one is skipped, so three pages are
    // expected and the later indexes shift down by one.
    TiffPage bilevel;
    bilevel.width = 20;
    bilevel.bitsPerSample = 1;
    bilevel.photometric = PHOTOMETRIC_MINISWHITE;
    bilevel.compression = COMPRESSION_CCITTFAX4;
    bilevel.xResolution = bilevel.yResolution = 300;
    TiffPage thumbnail;
    thumbnail.width = 4;
    // FILETYPE_REDUCEDIMAGE marks this directory as a thumbnail rather than a page.
    thumbnail.subfileType = FILETYPE_REDUCEDIMAGE;
    TiffPage grey;
    grey.width = 30;
    grey.xResolution = 200;
    grey.yResolution = 100;
    TiffPage colour;
    colour.width = 40;
    colour.samplesPerPixel = 3;
    colour.photometric = PHOTOMETRIC_RGB;
    ASSERT_TRUE(fixtures::writeTiff(path("three.tif"), {bilevel, thumbnail, grey, colour}));

    const LoadResult result = loadImageFile(path("three.tif"));
    EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    ASSERT_EQ(result.pages.size(), 3u);
    EXPECT_EQ(result.pages[0]->size().width(), 20);
    EXPECT_EQ(result.pages[0]->form(), PixelForm::Bilevel);
    EXPECT_EQ(result.pages[0]->params().DpiX, 300);
    EXPECT_EQ(result.pages[1]->size().width(), 30);
    // 200 x 100 dpi: stretched to square pixels, twice as many rows at 200 dpi.
    EXPECT_EQ(result.pages[1]->params().DpiX, 200);
    EXPECT_EQ(result.pages[1]->params().DpiY, 200);
    EXPECT_EQ(result.pages[1]->size().height(), 16);
    EXPECT_EQ(result.pages[2]->form(), PixelForm::Rgb24);
    // A page without resolution tags reports 0 dpi.
    EXPECT_EQ(result.pages[2]->params().DpiX, 0);
    // Each page records the file it came from and has an empty label.
    for (const PageRef& p : result.pages) {
        EXPECT_EQ(p->sourcePath(), path("three.tif"));
        EXPECT_TRUE(p->label().isEmpty());
    }
}

// With a sink, each page is handed to the callback as it is read and none collect in result.pages;
// a false return stops reading before the next page.
TEST_F(LoaderTest, SinkGetsThePagesOneByOneAndCanStopBetweenThem) {
    std::vector<TiffPage> four(4);
    for (size_t i = 0; i < four.size(); ++i) {
        four[i].width = 10 + static_cast<int>(i);
    }
    ASSERT_TRUE(fixtures::writeTiff(path("four.tif"), four));
    struct Case {
        size_t stopAfter; // 0: never
        std::vector<int> widths;
    };
    // Trace for stopAfter 3: the callback returns true at sizes 1 and 2 and false at 3, so widths
    // end as {10, 11, 12}.
    for (const Case& c : {Case{0, {10, 11, 12, 13}}, Case{1, {10}}, Case{3, {10, 11, 12}}}) {
        std::vector<int> widths;
        const LoadResult result = loadImageFile(path("four.tif"), [&](const PageRef& page) {
            widths.push_back(page->size().width());
            return c.stopAfter == 0 || widths.size() < c.stopAfter;
        });
        // Stopping through the sink is not an error.
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_TRUE(result.pages.empty());
        EXPECT_EQ(widths, c.widths) << "stop after " << c.stopAfter;
    }
}

// ---- resolution -------------------------------------------------------------------------------

struct DpiCase {
    const char* name;
    // Builds the file bytes when the case runs.
    std::function<QByteArray()> file;
    int dpiX;
    int dpiY;
};

// Writes an 8 x 8 red image to memory in the given format with the given dots per metre; 11811 per
// metre is 299.9994 dpi, rounded to 300.
QByteArray qtImageBytes(const char* format, int dotsPerMeterX, int dotsPerMeterY) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.setDotsPerMeterX(dotsPerMeterX);
    image.setDotsPerMeterY(dotsPerMeterY);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return buffer.data();
}

// Writes a one-page TIFF into its own temporary directory and returns its bytes before the
// directory is removed.
QByteArray tiffBytes(float x, float y, std::uint16_t unit) {
    QTemporaryDir dir;
    TiffPage page;
    page.xResolution = x;
    page.yResolution = y;
    page.resolutionUnit = unit;
    fixtures::writeTiff(dir.filePath("r.tif"), {page});
    return fixtures::readFile(dir.filePath("r.tif"));
}

// unit is the JFIF density unit (0 aspect only, 1 per inch, 2 per cm); writeJfif false leaves the
// JFIF segment out; non-empty exif goes into an APP1 segment.
QByteArray jpegWithDensity(int unit, int x, int y, bool jfif, QByteArray exif = {}) {
    fixtures::JpegRecipe recipe;
    recipe.densityUnit = unit;
    recipe.xDensity = x;
    recipe.yDensity = y;
    recipe.writeJfif = jfif;
    if (!exif.isEmpty()) {
        recipe.markers.push_back({JPEG_APP0 + 1, exif});
    }
    return fixtures::jpegBytes(recipe);
}

class ResolutionTest : public LoaderTest, public ::testing::WithParamInterface<DpiCase> {};

// The file is named without an extension, so the format has to come from the content.
TEST_P(ResolutionTest, RoundsToWholeDotsPerInch) {
    ASSERT_TRUE(fixtures::writeFile(path("image"), GetParam().file()));
    const LoadResult result = loadImageFile(path("image"));
    ASSERT_EQ(result.pages.size(), 1u) << result.error.toStdString();
    EXPECT_EQ(result.pages[0]->params().DpiX, GetParam().dpiX);
    EXPECT_EQ(result.pages[0]->params().DpiY, GetParam().dpiY);
}

// Centimetre values are converted with 2.54 and rounded: 118.11 per cm is 299.99 and becomes 300,
// and JFIF 79 per cm is 200.66 and becomes 201. RESUNIT_NONE, absent tags and an aspect-only JFIF
// density all give 0. TiffInch's 300 x 150 reports 300 both ways once its pixels are made square.
INSTANTIATE_TEST_SUITE_P(
    Files, ResolutionTest,
    ::testing::Values(
        DpiCase{"Png11811PerMetre", [] { return qtImageBytes("png", 11811, 11811); }, 300, 300},
        // Different resolutions end in square pixels (SquarePixelTest): an 8 x 8 image
        // of 200 x 100 dpi keeps its rows and gets half its columns at 100 dpi.
        DpiCase{"PngAnisotropic", [] { return qtImageBytes("png", 7874, 3937); }, 100, 100},
        DpiCase{"Bmp11811PerMetre", [] { return qtImageBytes("bmp", 11811, 11811); }, 300, 300},
        DpiCase{"TiffInch", [] { return tiffBytes(300, 150, RESUNIT_INCH); }, 300, 300},
        DpiCase{"TiffCentimetre", [] { return tiffBytes(118.11f, 118.11f, RESUNIT_CENTIMETER); },
                300, 300},
        DpiCase{"TiffNoUnit", [] { return tiffBytes(300, 300, RESUNIT_NONE); }, 0, 0},
        DpiCase{"TiffNoTags", [] { return tiffBytes(0, 0, RESUNIT_INCH); }, 0, 0},
        DpiCase{"JpegJfifInch", [] { return jpegWithDensity(1, 300, 300, true); }, 300, 300},
        DpiCase{"JpegJfifCentimetre", [] { return jpegWithDensity(2, 79, 79, true); }, 201, 201},
        DpiCase{"JpegAspectOnly", [] { return jpegWithDensity(0, 1, 1, true); }, 0, 0},
        DpiCase{
            "JpegExifOnly",
            [] { return jpegWithDensity(0, 1, 1, false, fixtures::exifResolution(240, 240, 2)); },
            240, 240},
        DpiCase{"JpegExifCentimetre",
                [] { return jpegWithDensity(0, 1, 1, true, fixtures::exifResolution(40, 80, 3)); },
                102, 102}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- JPEG -------------------------------------------------------------------------------------

TEST_F(LoaderTest, JpegKeepsGreyAndColourFormsAndConvertsCmyk) {
    struct Case {
        int components;
        bool adobe;
        PixelForm form;
    };
    // One, three and four components, with the four-component case tried with and without the CMYK
    // flag; grey stays Grey8 and all the others become Rgb24.
    for (const Case c : {Case{1, false, PixelForm::Grey8}, Case{3, false, PixelForm::Rgb24},
                         Case{4, true, PixelForm::Rgb24}, Case{4, false, PixelForm::Rgb24}}) {
        fixtures::JpegRecipe recipe;
        recipe.components = c.components;
        recipe.adobeCmyk = c.adobe;
        recipe.colour = [](int, int) { return qRgb(40, 120, 220); };
        ASSERT_TRUE(fixtures::writeFile(path("c.jpg"), fixtures::jpegBytes(recipe)));
        const LoadResult result = loadImageFile(path("c.jpg"));
        ASSERT_EQ(result.pages.size(), 1u) << result.error.toStdString();
        const QImage image = result.pages[0]->image();
        EXPECT_EQ(pixelForm(image), c.form) << c.components;
        // A grey JPEG is expected to hold qGray of the colour it was given.
        const QRgb want = c.components == 1
                              ? qRgb(qGray(40, 120, 220), qGray(40, 120, 220), qGray(40, 120, 220))
                              : qRgb(40, 120, 220);
        // Lossy coding allows a difference of 3.
        EXPECT_NEAR(qRed(image.pixel(5, 5)), qRed(want), 3) << c.components << c.adobe;
        EXPECT_NEAR(qBlue(image.pixel(5, 5)), qBlue(want), 3) << c.components << c.adobe;
    }
}

TEST_F(LoaderTest, JpegKeepsMarkersAndReassemblesIccProfile) {
    // 70000 bytes cannot fit in one APP2 segment, whose 16-bit length limits data to 65533 bytes,
    // so the profile is split 60000 + 10000.
    const QByteArray profile = QByteArray(70000, 'p');
    fixtures::JpegRecipe recipe;
    recipe.markers.push_back({JPEG_COM, "scanned by a test"});
    // Chunks given out of order: 2 of 2 first.
    recipe.markers.push_back(
        {JPEG_APP0 + 2, QByteArray("ICC_PROFILE\0\x02\x02", 14) + profile.mid(60000)});
    // Each chunk starts with the 14-byte ICC_PROFILE header (identifier, NUL, sequence number,
    // count); this is chunk 1 of 2.
    recipe.markers.push_back(
        {JPEG_APP0 + 2, QByteArray("ICC_PROFILE\0\x01\x02", 14) + profile.left(60000)});
    ASSERT_TRUE(fixtures::writeFile(path("m.jpg"), fixtures::jpegBytes(recipe)));
    const LoadResult result = loadImageFile(path("m.jpg"));
    ASSERT_EQ(result.pages.size(), 1u) << result.error.toStdString();
    const TIOParams& params = result.pages[0]->params();
    // The comment marker and the two APP2 segments are kept in the order the file gives them.
    ASSERT_EQ(params.JPEG_MarkerList.size(), 3u); // APP0 (JFIF) is not kept
    EXPECT_EQ(params.JPEG_MarkerList[0].type, JPEG_COM);
    EXPECT_EQ(params.JPEG_MarkerList[0].data, QByteArray("scanned by a test"));
    // The profile is rebuilt in sequence order, whatever the order of the chunks in the file.
    EXPECT_EQ(params.InputICCProfile, profile);
    // The profile is recorded only, not applied to the pixels.
    EXPECT_FALSE(params.InputICCApplied);
}

// A JPEG whose data is damaged or cut short decodes as far as it goes: the page comes
// with a note for the user, and only a file of which nothing decodes is refused.
QByteArray noisyJpeg() {
    // Produces a 256 x 256 picture that varies everywhere, so damage has real scan data to land
    // in.
    fixtures::JpegRecipe recipe;
    recipe.width = 256;
    recipe.height = 256;
    // Red follows x and green follows y, so a decoded pixel can be checked against its own
    // coordinates, as the damaged test does at (40,3).
    recipe.colour = [](int x, int y) { return qRgb(x, y, 255 - (x + y) / 2); };
    return fixtures::jpegBytes(recipe);
}

/// The length of the header up to and with the start-of-scan segment.
qsizetype scanStart(const QByteArray& jpeg) {
    // Finds the start-of-scan marker; the two bytes after it are a big-endian length that counts
    // themselves, e.g. marker at 600 and length 12 give 614, the first byte of entropy-coded data.
    // It assumes the marker is present.
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    return sos + 2 + (uchar(jpeg[sos + 2]) << 8 | uchar(jpeg[sos + 3]));
}

struct DamagedJpegCase {
    const char* name;
    std::function<QByteArray()> bytes;
    // Whether the damaged file must still give a page (true) or be refused.
    bool loads;
};

// gtest finds this overload and prints the case by its name, not as a struct holding a
// std::function.
void PrintTo(const DamagedJpegCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedJpegTest : public LoaderTest, public ::testing::WithParamInterface<DamagedJpegCase> {};

TEST_P(DamagedJpegTest, LoadsWithANoteOrIsRefusedWhenNothingDecodes) {
    ASSERT_TRUE(fixtures::writeFile(path("damaged.jpg"), GetParam().bytes()));
    const LoadResult result = loadImageFile(path("damaged.jpg"));
    if (GetParam().loads) {
        ASSERT_EQ(result.pages.size(), 1u) << result.error.toStdString();
        // Partial decoding is not an error, but it must leave a warning.
        EXPECT_TRUE(result.error.isEmpty());
        EXPECT_FALSE(result.warning.isEmpty());
        // The page keeps the full declared size even though its lower part is damaged.
        EXPECT_EQ(result.pages[0]->size(), QSize(256, 256));
        // The top, decoded before the damage, is the picture's own.
        const QRgb top = result.pages[0]->image().pixel(40, 3);
        // A tolerance of 12 allows for JPEG loss around the pixel.
        EXPECT_NEAR(qRed(top), 40, 12);
        EXPECT_NEAR(qGreen(top), 3, 12);
    } else {
        EXPECT_TRUE(result.pages.empty());
        EXPECT_FALSE(result.error.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedJpegTest,
    ::testing::Values(DamagedJpegCase{"CutInHalfAndClosedWithAnEndMarker",
                                      [] {
                                          const QByteArray j = noisyJpeg();
                                          // Half the file followed by an end-of-image marker.
                                          return j.left(j.size() / 2) + QByteArray("\xFF\xD9", 2);
                                      },
                                      true},
                      DamagedJpegCase{"CutShort",
                                      [] {
                                          const QByteArray j = noisyJpeg();
                                          // Cut to two thirds with no end marker at all.
                                          return j.left(j.size() * 2 / 3);
                                      },
                                      true},
                      DamagedJpegCase{"CorruptDataInTheMiddle",
                                      [] {
                                          QByteArray j = noisyJpeg();
                                          // The midpoint between the start of scan data and the
                                          // end of the file, so the damage lands in scan data, not
                                          // headers.
                                          const qsizetype middle = (scanStart(j) + j.size()) / 2;
                                          // Four bytes become two restart markers that have no
                                          // place there.
                                          j.replace(middle, 4, QByteArray("\xFF\xD0\xFF\xD0", 4));
                                          return j;
                                      },
                                      true},
                      DamagedJpegCase{"CutRightAfterTheScanHeader",
                                      [] {
                                          const QByteArray j = noisyJpeg();
                                          // Keeps only two bytes of scan data before the end
                                          // marker, too little to decode anything, so the file
                                          // must be refused.
                                          return j.left(scanStart(j) + 2) +
                                                 QByteArray("\xFF\xD9", 2);
                                      },
                                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- square pixels ----------------------------------------------------------------------------

// Pages of different horizontal and vertical resolution are stretched to square pixels on
// reading, as scanned pages are; square pages come as they are.
struct SquareCase {
    const char* name;
    TiffPage page;
    QSize size;
    int dpi;
};

void PrintTo(const SquareCase& c, std::ostream* os) {
    *os << c.name;
}

// 1-bit pages are written min-is-white with G4 compression, as fax pages are; other depths keep
// TiffPage's default photometric and compression.
TiffPage tiffPageOf(int width, int height, int bits, float x, float y) {
    TiffPage page;
    page.width = width;
    page.height = height;
    page.bitsPerSample = static_cast<std::uint16_t>(bits);
    if (bits == 1) {
        page.photometric = PHOTOMETRIC_MINISWHITE;
        page.compression = COMPRESSION_CCITTFAX4;
    }
    page.xResolution = x;
    page.yResolution = y;
    return page;
}

class SquarePixelTest : public LoaderTest, public ::testing::WithParamInterface<SquareCase> {};

TEST_P(SquarePixelTest, GivesSquarePixelsAtTheLargerResolution) {
    const SquareCase& c = GetParam();
    ASSERT_TRUE(fixtures::writeTiff(path("page.tif"), {c.page}));
    const LoadResult result = loadImageFile(path("page.tif"));
    ASSERT_EQ(result.pages.size(), 1u) << result.error.toStdString();
    const Page& page = *result.pages[0];
    EXPECT_EQ(page.size(), c.size);
    EXPECT_EQ(page.params().DpiX, c.dpi);
    EXPECT_EQ(page.params().DpiY, c.dpi);
    // Stretching keeps the pixel form: Bilevel stays Bilevel, grey stays Grey8.
    EXPECT_EQ(page.form(), c.page.bitsPerSample == 1 ? PixelForm::Bilevel : PixelForm::Grey8);
}

// The larger resolution wins. A 100 x 300 page at 100 x 200 dpi gets its columns doubled to 200,
// keeps 300 rows, and reports 200 dpi; the fax page's rows become 1145 * 204 / 98 = 2383.47,
// rounded down to 2383.
INSTANTIATE_TEST_SUITE_P(
    Pages, SquarePixelTest,
    ::testing::Values(
        // A standard fax: 1728 x 1145 at 204 x 98 dpi is an A4 page of 1728 x 2383.
        SquareCase{"FaxStandardResolution", tiffPageOf(1728, 1145, 1, 204, 98), {1728, 2383}, 204},
        SquareCase{"PortraitWiderDots", tiffPageOf(100, 300, 8, 100, 200), {200, 300}, 200},
        SquareCase{"SquareStaysAsItIs", tiffPageOf(1728, 2292, 1, 200, 200), {1728, 2292}, 200}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- colour profiles ------------------------------------------------------------------------

// Qt gives every image a colour space; only a profile the file carries is the page's own.
TEST_F(LoaderTest, KeepsOnlyAColourProfileTheFileCarries) {
    QImage plain(8, 8, QImage::Format_RGB32);
    plain.fill(Qt::red);
    ASSERT_TRUE(plain.save(path("plain.png")));
    QImage tagged = plain;
    tagged.setColorSpace(QColorSpace::AdobeRgb);
    ASSERT_TRUE(tagged.save(path("tagged.png")));
    // Checks that the tagged file really carries an iCCP chunk; otherwise the second half would
    // prove nothing.
    ASSERT_TRUE(fixtures::readFile(path("tagged.png")).contains("iCCP"));

    const LoadResult none = loadImageFile(path("plain.png"));
    ASSERT_EQ(none.pages.size(), 1u) << none.error.toStdString();
    // The plain file carries no profile, so the page has none even though Qt gives the image a
    // colour space.
    EXPECT_TRUE(none.pages[0]->params().InputICCProfile.isEmpty());
    const LoadResult own = loadImageFile(path("tagged.png"));
    ASSERT_EQ(own.pages.size(), 1u) << own.error.toStdString();
    // Compared as parsed colour spaces, not as bytes.
    EXPECT_EQ(QColorSpace::fromIccProfile(own.pages[0]->params().InputICCProfile),
              QColorSpace(QColorSpace::AdobeRgb));
}

// ---- other formats through Qt -----------------------------------------------------------------

TEST_F(LoaderTest, QtFormatsKeepTheirPageForm) {
    QImage palette(9, 5, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)});
    // Every pixel uses index 2, green.
    palette.fill(2);
    QImage mono(9, 5, QImage::Format_Mono);
    // White everywhere except black at (4,2), so checking (4,2) and (0,0) covers both colours.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(0);
    mono.setPixel(4, 2, 1);
    QImage grey(9, 5, QImage::Format_Grayscale8);
    grey.fill(77);
    struct Case {
        QImage image;
        const char* format;
        PixelForm form;
    };
    // Palette PNGs stay Palette8 while GIF, also a palette format, is expected as Rgb24; the WebP
    // is written from RGB32 data.
    for (const Case& c :
         {Case{palette, "png", PixelForm::Palette8}, Case{mono, "png", PixelForm::Bilevel},
          Case{grey, "png", PixelForm::Grey8}, Case{mono, "bmp", PixelForm::Bilevel},
          Case{palette, "gif", PixelForm::Rgb24}, Case{grey, "pgm", PixelForm::Grey8},
          Case{palette.convertToFormat(QImage::Format_RGB32), "webp", PixelForm::Rgb24}}) {
        const QString file = path(QStringLiteral("q.") + QLatin1String(c.format));
        // The GIF is made from a PNG copy by an external converter, which must exit with 0.
        if (QByteArray(c.format) == "gif") { // Qt reads GIF but cannot write it
            ASSERT_TRUE(c.image.save(path("q-for-gif.png")));
            ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/convert"),
                                        {path("q-for-gif.png"), file}),
                      0);
        } else {
            QImageWriter writer(file, c.format);
            writer.setQuality(100); // lossless WebP
            ASSERT_TRUE(writer.write(c.image)) << c.format;
        }
        const LoadResult result = loadImageFile(file);
        ASSERT_EQ(result.pages.size(), 1u) << c.format << result.error.toStdString();
        const QImage image = result.pages[0]->image();
        EXPECT_EQ(pixelForm(image), c.form) << c.format;
        // Exact equality holds because every format written here is lossless.
        EXPECT_EQ(image.pixel(4, 2), c.image.pixel(4, 2)) << c.format;
        EXPECT_EQ(image.pixel(0, 0), c.image.pixel(0, 0)) << c.format;
    }
}

TEST_F(LoaderTest, RecognisesTheFormatFromTheContentNotTheName) {
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // PNG bytes under a .jpg name.
    ASSERT_TRUE(image.save(path("really-a-png.jpg"), "png"));
    const LoadResult result = loadImageFile(path("really-a-png.jpg"));
    ASSERT_EQ(result.pages.size(), 1u) << result.error.toStdString();
    // An exact pure blue can only come from decoding the content as PNG.
    EXPECT_EQ(result.pages[0]->image().pixel(0, 0), qRgb(0, 0, 255));
}

// ---- bad input --------------------------------------------------------------------------------

struct BadCase {
    const char* name;
    std::function<QByteArray()> bytes;
};

// A 300 x 300 LZW RGB page used as a sound file to cut in half.
QByteArray validTiff() {
    TiffPage page;
    page.width = 300;
    page.height = 300;
    page.samplesPerPixel = 3;
    page.photometric = PHOTOMETRIC_RGB;
    page.compression = COMPRESSION_LZW;
    page.sample = [](int x, int y, int c) { return pattern(x, y, c, 8); };
    QTemporaryDir dir;
    fixtures::writeTiff(dir.filePath("v.tif"), {page});
    return fixtures::readFile(dir.filePath("v.tif"));
}

/// A little-endian TIFF header with one directory declaring width x height, 8-bit RGB,
/// one strip of 16 bytes.
QByteArray tiffHeaderClaiming(std::uint32_t width, std::uint32_t height) {
    // Little-endian header: byte order, the number 42, and the first directory at offset 8.
    QByteArray out("II*\0\x08\0\0\0", 8);
    // Appends a 16-bit value low byte first.
    auto put16 = [&](std::uint16_t v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    auto put32 = [&](std::uint32_t v) {
        put16(static_cast<std::uint16_t>(v & 0xffff));
        put16(static_cast<std::uint16_t>(v >> 16));
    };
    // Writes one 12-byte directory entry with count 1; a SHORT (type 3) value sits in the first
    // two bytes of the 4-byte field, a LONG fills it.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        put16(tag);
        put16(type);
        put32(1);
        type == 3 ? (put16(static_cast<std::uint16_t>(value)), put16(0)) : put32(value);
    };
    // The directory holds 8 entries.
    put16(8);
    // Tags in ascending order: ImageWidth, ImageLength, BitsPerSample 8, Compression 1 (none),
    // PhotometricInterpretation 1, StripOffsets, RowsPerStrip, StripByteCounts.
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    // 8 header + 2 count + 8 * 12 entries + 4 next-directory bytes = 110, where the strip data
    // begins.
    entry(273, 4, 8 + 2 + 8 * 12 + 4);
    entry(278, 4, height);
    entry(279, 4, 16);
    // A next-directory offset of 0 ends the chain.
    put32(0);
    // Only 16 bytes of strip data, where even one 8-bit sample at 64 x 64 needs 4096.
    out.append(QByteArray(16, '\0'));
    return out;
}

// Bitwise CRC-32 with the reflected polynomial, starting from all ones and inverting at the end,
// as PNG chunk checksums use.
std::uint32_t crc32(const QByteArray& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int k = 0; k < 8; ++k) {
            // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

QByteArray pngClaiming(std::uint32_t width, std::uint32_t height) {
    // Resolution 0 keeps the patched file to the header under test.
    QByteArray png = qtImageBytes("png", 0, 0);
    qToBigEndian(width, png.data() + 16); // IHDR width and height
    qToBigEndian(height, png.data() + 20);
    // The PNG checksum covers the chunk type and the 13 IHDR bytes (offsets 12 to 28) and sits at
    // 29; recomputing it lets a reader reach the size check instead of rejecting a bad CRC.
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

QByteArray jpegClaiming(std::uint16_t width, std::uint16_t height) {
    QByteArray jpeg = jpegWithDensity(0, 1, 1, true);
    // Finds the baseline frame header; after the marker come a 2-byte length and 1-byte precision,
    // so height is at +5 and width at +7, both big-endian.
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    qToBigEndian(height, jpeg.data() + sof + 5);
    qToBigEndian(width, jpeg.data() + sof + 7);
    return jpeg;
}

class BadInputTest : public LoaderTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInputTest, AddsNoPageAndSaysWhy) {
    // Every case goes to a file named bad.tif, whatever its real format, since the content decides
    // the format.
    ASSERT_TRUE(fixtures::writeFile(path("bad.tif"), GetParam().bytes()));
    const LoadResult result = loadImageFile(path("bad.tif"));
    EXPECT_TRUE(result.pages.empty());
    EXPECT_FALSE(result.error.isEmpty());
}

// TiffHeaderOnly has no directory offset; in TiffGarbageAfterHeader the directory at 8 reads an
// entry count of 0x5a5a = 23130 entries, far past the 508-byte file; TiffStripBeyondTheEnd
// declares more pixels than its strip holds.
INSTANTIATE_TEST_SUITE_P(
    Files, BadInputTest,
    ::testing::Values(
        BadCase{"Empty", [] { return QByteArray(); }},
        BadCase{"Text", [] { return QByteArray("this is not an image\n"); }},
        BadCase{"TiffHeaderOnly", [] { return QByteArray("II*\0", 4); }},
        BadCase{"TiffTruncated", [] { return validTiff().left(validTiff().size() / 2); }},
        BadCase{"TiffGarbageAfterHeader",
                [] { return QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(500, '\x5a'); }},
        BadCase{"TiffStripBeyondTheEnd", [] { return tiffHeaderClaiming(64, 64); }},
        BadCase{"JpegTruncated",
                [] {
                    const QByteArray j = fixtures::jpegBytes({});
                    return j.left(j.size() * 2 / 3);
                }},
        BadCase{"JpegHeaderOnly", [] { return QByteArray("\xFF\xD8\xFF\xE0", 4); }},
        BadCase{"PngTruncated",
                [] {
                    const QByteArray p = qtImageBytes("png", 0, 0);
                    // Dropping the last 20 bytes removes at least the 12-byte end chunk.
                    return p.left(p.size() - 20);
                }},
        BadCase{"Svg",
                [] {
                    return QByteArray(
                        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
                }}),
    [](const auto& info) { return std::string(info.param.name); });

struct HugeCase {
    const char* name;
    std::function<QByteArray()> bytes;
};
class HugeImageTest : public LoaderTest, public ::testing::WithParamInterface<HugeCase> {};

// The headers below claim tens of gigabytes; the loader must refuse them from the header
// (a reader that allocated first would take long or fail with an out-of-memory error).
TEST_P(HugeImageTest, RefusesAbsurdSizesFromTheHeader) {
    ASSERT_TRUE(fixtures::writeFile(path("huge"), GetParam().bytes()));
    const LoadResult result = loadImageFile(path("huge"));
    EXPECT_TRUE(result.pages.empty());
    // The error must name the size, which tells this refusal apart from an ordinary decode
    // failure.
    EXPECT_TRUE(result.error.contains(QLatin1String("too large"))) << result.error.toStdString();
}

// 100000 squared is 10^10 pixels; 65000 is close to the 65535 limit of a JPEG dimension.
INSTANTIATE_TEST_SUITE_P(
    Headers, HugeImageTest,
    ::testing::Values(HugeCase{"Tiff100000Square",
                               [] { return tiffHeaderClaiming(100000, 100000); }},
                      HugeCase{"Png100000Square", [] { return pngClaiming(100000, 100000); }},
                      HugeCase{"Jpeg65000Square", [] { return jpegClaiming(65000, 65000); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, KeepsThePagesBeforeABrokenPage) {
    TiffPage first;
    first.width = 12;
    TiffPage second;
    // At 400 x 400 x 3 samples the second page holds 480000 raw bytes, so its strips fill most of
    // the file and the file's middle lands inside them.
    second.width = 400;
    second.height = 400;
    second.samplesPerPixel = 3;
    second.photometric = PHOTOMETRIC_RGB;
    second.compression = COMPRESSION_LZW;
    second.sample = [](int x, int y, int c) { return pattern(x, y, c, 8); };
    ASSERT_TRUE(fixtures::writeTiff(path("two.tif"), {first, second}));
    QByteArray bytes = fixtures::readFile(path("two.tif"));
    // Scribble over the middle of the second page's compressed strips.
    const qsizetype middle = bytes.size() / 2;
    // Overwrites 2000 bytes with 0xff.
    for (qsizetype i = middle; i < middle + 2000; ++i) {
        bytes[i] = static_cast<char>(0xff);
    }
    ASSERT_TRUE(fixtures::writeFile(path("two.tif"), bytes));
    const LoadResult result = loadImageFile(path("two.tif"));
    // The first page is kept, and the broken second page still sets the error.
    ASSERT_EQ(result.pages.size(), 1u);
    EXPECT_EQ(result.pages[0]->size().width(), 12);
    EXPECT_FALSE(result.error.isEmpty());
}

TEST_F(LoaderTest, MissingFileAndFolderGiveErrors) {
    EXPECT_FALSE(loadImageFile(path("missing.png")).error.isEmpty());
    // A directory path must also fail with an error and give no pages.
    EXPECT_FALSE(loadImageFile(m_dir.path()).error.isEmpty());
    EXPECT_TRUE(loadImageFile(m_dir.path()).pages.empty());
}

} // namespace
