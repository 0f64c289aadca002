/*
 * Runs the built folionix program's tiff command on real files in a temporary folder, then checks
 * the written TIFF with the readers from TiffFileSupport. SetUp creates three inputs: an
 * uncompressed bilevel TIFF of a rendered text page, a colour PNG and a grey copy of it. The
 * fixture keeps their pixels so the pages read back can be compared with them. The success test
 * checks that each input becomes one page, with the compression chosen by its pixel form. The
 * parameterised failure test checks the exit code, the message on stderr, and that the existing
 * output file and the folder listing stay unchanged.
 */
#include "TestBitmaps.h"
#include "TiffFileSupport.h"

#include "common/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tiffio.h>

namespace {

/// Runs `folionix tiff` as a user would, in a fresh folder with a few input files.
class TiffCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // A 1240 by 1754 text page with seed 21, kept in page form, 0 = black.
        m_bilevel = testbitmaps::toPageImage(testbitmaps::textPage(1240, 1754, 21));
        writeUncompressedBilevelTiff(path("scan.tif"), m_bilevel);
        m_colour = QImage(400, 300, QImage::Format_RGB888);
        for (int y = 0; y < m_colour.height(); ++y) {
            for (int x = 0; x < m_colour.width(); ++x) {
                m_colour.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
            }
        }
        // 5906 dots per metre is 150 dots per inch times 39.37 inches per metre, rounded.
        m_colour.setDotsPerMeterX(5906); // 150 dpi
        m_colour.setDotsPerMeterY(5906);
        ASSERT_TRUE(m_colour.save(path("photo.png")));
        // grey.png holds the same picture as photo.png, converted to 8-bit grey.
        m_grey = m_colour.convertToFormat(QImage::Format_Grayscale8);
        ASSERT_TRUE(m_grey.save(path("grey.png")));
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    tifftest::ToolRun folionix(const QStringList& arguments) const {
        // Every run gets the tiff subcommand placed before the test's own arguments.
        return tifftest::runTool(testing_env::builtProgram(QStringLiteral("folionix")),
                                 QStringList{QStringLiteral("tiff")} + arguments);
    }

    // Writes the page's scan lines unchanged. The page form stores 0 for black, which matches
    // PHOTOMETRIC_MINISBLACK. No compression tag is set, so libtiff writes the strips
    // uncompressed.
    static void writeUncompressedBilevelTiff(const QString& file, const QImage& page) {
        TIFF* tiff = TIFFOpen(QFile::encodeName(file).constData(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width());
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height());
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        // This 150 dpi resolution must come out again on the first output page.
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 150.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 150.0f);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        for (int y = 0; y < page.height(); ++y) {
            TIFFWriteScanline(tiff, const_cast<uchar*>(page.constScanLine(y)),
                              static_cast<std::uint32_t>(y), 0);
        }
        TIFFClose(tiff);
    }

    QTemporaryDir m_dir;
    QImage m_bilevel;
    QImage m_colour;
    QImage m_grey;
};

TEST_F(TiffCommandTest, WritesEveryInputAsAPageWithTheHandOffCompression) {
    const tifftest::ToolRun run = folionix({QStringLiteral("-o"), path("out.tif"), path("scan.tif"),
                                            path("photo.png"), path("grey.png")});
    // On failure, the tool's stderr is printed with the assertion.
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    const tifftest::TiffRead read = tifftest::readTiffFile(path("out.tif"));
    ASSERT_EQ(read.pages.size(), 3u);
    // The bilevel scan must come out as Group 4 fax and the two PNGs as LZW, with the grey page
    // staying one-sample MINISBLACK.
    EXPECT_EQ(read.pages[0].compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(read.pages[1].compression, COMPRESSION_LZW);
    EXPECT_EQ(read.pages[2].compression, COMPRESSION_LZW);
    EXPECT_EQ(read.pages[2].photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_FLOAT_EQ(read.pages[0].xResolution, 150.0f);
    EXPECT_TRUE(tifftest::samePixels(read.pages[0].image, m_bilevel));
    EXPECT_TRUE(tifftest::samePixels(read.pages[1].image, m_colour));
    EXPECT_TRUE(tifftest::samePixels(read.pages[2].image, m_grey));
}

struct FailureCase {
    const char* name;
    QStringList inputs; ///< after "-o existing.tif"; empty leaves out -o as well
    int exitCode;
    const char* message;
};

// Lets gtest print a failure case by its name instead of dumping its bytes.
void PrintTo(const FailureCase& failureCase, std::ostream* os) {
    *os << failureCase.name;
}

class TiffCommandFailureTest : public TiffCommandTest,
                               public ::testing::WithParamInterface<FailureCase> {};

// A failed run says why, exits non-zero and leaves an existing output file as it was,
// with no temporary file left behind.
TEST_P(TiffCommandFailureTest, KeepsTheExistingOutput) {
    const FailureCase& c = GetParam();
    QFile existing(path("existing.tif"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old file");
    existing.close();
    QFile notAnImage(path("notes.txt"));
    ASSERT_TRUE(notAnImage.open(QIODevice::WriteOnly));
    notAnImage.write("this is not an image");
    notAnImage.close();
    // The listing is taken after both files exist. Hidden files are included, so a temporary file
    // left behind, even one with a leading dot, changes the comparison at the end.
    const QStringList before = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);

    QStringList arguments;
    // With no inputs the tool gets no arguments at all, which is the usage error expected to exit
    // with 2.
    if (!c.inputs.isEmpty()) {
        arguments << QStringLiteral("-o") << path("existing.tif");
    }
    for (const QString& input : c.inputs) {
        arguments << path(input);
    }
    const tifftest::ToolRun run = folionix(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // The expected message only has to appear somewhere in stderr.
    EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.message))) << run.errors.toStdString();
    QFile check(path("existing.tif"));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("old file"));
    // No file may be added or removed by the failed run.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, TiffCommandFailureTest,
    ::testing::Values(
        FailureCase{"UnreadableSecondInput",
                    {QStringLiteral("scan.tif"), QStringLiteral("notes.txt")},
                    1,
                    "notes.txt kann nicht gelesen werden"},
        FailureCase{"MissingInput", {QStringLiteral("nothing.png")}, 1, "nothing.png"},
        FailureCase{"NoOutputGiven", {}, 2, "Aufruf: folionix tiff -o OUT.tif INPUT..."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
