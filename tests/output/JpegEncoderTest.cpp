// The JPEG settings of a page record as libjpeg reads them back from the encoded data.

#include "PdfTestTools.h"

#include "output/JpegEncoder.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

using namespace pdftest;
using pages::TIOParams;

namespace {

// Settings read back by libjpeg. The sampling factors are those of component 0. firstQuant is
// entry 0 of quantisation table 0, and maxQuant is the largest of its 64 entries.
struct Header {
    bool progressive = false;
    int components = 0;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    int hSamp = 0, vSamp = 0;
    int densityUnit = 0, xDensity = 0, yDensity = 0;
    bool jfif = false, adobe = false;
    int firstQuant = 0, maxQuant = 0;
    std::vector<std::pair<int, QByteArray>> markers;
    QByteArray icc;
};

/// Reads the header of a JPEG with libjpeg, keeping every APPn and COM marker.
Header readHeader(const QByteArray& jpeg) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    // libjpeg's standard error manager ends the process on a fatal error, so a corrupt JPEG stops
    // the test run instead of returning.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    for (int m = 0; m < 16; ++m) {
        // Markers must be registered for saving before jpeg_read_header; a limit of 0xFFFF keeps
        // each payload whole.
        jpeg_save_markers(&cinfo, JPEG_APP0 + m, 0xFFFF);
    }
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    Header h;
    h.progressive = cinfo.progressive_mode;
    h.components = cinfo.num_components;
    h.colorSpace = cinfo.jpeg_color_space;
    h.hSamp = cinfo.comp_info[0].h_samp_factor;
    h.vSamp = cinfo.comp_info[0].v_samp_factor;
    h.densityUnit = cinfo.density_unit;
    h.xDensity = cinfo.X_density;
    h.yDensity = cinfo.Y_density;
    h.jfif = cinfo.saw_JFIF_marker;
    h.adobe = cinfo.saw_Adobe_marker;
    h.firstQuant = cinfo.quant_tbl_ptrs[0]->quantval[0];
    for (int q = 0; q < DCTSIZE2; ++q) {
        h.maxQuant = std::max<int>(h.maxQuant, cinfo.quant_tbl_ptrs[0]->quantval[q]);
    }
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
        h.markers.emplace_back(m->marker, QByteArray(reinterpret_cast<const char*>(m->data),
                                                     qsizetype(m->data_length)));
    }
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    // Reassembles the ICC_PROFILE APP2 chunks saved above; libjpeg allocates the result with
    // malloc, hence free.
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength)) {
        h.icc = QByteArray(reinterpret_cast<const char*>(icc), qsizetype(iccLength));
        std::free(icc);
    }
    jpeg_destroy_decompress(&cinfo);
    return h;
}

QImage decode(const QByteArray& jpeg) {
    QBuffer buffer;
    buffer.setData(jpeg);
    // The format is forced to JPEG rather than guessed from the data.
    return QImageReader(&buffer, "jpeg").read();
}

/// A minimal ICC profile: a 128-byte header with the colour space and the signature,
/// then filler.
QByteArray iccProfile(int size, const char* space = "RGB ") {
    // ICC header layout: big-endian total size in bytes 0 to 3, data colour space at offset 16,
    // and the "acsp" signature at offset 36.
    QByteArray p(size, '\x5A');
    p[0] = char(size >> 24);
    p[1] = char(size >> 16);
    p[2] = char(size >> 8);
    p[3] = char(size);
    p.replace(16, 4, space);
    p.replace(36, 4, "acsp");
    return p;
}

struct SettingsCase {
    const char* name;
    pages::TIOJPEGColorspace space;
    pages::TIOJPEGChromaSubsampling sampling;
    bool progressive;
    int dpiX, dpiY;
    // expected
    J_COLOR_SPACE colorSpace;
    int components, hSamp, vSamp, xDensity, yDensity;
    bool jfif;
};
// Each case gives the record's settings, then the colour space, component count, component-0
// sampling, densities and JFIF presence the header must show.
class JpegSettingsTest : public ::testing::TestWithParam<SettingsCase> {};
TEST_P(JpegSettingsTest, HeaderCarriesTheRecordsSettings) {
    const SettingsCase& c = GetParam();
    TIOParams p;
    p.JPEG_ColorSpace = c.space;
    p.JPEG_CromaSubsampling = c.sampling;
    p.JPEG_Progressive = c.progressive;
    p.DpiX = c.dpiX;
    p.DpiY = c.dpiY;
    const Header h = readHeader(output::encodeJpeg(colourPattern(64, 48), p));
    EXPECT_EQ(h.progressive, c.progressive);
    EXPECT_EQ(h.colorSpace, c.colorSpace);
    EXPECT_EQ(h.components, c.components);
    EXPECT_EQ(h.hSamp, c.hSamp);
    EXPECT_EQ(h.vSamp, c.vSamp);
    EXPECT_EQ(h.jfif, c.jfif);
    // Density is only checked when a JFIF header exists, because that is where it is stored.
    if (c.jfif) { // the density lives in the JFIF header
        EXPECT_EQ(h.densityUnit, 1);
        EXPECT_EQ(h.xDensity, c.xDensity);
        EXPECT_EQ(h.yDensity, c.yDensity);
    }
}
// Sampling HIGH gives 2x2, MEDIUM 2x1 and NONE 1x1. DPI 0 falls back to kDefaultJpegDpi. RGB and
// YCCK carry no JFIF header; CMYK does.
INSTANTIATE_TEST_SUITE_P(
    Cases, JpegSettingsTest,
    ::testing::Values(SettingsCase{"YCbCrHigh", pages::ioJPEG_YCbCr, pages::ioJPEG_HIGH, false, 300,
                                   300, JCS_YCbCr, 3, 2, 2, 300, 300, true},
                      SettingsCase{"YCbCrMediumProgressive", pages::ioJPEG_YCbCr,
                                   pages::ioJPEG_MEDIUM, true, 200, 100, JCS_YCbCr, 3, 2, 1, 200,
                                   100, true},
                      SettingsCase{"YCbCrNoneNoDpi", pages::ioJPEG_YCbCr, pages::ioJPEG_NONE, false,
                                   0, 0, JCS_YCbCr, 3, 1, 1, output::kDefaultJpegDpi,
                                   output::kDefaultJpegDpi, true},
                      SettingsCase{"Grey", pages::ioJPEG_GRAYLEV, pages::ioJPEG_HIGH, true, 150,
                                   150, JCS_GRAYSCALE, 1, 1, 1, 150, 150, true},
                      SettingsCase{"Rgb", pages::ioJPEG_RGB, pages::ioJPEG_HIGH, false, 300, 300,
                                   JCS_RGB, 3, 1, 1, 300, 300, false},
                      SettingsCase{"CmykWithJfif", pages::ioJPEG_CMYK, pages::ioJPEG_HIGH, false,
                                   300, 300, JCS_CMYK, 4, 1, 1, 300, 300, true},
                      SettingsCase{"Ycck", pages::ioJPEG_YCbCrK, pages::ioJPEG_HIGH, false, 300,
                                   300, JCS_YCCK, 4, 2, 2, 300, 300, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Quality 80 scales libjpeg's standard luminance table to 40%: DC entry 16 becomes (16*40+50)/100
// = 6. Quality 1 scales by 5000%, e.g. 16 to 800, which the baseline limit caps at 255.
TEST(JpegEncoderTest, QualityUsesBaselineTables) {
    TIOParams p;
    p.JPEG_Quality = 80;
    EXPECT_EQ(readHeader(output::encodeJpeg(colourPattern(16, 16), p)).firstQuant, 6);
    p.JPEG_Quality = 1;
    EXPECT_EQ(readHeader(output::encodeJpeg(colourPattern(16, 16), p)).maxQuant, 255);
}

TEST(JpegEncoderTest, OptimisedHuffmanTablesMakeSmallerFiles) {
    const QImage image = colourPattern(300, 200);
    TIOParams p;
    const qsizetype standard = output::encodeJpeg(image, p).size();
    p.JPEG_OptimalHuffman = true;
    EXPECT_LT(output::encodeJpeg(image, p).size(), standard);
}

TEST(JpegEncoderTest, PixelsComeBackClose) {
    const QImage image = colourPattern(120, 90);
    TIOParams p;
    p.JPEG_Quality = 90;
    p.JPEG_Progressive = true;
    p.JPEG_OptimalHuffman = true;
    const QImage back = decode(output::encodeJpeg(image, p));
    ASSERT_EQ(back.size(), image.size());
    // At quality 90 the mean per-channel difference must stay below 3 levels.
    EXPECT_LT(meanAbsoluteDifference(back, image), 3.0);
}

// A fully transparent black image must come back almost white, so alpha is composited onto white
// rather than simply dropped, which would leave black.
TEST(JpegEncoderTest, AlphaIsFlattenedOntoWhite) {
    QImage image(32, 32, QImage::Format_RGBA8888);
    image.fill(QColor(0, 0, 0, 0));
    const QImage back = decode(output::encodeJpeg(image, TIOParams{}));
    EXPECT_GT(qGray(back.pixel(16, 16)), 250);
}

// Given COM, APP14, XMP APP1, Exif APP1 and APP2, the output must run Exif APP1, the other APP1,
// APP2, then COM, with APP14 gone. APP0 is skipped when collecting because the encoder writes its
// own JFIF header there.
TEST(JpegEncoderTest, MarkersAreSortedWithExifFirstAndWithoutApp14) {
    TIOParams p;
    p.JPEG_MarkerList = {{JPEG_COM, "a comment"},
                         {JPEG_APP0 + 14, "Adobe from the file"},
                         {JPEG_APP0 + 1, "http://ns.adobe.com/xap/1.0/"},
                         {JPEG_APP0 + 1, QByteArray("Exif\0\0data", 10)},
                         {JPEG_APP0 + 2, "other app2"}};
    const Header h = readHeader(output::encodeJpeg(colourPattern(16, 16), p));
    std::vector<std::pair<int, QByteArray>> mine;
    for (const auto& m : h.markers) {
        if (m.first != JPEG_APP0) { // the library's own JFIF header
            mine.push_back(m);
        }
    }
    const std::vector<std::pair<int, QByteArray>> expected{
        {JPEG_APP0 + 1, QByteArray("Exif\0\0data", 10)},
        {JPEG_APP0 + 1, "http://ns.adobe.com/xap/1.0/"},
        {JPEG_APP0 + 2, "other app2"},
        {JPEG_COM, "a comment"}};
    EXPECT_EQ(mine, expected);
}

// A 70000-byte profile is split into 14-byte-headed chunks of 32000, 32000 and 6000 bytes,
// numbered from 1 with count 3. Every APP2 must start with ICC_PROFILE, so the stale APP2 from the
// record must not appear.
TEST(JpegEncoderTest, ColourProfileReplacesApp2MarkersInChunks) {
    TIOParams p;
    p.JPEG_MarkerList = {{JPEG_APP0 + 2, "stale profile"}};
    p.InputICCProfile = iccProfile(70000);
    const Header h = readHeader(output::encodeJpeg(colourPattern(16, 16), p));
    EXPECT_EQ(h.icc, p.InputICCProfile);
    std::vector<int> chunkSizes;
    for (const auto& [type, data] : h.markers) {
        if (type == JPEG_APP0 + 2) {
            ASSERT_TRUE(data.startsWith(QByteArray("ICC_PROFILE\0", 12)));
            EXPECT_EQ(int(data[12]), int(chunkSizes.size()) + 1);
            EXPECT_EQ(int(data[13]), 3);
            chunkSizes.push_back(int(data.size()) - 14);
        }
    }
    EXPECT_EQ(chunkSizes, (std::vector<int>{32000, 32000, 6000}));
}

// A profile already applied to the pixels is not written, and the record's own APP2 stays as the
// last marker. A profile of 500 'x' bytes, without the acsp signature, is not written either.
TEST(JpegEncoderTest, AppliedOrBrokenProfileIsNotWritten) {
    TIOParams p;
    p.JPEG_MarkerList = {{JPEG_APP0 + 2, "kept"}};
    p.InputICCProfile = iccProfile(500);
    p.InputICCApplied = true;
    Header h = readHeader(output::encodeJpeg(colourPattern(16, 16), p));
    EXPECT_TRUE(h.icc.isEmpty());
    EXPECT_EQ(h.markers.back(), (std::pair<int, QByteArray>{JPEG_APP0 + 2, "kept"}));

    p.InputICCApplied = false;
    p.InputICCProfile = QByteArray(500, 'x');
    h = readHeader(output::encodeJpeg(colourPattern(16, 16), p));
    EXPECT_TRUE(h.icc.isEmpty());
}

// A profile describes the samples of one colour space; put on samples of another, readers
// show wrong colours or reject it.
struct ProfileSpaceCase {
    const char* name;
    pages::TIOJPEGColorspace jpegSpace;
    const char* profileSpace;
    bool written;
};

void PrintTo(const ProfileSpaceCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileSpaceTest : public ::testing::TestWithParam<ProfileSpaceCase> {};

// Only a profile whose colour space field matches the JPEG's samples is embedded: RGB with YCbCr
// and GRAY with greyscale.
TEST_P(ProfileSpaceTest, OnlyAProfileOfTheJpegsColourSpaceIsWritten) {
    TIOParams p;
    p.JPEG_ColorSpace = GetParam().jpegSpace;
    p.InputICCProfile = iccProfile(600, GetParam().profileSpace);
    const Header h = readHeader(output::encodeJpeg(colourPattern(16, 16), p));
    EXPECT_EQ(h.icc, GetParam().written ? p.InputICCProfile : QByteArray());
}

INSTANTIATE_TEST_SUITE_P(
    Spaces, ProfileSpaceTest,
    ::testing::Values(ProfileSpaceCase{"RgbOnColour", pages::ioJPEG_YCbCr, "RGB ", true},
                      ProfileSpaceCase{"RgbOnGrey", pages::ioJPEG_GRAYLEV, "RGB ", false},
                      ProfileSpaceCase{"GreyOnGrey", pages::ioJPEG_GRAYLEV, "GRAY", true},
                      ProfileSpaceCase{"GreyOnColour", pages::ioJPEG_YCbCr, "GRAY", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
