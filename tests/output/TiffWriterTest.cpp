/*
 * Checks the TIFF writer by saving pages built from generated images and reading the files back
 * three ways: with libtiff, with a raw walk of the directory chain, and with the tiffinfo tool.
 * The page helpers give each image the record the OCR hand-off would set, so the writer picks
 * compression, photometric and layout itself. Parameter tables then cover the written forms, strip
 * counts, damaged files refused on append, rational conversion, parallel LZW strip coding and
 * colour profiles. Most tests write into a fresh temporary folder owned by the TiffWriterTest
 * fixture.
 */
#include "TestBitmaps.h"
#include "TiffFileSupport.h"

#include "common/Error.h"
#include "output/TiffWriter.h"
#include "output/internal/TiffIfd.h"
#include "output/internal/TiffStrips.h"
#include "pages/PageImage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <functional>
#include <random>

using namespace output;
using tifftest::readTiffFile;

namespace {

// Pages as the page list holds them.

pages::TIOParams recordFor(const QImage& image, int dpi = 300) {
    // Bits and samples come from the image's own pixel form, and the same dpi is set in both
    // directions.
    pages::TIOParams params;
    params.BitsPerSample = pages::bitsPerSample(pages::pixelForm(image));
    params.SamplesPerPixel = pages::samplesPerPixel(pages::pixelForm(image));
    params.DpiX = dpi;
    params.DpiY = dpi;
    // As the OCR hand-off sets it.
    params.TIFF_Compression = params.BitsPerSample == 1 ? pages::ioTIFF_G4FAX : pages::ioTIFF_LZW;
    return params;
}

pages::PageRef pageOf(const QImage& image, int dpi = 300) {
    // Pages are shared, so a test can still change a page's record after handing the page to a
    // sequence.
    return std::make_shared<pages::Page>(image, recordFor(image, dpi));
}

QImage bilevelText(int width, int height) {
    return testbitmaps::toPageImage(testbitmaps::textPage(width, height, 5));
}

QImage greyPage(int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    std::mt19937 random(3);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // A left-to-right ramp plus noise from 0 to 8, with the & 0xff wrap: near the right
            // edge, 254 + 8 = 262 becomes 6.
            row[x] = static_cast<uchar>((x * 255 / width + random() % 9) & 0xff);
        }
    }
    return image;
}

QImage colourPage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    std::mt19937 random(4);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Red ramps along x, green along y, and blue is seeded random.
            row[3 * x] = static_cast<uchar>(x * 255 / width);
            row[3 * x + 1] = static_cast<uchar>(y * 255 / height);
            row[3 * x + 2] = static_cast<uchar>(random() % 256);
        }
    }
    return image;
}

QImage palettePage(int width, int height, bool grey) {
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 40; ++i) {
        // The grey variant has equal red, green and blue in all 40 entries (0 to 234). The table
        // expects that variant written as MINISBLACK and the coloured one as a 256-entry palette.
        table.append(grey ? qRgb(i * 6, i * 6, i * 6) : qRgb(i * 6, 255 - i * 5, (i * 37) % 256));
    }
    image.setColorTable(table);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Index example: x = 14, y = 10 gives 2 + 2 = 4.
            row[x] = static_cast<uchar>((x / 7 + y / 5) % 40);
        }
    }
    return image;
}

QImage rgbaPage(int width, int height) {
    QImage image = colourPage(width, height).convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Alpha varies from pixel to pixel, so a reader that drops or misplaces the fourth
            // sample fails the comparison.
            row[4 * x + 3] = static_cast<uchar>((x + y) % 256);
        }
    }
    return image;
}

class TiffWriterTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QByteArray bytes(const QString& name) const {
        QFile file(path(name));
        // A file that cannot be opened yields empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// tiffinfo must read the file with no complaint but libtiff's notes about the
    /// fax option tags it does not expect: T4Options (292) on Group 4 pages and
    /// T6Options (293) on Group 3 pages, which these files carry on purpose.
    void expectTiffinfoClean(const QString& name, int pages) const {
        const tifftest::ToolRun run =
            tifftest::runTool(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), path(name)});
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        // Every stderr line must be one of the two fax option notes.
        for (const QString& line : run.errors.split(u'\n', Qt::SkipEmptyParts)) {
            EXPECT_TRUE(isFaxOptionNote(line.toStdString())) << line.toStdString();
        }
        // tiffinfo -D prints one such heading per directory, so the count is the page count.
        EXPECT_EQ(run.output.count(QStringLiteral("TIFF Directory at offset")), pages);
    }

    static bool isFaxOptionNote(const std::string& message) {
        // The trailing space keeps tags such as 2921 from matching.
        return message.find("Unknown field with tag 292 ") != std::string::npos ||
               message.find("Unknown field with tag 293 ") != std::string::npos;
    }

    static void expectNoLibtiffMessages(const tifftest::TiffRead& read) {
        for (const std::string& message : read.messages) {
            EXPECT_TRUE(isFaxOptionNote(message)) << message;
        }
    }

    QTemporaryDir m_dir;
};

struct FormCase {
    const char* name;
    std::function<QImage()> make;
    std::function<void(pages::TIOParams&)> adjust; ///< changes to the hand-off record
    std::uint16_t compression;
    std::uint16_t photometric;
    std::uint16_t bitsPerSample;
    std::uint16_t samplesPerPixel;
    std::uint16_t predictor;
    int colourMapEntries;
    bool lossless; ///< the decoded page equals the source pixels
};

void PrintTo(const FormCase& formCase, std::ostream* os) {
    *os << formCase.name;
}

// Leaves the record exactly as the hand-off set it.
void keep(pages::TIOParams&) {}

// Expected columns: compression, photometric, bits per sample, samples per pixel, predictor (1
// none, 2 horizontal), colour map entries and losslessness. Bilevel LZW is written MINISBLACK,
// while the fax forms are MINISWHITE. The 999-pixel width makes 1-bit rows end partway through a
// byte.
const FormCase kForms[] = {
    {"BilevelG4", [] { return bilevelText(1728, 400); }, keep, COMPRESSION_CCITTFAX4,
     PHOTOMETRIC_MINISWHITE, 1, 1, 1, 0, true},
    {"BilevelG3TwoDim", [] { return bilevelText(1728, 300); },
     [](pages::TIOParams& p) { p.TIFF_Compression = pages::ioTIFF_G3FAX2D; }, COMPRESSION_CCITTFAX3,
     PHOTOMETRIC_MINISWHITE, 1, 1, 1, 0, true},
    {"BilevelModifiedHuffman", [] { return bilevelText(1000, 200); },
     [](pages::TIOParams& p) { p.TIFF_Compression = pages::ioTIFF_CCITT1D; }, COMPRESSION_CCITTRLE,
     PHOTOMETRIC_MINISWHITE, 1, 1, 1, 0, true},
    {"BilevelLzw", [] { return bilevelText(999, 200); },
     [](pages::TIOParams& p) { p.TIFF_Compression = pages::ioTIFF_LZW; }, COMPRESSION_LZW,
     PHOTOMETRIC_MINISBLACK, 1, 1, 1, 0, true},
    {"Grey", [] { return greyPage(1001, 300); }, keep, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 8,
     1, 1, 0, true},
    {"PaletteOfGreys", [] { return palettePage(640, 200, true); }, keep, COMPRESSION_LZW,
     PHOTOMETRIC_MINISBLACK, 8, 1, 1, 0, true},
    {"PaletteOfColours", [] { return palettePage(640, 200, false); }, keep, COMPRESSION_LZW,
     PHOTOMETRIC_PALETTE, 8, 1, 1, 256, true},
    {"Colour", [] { return colourPage(1203, 300); }, keep, COMPRESSION_LZW, PHOTOMETRIC_RGB, 8, 3,
     2, 0, true},
    {"ColourUncompressed", [] { return colourPage(301, 100); },
     [](pages::TIOParams& p) { p.TIFF_Compression = pages::ioTIFF_UNCOMPRESSED; }, COMPRESSION_NONE,
     PHOTOMETRIC_RGB, 8, 3, 1, 0, true},
    {"ColourWithAlpha", [] { return rgbaPage(500, 120); }, keep, COMPRESSION_LZW, PHOTOMETRIC_RGB,
     8, 4, 1, 0, true},
    // A colour bitmap whose record asks for 8 bits in one sample becomes a palette.
    {"ColourAskedForOneSample",
     [] { return palettePage(300, 80, false).convertToFormat(QImage::Format_RGB888); },
     [](pages::TIOParams& p) { p.SamplesPerPixel = 1; }, COMPRESSION_LZW, PHOTOMETRIC_PALETTE, 8, 1,
     1, 256, true},
    // A colour bitmap whose record says 1 bit (say after editing) is written at 1 bit,
    // uncompressed since the fax coders take 1-bit bitmaps only, black as 0.
    {"ColourAskedForOneBit", [] { return colourPage(320, 90); },
     [](pages::TIOParams& p) {
         // The record asks for 1 bit, 1 sample and Group 4 on a colour image.
         p.BitsPerSample = 1;
         p.SamplesPerPixel = 1;
         p.TIFF_Compression = pages::ioTIFF_G4FAX;
     },
     COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1, 1, 1, 0, false},
};

class TiffOutputFormTest : public TiffWriterTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(TiffOutputFormTest, WritesTheFormAndLibtiffReadsThePixelsBack) {
    const FormCase& c = GetParam();
    const QImage image = c.make();
    pages::PageRef page = pageOf(image);
    // The adjustment goes into the page's own record, so the writer sees the changed request.
    c.adjust(page->params());
    const TiffSaveResult result = SaveToFileTIFF(path("page.tif"), {page});
    EXPECT_EQ(result.pagesWritten, 1);
    EXPECT_FALSE(result.aborted);

    const tifftest::TiffRead read = readTiffFile(path("page.tif"));
    ASSERT_EQ(read.pages.size(), 1u);
    expectNoLibtiffMessages(read);
    const tifftest::TiffPage& p = read.pages[0];
    EXPECT_EQ(p.compression, c.compression);
    EXPECT_EQ(p.photometric, c.photometric);
    EXPECT_EQ(p.bitsPerSample, c.bitsPerSample);
    EXPECT_EQ(p.samplesPerPixel, c.samplesPerPixel);
    EXPECT_EQ(p.predictor, c.predictor);
    EXPECT_EQ(p.colourMapEntries, c.colourMapEntries);
    if (c.lossless) {
        EXPECT_TRUE(tifftest::samePixels(p.image, image)) << "decoded page differs from the source";
    } else {
        // For the lossy case, the expected pixels are the source thresholded to mono with Qt's
        // threshold dither.
        EXPECT_TRUE(tifftest::samePixels(
            p.image, image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)));
    }
    expectTiffinfoClean(QStringLiteral("page.tif"), 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, TiffOutputFormTest, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TiffWriterTest, A4BilevelPageAt300Dpi) {
    pages::PageRef page = pageOf(bilevelText(2480, 3508));
    SaveToFileTIFF(path("a4.tif"), {page});

    const tifftest::TiffRead read = readTiffFile(path("a4.tif"));
    ASSERT_EQ(read.pages.size(), 1u);
    const tifftest::TiffPage& p = read.pages[0];
    // The 3508 rows are split into 2 strips of 1754 rows.
    EXPECT_EQ(p.stripByteCounts.size(), 2u);
    EXPECT_EQ(p.rowsPerStrip, 1754u);
    EXPECT_EQ(p.compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(p.photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(p.resolutionUnit, RESUNIT_INCH);
    EXPECT_EQ(p.fillOrder, FILLORDER_MSB2LSB);
    EXPECT_TRUE(tifftest::samePixels(p.image, page->image()));

    const QByteArray file = bytes(QStringLiteral("a4.tif"));
    const auto chain = tifftest::rawIfdChain(file);
    ASSERT_EQ(chain.size(), 1u);
    // libtiff does not read T4Options on a Group 4 page: look at the entries.
    for (std::uint16_t tag : {std::uint16_t{292}, std::uint16_t{293}}) {
        // Both fax option tags, 292 and 293, must be present as LONG entries (type 4) with no
        // option bits set.
        const tifftest::RawEntry* options = chain[0].find(tag);
        ASSERT_NE(options, nullptr) << tag;
        EXPECT_EQ(options->type, 4);
        EXPECT_EQ(options->value, 0u);
    }
    // Each resolution is a RATIONAL stored out of line: the entry's value is the offset of a
    // numerator of 300 followed by a denominator of 1.
    for (std::uint16_t tag : {std::uint16_t{282}, std::uint16_t{283}}) {
        const tifftest::RawEntry* resolution = chain[0].find(tag);
        ASSERT_NE(resolution, nullptr);
        EXPECT_EQ(tifftest::readU32(file, resolution->value), 300u);
        EXPECT_EQ(tifftest::readU32(file, resolution->value + 4), 1u);
    }
    // The writer keeps its choice in the page's record.
    EXPECT_EQ(page->params().TIFF_PhotometInterpret, pages::ioTIFF_WHITEISZERO);
    EXPECT_EQ(page->params().BitsPerSample, 1);
}

TEST_F(TiffWriterTest, A4ColourPageIn50Strips) {
    pages::PageRef page = pageOf(colourPage(2480, 3508));
    SaveToFileTIFF(path("colour.tif"), {page});

    const tifftest::TiffRead read = readTiffFile(path("colour.tif"));
    ASSERT_EQ(read.pages.size(), 1u);
    const tifftest::TiffPage& p = read.pages[0];
    EXPECT_EQ(p.stripByteCounts.size(), 50u); // 49 strips of 71 rows and one of 29
    EXPECT_EQ(p.rowsPerStrip, 71u);
    EXPECT_EQ(p.compression, COMPRESSION_LZW);
    EXPECT_EQ(p.predictor, PREDICTOR_HORIZONTAL);
    EXPECT_TRUE(tifftest::samePixels(p.image, page->image()));

    const QByteArray file = bytes(QStringLiteral("colour.tif"));
    const auto chain = tifftest::rawIfdChain(file);
    ASSERT_EQ(chain.size(), 1u);
    // BitsPerSample (258) holds three SHORTs, 6 bytes, too many for the entry, so its value is an
    // offset. Each 16-bit value is read as the low half of a little-endian word at offset + 2i.
    const tifftest::RawEntry* bits = chain[0].find(258);
    ASSERT_NE(bits, nullptr);
    ASSERT_EQ(bits->count, 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tifftest::readU32(file, bits->value + 2 * i) & 0xffff, 8u);
    }
}

TEST_F(TiffWriterTest, AllWhiteBilevelRowsAreOneVerticalCodeEach) {
    pages::PageRef page = pageOf(pages::newBilevelImage(2480, 3508));
    SaveToFileTIFF(path("white.tif"), {page});
    const tifftest::TiffRead read = readTiffFile(path("white.tif"));
    ASSERT_EQ(read.pages.size(), 1u);
    // 1754 one-bit V0 codes and the 24-bit end-of-facsimile block, padded: 223 bytes.
    EXPECT_EQ(read.pages[0].stripByteCounts, (std::vector<std::uint64_t>{223, 223}));
    EXPECT_TRUE(tifftest::samePixels(read.pages[0].image, page->image()));
}

TEST_F(TiffWriterTest, PagesAreLinkedInPageOrderWithEvenOffsets) {
    // Four pages of different forms; the third at 150 dpi, which is checked below.
    const pages::PageSequence sequence{pageOf(bilevelText(1728, 500)), pageOf(greyPage(800, 600)),
                                       pageOf(colourPage(640, 480), 150),
                                       pageOf(palettePage(300, 300, false))};
    const TiffSaveResult result = SaveToFileTIFF(path("multi.tif"), sequence);
    EXPECT_EQ(result.pagesWritten, 4);

    const tifftest::TiffRead read = readTiffFile(path("multi.tif"));
    ASSERT_EQ(read.pages.size(), 4u);
    expectNoLibtiffMessages(read);
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        EXPECT_TRUE(tifftest::samePixels(read.pages[i].image, sequence[i]->image())) << i;
        // The writer stores each page's position in the sequence in that page's record.
        EXPECT_EQ(sequence[i]->params().TIFF_ImageIndex, static_cast<int>(i));
    }
    EXPECT_FLOAT_EQ(read.pages[2].xResolution, 150.0f);

    const QByteArray file = bytes(QStringLiteral("multi.tif"));
    // The little-endian TIFF header: byte order mark, then 42.
    EXPECT_EQ(file.left(4), QByteArray("II*\0", 4));
    const auto chain = tifftest::rawIfdChain(file);
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain.back().next, 0u);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(chain[i].offset % 2, 0u);
        if (i > 0) { // each page follows the directory of the page before it
            EXPECT_GT(chain[i].offset, chain[i - 1].offset);
        }
        std::uint16_t previousTag = 0;
        for (const tifftest::RawEntry& entry : chain[i].entries) {
            EXPECT_GT(entry.tag, previousTag) << "entries sorted by tag";
            previousTag = entry.tag;
            // Bytes per value by field type: SHORT 2, LONG 4, RATIONAL 8, anything else 1. Values
            // longer than 4 bytes live out of line, so only their offsets must be even;
            // StripOffsets (273) is left out of this check.
            const int unit = entry.type == 3 ? 2 : entry.type == 4 ? 4 : entry.type == 5 ? 8 : 1;
            if (std::uint64_t{entry.count} * unit > 4 && entry.tag != 273) {
                EXPECT_EQ(entry.value % 2, 0u) << "value of tag " << entry.tag;
            }
        }
    }
    expectTiffinfoClean(QStringLiteral("multi.tif"), 4);
}

TEST_F(TiffWriterTest, AppendingLinksTheImageAtItsIndex) {
    const QImage first = greyPage(64, 10);
    const QImage second = colourPage(64, 20);
    const QImage inserted = bilevelText(64, 30);
    QFile file(path("insert.tif"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    pages::TIOParams a = recordFor(first), b = recordFor(second), c = recordFor(inserted);
    // The test expects the file's page count after each write: 1, then 2, then 3.
    EXPECT_EQ(WriteTiffImage(file, false, first, a), 1);
    // Every append starts from the beginning of the device, where the header is.
    file.seek(0);
    b.TIFF_ImageIndex = 1;
    EXPECT_EQ(WriteTiffImage(file, true, second, b), 2);
    file.seek(0);
    c.TIFF_ImageIndex = 1; // between the two
    EXPECT_EQ(WriteTiffImage(file, true, inserted, c), 3);
    file.close();

    const tifftest::TiffRead read = readTiffFile(path("insert.tif"));
    ASSERT_EQ(read.pages.size(), 3u);
    EXPECT_TRUE(tifftest::samePixels(read.pages[0].image, first));
    EXPECT_TRUE(tifftest::samePixels(read.pages[1].image, inserted));
    EXPECT_TRUE(tifftest::samePixels(read.pages[2].image, second));
}

TEST_F(TiffWriterTest, RefusesToAppendToABigEndianFile) {
    // "wb" asks libtiff for big-endian byte order.
    TIFF* tiff = TIFFOpen(QFile::encodeName(path("big.tif")).constData(), "wb");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    std::uint8_t row[8] = {};
    TIFFWriteScanline(tiff, row, 0, 0);
    TIFFClose(tiff);
    const QByteArray before = bytes(QStringLiteral("big.tif"));
    ASSERT_TRUE(before.startsWith("MM"));

    QFile file(path("big.tif"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    pages::TIOParams params = recordFor(greyPage(8, 8));
    params.TIFF_ImageIndex = 1;
    // A refused append reports 0 pages and must leave every byte in place.
    EXPECT_EQ(WriteTiffImage(file, true, greyPage(8, 8), params), 0);
    file.close();
    EXPECT_EQ(bytes(QStringLiteral("big.tif")), before);
}

TEST_F(TiffWriterTest, RefusesToAppendToADamagedChain) {
    // A directory whose next link points back at itself.
    QByteArray looped("II*\0\x08\0\0\0\0\0\x08\0\0\0", 14);
    QBuffer buffer(&looped);
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    pages::TIOParams params = recordFor(greyPage(8, 8));
    // The looped chain must raise common::Error, unlike the big-endian file, which is refused with
    // a return value of 0.
    params.TIFF_ImageIndex = 5;
    EXPECT_THROW(WriteTiffImage(buffer, true, greyPage(8, 8), params), common::Error);
}

struct DamagedCase {
    const char* name;
    QByteArray file;
};
class TiffDamagedAppendTest : public TiffWriterTest,
                              public ::testing::WithParamInterface<DamagedCase> {};

// Appending only reads the existing file until it links the new page in: a file it
// refuses stays byte for byte as it was, also in a buffer, which grows when a read seeks
// past its end.
TEST_P(TiffDamagedAppendTest, RefusedFileStaysAsItWas) {
    // The buffer works on a copy, so the parameter keeps the original bytes for the comparison
    // below.
    QByteArray file = GetParam().file;
    QBuffer buffer(&file);
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    pages::TIOParams params = recordFor(greyPage(8, 8));
    params.TIFF_ImageIndex = 5;
    EXPECT_THROW(WriteTiffImage(buffer, true, greyPage(8, 8), params), common::Error);
    buffer.close();
    EXPECT_EQ(file, GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TiffDamagedAppendTest,
    ::testing::Values(
        DamagedCase{"LoopedChain", QByteArray("II*\0\x08\0\0\0\0\0\x08\0\0\0", 14)},
        DamagedCase{"DirectoryCutShort", QByteArray("II*\0\x08\0\0\0\x09\0\x00\x01\x04\0", 14)},
        DamagedCase{"LinkCutShort", QByteArray("II*\0\x08\0\0\0\0\0\0\0", 12)},
        DamagedCase{"FirstDirectoryBeyondTheEnd", QByteArray("II*\0\0\x01\0\0", 8)},
        // A directory at 5 whose next link (7 to 10) overlaps the header's link.
        DamagedCase{"DirectoryOverlappingTheHeader", QByteArray("II*\0\x05\0\0\0\0\0\0", 11)},
        DamagedCase{"DirectoriesOverlapping",
                    QByteArray("II*\0\x08\0\0\0\0\0\x09\0\0\0\0\0\0", 17)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TiffWriterTest, AbortBetweenPagesLeavesACompleteFile) {
    const pages::PageSequence sequence{pageOf(greyPage(50, 50)), pageOf(greyPage(60, 60)),
                                       pageOf(greyPage(70, 70))};
    std::vector<int> reported;
    const TiffSaveResult result = SaveToFileTIFF(path("aborted.tif"), sequence, [&](int percent) {
        reported.push_back(percent);
        return reported.size() < 2;
    });
    // The callback returns true on its first call and false on its second; the test expects two
    // complete pages and an aborted result.
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(result.pagesWritten, 2);
    // The second report is 100 / 3, truncated to 33.
    EXPECT_EQ(reported, (std::vector<int>{0, 33}));
    const tifftest::TiffRead read = readTiffFile(path("aborted.tif"));
    EXPECT_EQ(read.pages.size(), 2u);
    expectNoLibtiffMessages(read);
}

TEST_F(TiffWriterTest, FailureLeavesTheDestinationAsItWas) {
    QFile existing(path("keep.tif"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("previous contents");
    existing.close();
    const pages::PageSequence sequence{pageOf(greyPage(50, 50)),
                                       std::make_shared<pages::Page>(QImage())};
    try {
        SaveToFileTIFF(path("keep.tif"), sequence);
        FAIL() << "an empty page image must fail";
    } catch (const common::Error& e) {
        EXPECT_EQ(e.page(), 1);
        EXPECT_EQ(e.path(), path("keep.tif"));
    }
    EXPECT_EQ(bytes(QStringLiteral("keep.tif")), QByteArray("previous contents"));
    // Only keep.tif remains, so no temporary file is left behind.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("keep.tif")});
}

TEST_F(TiffWriterTest, NoPagesWritesNothing) {
    // An empty sequence writes 0 pages and creates no file.
    EXPECT_EQ(SaveToFileTIFF(path("none.tif"), {}).pagesWritten, 0);
    EXPECT_FALSE(QFile::exists(path("none.tif")));
}

// A strip count that does not divide the height must not leave more rows for the
// last strip than RowsPerStrip announces, or readers lose them.
struct StripCase {
    const char* name;
    int width;
    int height;
    int requestedStrips;
    std::uint32_t rowsPerStrip;
    std::size_t strips;
};

void PrintTo(const StripCase& stripCase, std::ostream* os) {
    *os << stripCase.name;
}

class TiffStripTest : public TiffWriterTest, public ::testing::WithParamInterface<StripCase> {};

TEST_P(TiffStripTest, EveryRowIsInAStrip) {
    const StripCase& c = GetParam();
    pages::PageRef page = pageOf(colourPage(c.width, c.height));
    // A requested strip count of 0, as in the wide-row case, leaves the choice to the writer.
    page->params().TIFF_StripCount = c.requestedStrips;
    SaveToFileTIFF(path("strips.tif"), {page});
    const tifftest::TiffRead read = readTiffFile(path("strips.tif"));
    ASSERT_EQ(read.pages.size(), 1u);
    // Colour pages carry no fax tags, so here libtiff must report nothing at all.
    EXPECT_TRUE(read.messages.empty()) << read.messages.front();
    EXPECT_EQ(read.pages[0].rowsPerStrip, c.rowsPerStrip);
    EXPECT_EQ(read.pages[0].stripByteCounts.size(), c.strips);
    EXPECT_TRUE(tifftest::samePixels(read.pages[0].image, page->image()));
}

INSTANTIATE_TEST_SUITE_P(
    Strips, TiffStripTest,
    ::testing::Values(StripCase{"RequestedThirty", 40, 100, 30, 3, 34},
                      StripCase{"MoreStripsThanRows", 40, 5, 9, 1, 5},
                      StripCase{"OneStrip", 40, 100, 1, 100, 1},
                      // 600 dpi colour, 14880-byte rows: 2000 rows make 56 strips of 35
                      // rows with 40 rows left over, which take two more strips.
                      StripCase{"WideColourRows", 4960, 2000, 0, 35, 58}),
    [](const auto& info) { return std::string(info.param.name); });

struct RationalCase {
    double value;
    std::uint32_t numerator;
    std::uint32_t denominator;
};

class RationalTest : public ::testing::TestWithParam<RationalCase> {};

TEST_P(RationalTest, FindsTheFraction) {
    const tiff::Rational r = tiff::toRational(GetParam().value);
    EXPECT_EQ(r.numerator, GetParam().numerator);
    EXPECT_EQ(r.denominator, GetParam().denominator);
}

INSTANTIATE_TEST_SUITE_P(Values, RationalTest,
                         ::testing::Values(RationalCase{300, 300, 1}, RationalCase{0, 0, 1},
                                           RationalCase{72.5, 145, 2},
                                           RationalCase{1.0 / 3.0, 1, 3},
                                           RationalCase{2.54, 127, 50}, RationalCase{-5, 0, 1}));

TEST_F(TiffWriterTest, FillOrderTwoIsWrittenAndRead) {
    pages::PageRef page = pageOf(bilevelText(1728, 200));
    // Fill order 2 stores bits least significant first within each byte; the decoded pixels must
    // still equal the source.
    page->params().TIFF_FillOrder = 2;
    SaveToFileTIFF(path("lsb.tif"), {page});
    const tifftest::TiffRead read = readTiffFile(path("lsb.tif"));
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_EQ(read.pages[0].fillOrder, FILLORDER_LSB2MSB);
    EXPECT_TRUE(tifftest::samePixels(read.pages[0].image, page->image()));
}

} // namespace

namespace {

// LZW strips coded on several threads must give exactly the bytes of coding them one
// after another: the same strip order, offsets and code streams.
struct ParallelCase {
    const char* name;
    std::function<QImage()> image;
    std::uint32_t rowsPerStrip;
};

void PrintTo(const ParallelCase& parallelCase, std::ostream* os) {
    *os << parallelCase.name;
}

struct CodedStrips {
    QByteArray bytes;
    tiff::StripLayout layout;
};

// Writes only the strips of the chosen form into an in-memory buffer, starting at offset 0. The
// stream is flushed and goes out of scope before the buffer's bytes are taken.
CodedStrips codeStrips(const QImage& image, tiff::StripCoding coding, std::uint32_t rowsPerStrip) {
    pages::TIOParams params = recordFor(image);
    const tiff::OutputForm form = tiff::chooseOutputForm(image, params);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    CodedStrips coded;
    {
        tiff::TiffStream stream(buffer, 0);
        coded.layout = tiff::writeStrips(stream, image, form, rowsPerStrip, coding);
        stream.flush();
    }
    coded.bytes = buffer.data();
    return coded;
}

class ParallelLzwTest : public ::testing::TestWithParam<ParallelCase> {};

TEST_P(ParallelLzwTest, GivesTheBytesOfCodingOneStripAfterAnother) {
    const QImage image = GetParam().image();
    const CodedStrips serial =
        codeStrips(image, tiff::StripCoding::OneByOne, GetParam().rowsPerStrip);
    const CodedStrips parallel =
        codeStrips(image, tiff::StripCoding::Parallel, GetParam().rowsPerStrip);
    // More than two strips are needed so the parallel run actually codes several strips.
    ASSERT_GT(serial.layout.offsets.size(), 2u);
    EXPECT_EQ(parallel.layout.offsets, serial.layout.offsets);
    EXPECT_EQ(parallel.layout.byteCounts, serial.layout.byteCounts);
    EXPECT_EQ(parallel.layout.rowsPerStrip, serial.layout.rowsPerStrip);
    EXPECT_TRUE(parallel.bytes == serial.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParallelLzwTest,
    ::testing::Values(
        // Predictor 2 over red, green and blue; the last strip is shorter.
        ParallelCase{"RgbWithPredictor", [] { return colourPage(1200, 1001); }, 50},
        ParallelCase{"Grey", [] { return greyPage(1700, 900); }, 64},
        ParallelCase{"PaletteWithColours", [] { return palettePage(900, 700, false); }, 33},
        // The A4 colour page of the hand-off: 50 strips of about 512 KiB.
        ParallelCase{"A4Colour", [] { return colourPage(2480, 3508); }, 71}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A colour profile goes into the TIFF only when it describes the written samples: an RGB
// profile on a grey page would make readers show wrong colours.
struct IccCase {
    const char* name;
    bool colourPage;
    const char* profileSpace;
    bool written;
};

void PrintTo(const IccCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds a 600-byte block with an ICC header layout. Bytes 0 to 3 hold the size 600 big-endian (0,
// 0, 2, 88), bytes 16 to 19 the colour space signature and bytes 36 to 39 the "acsp" file
// signature; the rest is filler.
QByteArray profileOf(const char* space) {
    QByteArray p(600, 'p');
    p[0] = 0;
    p[1] = 0;
    p[2] = char(600 >> 8);
    p[3] = char(600 & 0xff);
    p.replace(16, 4, space);
    p.replace(36, 4, "acsp");
    return p;
}

class TiffProfileTest : public ::testing::TestWithParam<IccCase> {};

TEST_P(TiffProfileTest, OnlyAProfileOfTheSamplesColourSpaceIsWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage image = GetParam().colourPage ? colourPage(64, 32) : greyPage(64, 32);
    pages::PageRef page = pageOf(image);
    page->params().InputICCProfile = profileOf(GetParam().profileSpace);
    const QString file = dir.filePath(QStringLiteral("icc.tif"));
    SaveToFileTIFF(file, {page});
    TIFF* tiff = TIFFOpen(QFile::encodeName(file).constData(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t length = 0;
    void* data = nullptr;
    // The profile bytes belong to libtiff, so they are copied before TIFFClose.
    const bool has = TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) == 1;
    const QByteArray profile =
        has ? QByteArray(static_cast<const char*>(data), length) : QByteArray();
    TIFFClose(tiff);
    // A written profile must come back byte for byte; an unwritten one gives empty bytes.
    EXPECT_EQ(profile, GetParam().written ? profileOf(GetParam().profileSpace) : QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Spaces, TiffProfileTest,
                         ::testing::Values(IccCase{"RgbOnColour", true, "RGB ", true},
                                           IccCase{"RgbOnGrey", false, "RGB ", false},
                                           IccCase{"GreyOnGrey", false, "GRAY", true},
                                           IccCase{"GreyOnColour", true, "GRAY", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
