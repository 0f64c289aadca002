// The PDF import plug-in's own rules: binding the library, the format record, which
// files are taken as PDF, the probe and the size argument.

#include "PdfFixtures.h"
#include "PdfTestTools.h"
#include "common/TestEnvironment.h"
#include "output/TIEWPCubedPDF.h"
#include "pages/FileFormatRegistry.h"
#include "pages/ImageFileLoader.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using output::TIEWPCubedPDF;

// Resolves the helper library through the test environment's built-program lookup; SetUp, TearDown
// and the tests all bind this same path.
QString helperLibrary() {
    return testing_env::builtProgram(QStringLiteral("libpdfhelper64.so"));
}

// True only when the file opens and every byte is written, so a short write fails the ASSERT in
// the callers instead of leaving a truncated file to load.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

/// Every test starts with the real library bound and PDF registered.
class PdfPluginTest : public ::testing::Test {
protected:
    // The bind is asserted, so a test body never runs without the library; RegisterPlugin then
    // puts the PDF record into the format registry.
    void SetUp() override {
        ASSERT_TRUE(TIEWPCubedPDF::Initialize(true, helperLibrary()));
        TIEWPCubedPDF::RegisterPlugin();
    }
    // Binds and registers again because tests call Finalize or unregister PDF, and that state is
    // reached through static and free functions, so it would otherwise carry into the next test.
    void TearDown() override {
        TIEWPCubedPDF::Initialize(true, helperLibrary());
        TIEWPCubedPDF::RegisterPlugin();
    }
    // A fresh directory per test; the files written into it go away with the fixture.
    QTemporaryDir m_dir;
};

TEST_F(PdfPluginTest, InitializeBindsOnlyALibraryWithTheEntryPoint) {
    // The temporary directory is empty, so this names no file; the failed rebind also drops the
    // library that SetUp bound, as the next check shows.
    EXPECT_FALSE(TIEWPCubedPDF::Initialize(true, m_dir.filePath("libpdfhelper64.so")));
    EXPECT_FALSE(TIEWPCubedPDF::IsAvailable());
    // The OCR engine library loads, but has no pdfMakeImageExt.
    EXPECT_FALSE(TIEWPCubedPDF::Initialize(
        true, testing_env::builtProgram(QStringLiteral("bin/libNSOCR.so"))));
    EXPECT_FALSE(TIEWPCubedPDF::IsAvailable());
    EXPECT_TRUE(TIEWPCubedPDF::Initialize(true, helperLibrary()));
    EXPECT_TRUE(TIEWPCubedPDF::IsAvailable());
    // Without reinitialize the bound library stays, whatever path is given.
    EXPECT_TRUE(TIEWPCubedPDF::Initialize(false, m_dir.filePath("missing.so")));
    // After Finalize nothing is bound until TearDown binds again.
    TIEWPCubedPDF::Finalize();
    EXPECT_FALSE(TIEWPCubedPDF::IsAvailable());
}

// SetUp has already registered once, so this second call must still leave exactly one PDF record.
TEST_F(PdfPluginTest, RegisteringTwiceLeavesOneRecordAndOffersPdf) {
    TIEWPCubedPDF::RegisterPlugin();
    int records = 0;
    for (const pages::FileFormatRecord& record : pages::registeredFileFormats()) {
        if (record.fileType == output::kPdfFileType) {
            ++records;
            EXPECT_EQ(record.fullName, QStringLiteral("Portable Document Format"));
            EXPECT_EQ(record.extensions, (QStringList{"PDF", "PDFA", "EPDF"}));
            EXPECT_EQ(record.defaultExtension, QStringLiteral("pdf"));
        }
    }
    EXPECT_EQ(records, 1);
    // The record keeps upper-case extensions without a dot, while the offered patterns are lower
    // case with "*.".
    const QStringList patterns = pages::imageFilePatterns();
    EXPECT_TRUE(patterns.contains("*.pdf"));
    EXPECT_TRUE(patterns.contains("*.pdfa"));
    EXPECT_TRUE(patterns.contains("*.epdf"));

    // Unregistering removes the patterns as well; TearDown registers PDF again.
    pages::unregisterFileFormat(output::kPdfFileType);
    EXPECT_FALSE(pages::imageFilePatterns().contains("*.pdf"));
}

TEST_F(PdfPluginTest, WithoutTheLibraryAPdfFailsWithAMessageAndIsNotOffered) {
    // Unbinding first makes setUpPdfImport see no library, so it reports failure and leaves PDF
    // out of the patterns.
    TIEWPCubedPDF::Finalize();
    // What start-up does when the library is missing beside the program.
    EXPECT_FALSE(output::setUpPdfImport());
    EXPECT_FALSE(pages::imageFilePatterns().contains("*.pdf"));
    const QString pdf = m_dir.filePath("x.pdf");
    ASSERT_TRUE(writeBytes(pdf, pdffix::minimalPdf(72, 72)));
    // The content is a valid minimal PDF, so the empty result and the library message come from
    // the missing library alone; the name still sends the file to the PDF path rather than to
    // "unknown image format".
    const pages::LoadResult loaded = pages::loadImageFile(pdf);
    EXPECT_TRUE(loaded.pages.empty());
    EXPECT_EQ(loaded.error, QStringLiteral("PDF-Dateien können nicht gelesen werden: die "
                                           "Bibliothek libpdfhelper64.so fehlt."));
    // Images still load.
    const QString png = m_dir.filePath("x.png");
    // An 8 x 8 colour pattern saved as PNG still gives one page, so image loading does not depend
    // on the PDF library.
    ASSERT_TRUE(pdftest::colourPattern(8, 8).save(png));
    EXPECT_EQ(pages::loadImageFile(png).pages.size(), 1u);
}

// One file name with its content; content is a function pointer so each case builds its bytes when
// the test runs, and capture-less lambdas convert to it.
struct NameCase {
    const char* name;
    const char* fileName;
    QByteArray (*content)();
    bool readAsPdf;  ///< gives the PDF's 72 x 36 pt page (300 x 150 pixels)
    QSize imageSize; ///< otherwise the image it holds, or empty for a failure
};

// A page 72 points wide and 36 high from the shared fixtures.
QByteArray pdfBytes() {
    return pdffix::minimalPdf(72, 36);
}

// The 20 x 10 colour pattern encoded as PNG in memory through a QBuffer, with no file.
QByteArray pngBytes() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pdftest::colourPattern(20, 10).save(&buffer, "PNG");
    return bytes;
}

// Derives from the plugin fixture, so every case runs with the library bound and PDF registered.
class PdfNameTest : public PdfPluginTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(PdfNameTest, PdfIsTakenByItsNameUnlessTheContentIsAnImage) {
    const NameCase& c = GetParam();
    const QString path = m_dir.filePath(c.fileName);
    ASSERT_TRUE(writeBytes(path, c.content()));
    const pages::LoadResult loaded = pages::loadImageFile(path);
    if (c.readAsPdf) {
        ASSERT_EQ(loaded.pages.size(), 1u) << loaded.error.toStdString();
        // 72 points are one inch, which at 300 dpi gives 300 pixels; 36 points give 150.
        EXPECT_EQ(loaded.pages[0]->size(), QSize(300, 150));
        EXPECT_EQ(loaded.pages[0]->params().DpiX, 300);
    } else if (c.imageSize.isEmpty()) {
        EXPECT_TRUE(loaded.pages.empty());
        EXPECT_EQ(loaded.error, QStringLiteral("unknown image format"));
    } else {
        ASSERT_EQ(loaded.pages.size(), 1u) << loaded.error.toStdString();
        EXPECT_EQ(loaded.pages[0]->size(), c.imageSize);
    }
}

// Extensions match in any case (x.PDFA, x.ePdf); "x.dat" and a file named just "pdf" are not
// taken; bytes before the header still read when the name is PDF; PNG content named .pdf loads as
// its own 20 x 10 image. The last argument names each case by its name field.
INSTANTIATE_TEST_SUITE_P(
    Names, PdfNameTest,
    ::testing::Values(NameCase{"LowerCase", "x.pdf", pdfBytes, true, {}},
                      NameCase{"PdfaInCapitals", "x.PDFA", pdfBytes, true, {}},
                      NameCase{"Epdf", "x.ePdf", pdfBytes, true, {}},
                      NameCase{"OtherName", "x.dat", pdfBytes, false, {}},
                      NameCase{"NoSuffix", "pdf", pdfBytes, false, {}},
                      NameCase{"ByteOrderMark",
                               "bom.pdf",
                               [] { return QByteArray("\xEF\xBB\xBF") + pdfBytes(); },
                               true,
                               {}},
                      NameCase{"BlankLines",
                               "blank.pdf",
                               [] { return QByteArray("\r\n\n  \n") + pdfBytes(); },
                               true,
                               {}},
                      NameCase{"PngNamedPdf", "picture.pdf", pngBytes, false, QSize(20, 10)}),
    [](const auto& info) { return std::string(info.param.name); });

// data follows a four-byte "skip" prefix; available false unbinds the library before probing.
struct ProbeCase {
    const char* name;
    QByteArray data;
    bool available;
    bool expected;
};

class PdfProbeTest : public PdfPluginTest, public ::testing::WithParamInterface<ProbeCase> {};

// The buffer is positioned after the prefix, so the probe must read from the current position, not
// from the start, and put the position back; the registered record's probe must give the same
// answer.
TEST_P(PdfProbeTest, LooksAtTheFirstTenBytesAndKeepsThePosition) {
    const ProbeCase& c = GetParam();
    if (!c.available) {
        TIEWPCubedPDF::Finalize();
    }
    QByteArray bytes = "skip" + c.data;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    buffer.seek(4);
    EXPECT_EQ(TIEWPCubedPDF::Probe(buffer), c.expected);
    // Still 4: the probe restores the position it found.
    EXPECT_EQ(buffer.pos(), 4);
    const auto record = pages::registeredFileFormat(output::kPdfFileType);
    ASSERT_TRUE(record.has_value());
    // Rewound to 4 because the record's probe must see the same starting position.
    buffer.seek(4);
    EXPECT_EQ(record->probe(buffer), c.expected);
}

// The header must begin exactly at the position: five bytes "%PDF-" suffice, four do not, and a
// byte order mark or blank lines before it fail here although loading a .pdf file accepts them;
// without the library even a valid header is refused.
INSTANTIATE_TEST_SUITE_P(
    Probes, PdfProbeTest,
    ::testing::Values(ProbeCase{"Version17", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", true, true},
                      ProbeCase{"HeaderOnly", "%PDF-", true, true},
                      ProbeCase{"ByteOrderMark", "\xEF\xBB\xBF%PDF-1.7\n", true, false},
                      ProbeCase{"BlankLines", "\n\n%PDF-1.7\n", true, false},
                      ProbeCase{"ShorterThanFiveBytes", "%PDF", true, false},
                      ProbeCase{"Empty", "", true, false},
                      ProbeCase{"PostScript", "%!PS-Adobe-3.0\n", true, false},
                      ProbeCase{"LibraryMissing", "%PDF-1.7\n", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// dict is copied into params.Dict; expected is the 32-bit value SizeArgument must return.
struct SizeCase {
    const char* name;
    bool thumbnail;
    std::vector<std::pair<QString, QString>> dict;
    int dpiX;
    int dpiY;
    std::int32_t expected;
};

// A plain parameterised test without the plugin fixture: SizeArgument is checked with no library
// bound or format registered.
class PdfSizeArgumentTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PdfSizeArgumentTest, FollowsTheRulesInTheirOrder) {
    const SizeCase& c = GetParam();
    pages::TIOParams params;
    params.GetThumbnail = c.thumbnail;
    params.DpiX = c.dpiX;
    params.DpiY = c.dpiY;
    for (const auto& [key, value] : c.dict) {
        params.Dict.insert(key, value);
    }
    EXPECT_EQ(TIEWPCubedPDF::SizeArgument(params), c.expected);
}

const QString kWidth = QStringLiteral("PDF:DesiredWidth");
const QString kHeight = QStringLiteral("PDF:DesiredHeight");
const QString kDensity = QStringLiteral("PDF:Density");

// Rules in order: a thumbnail wins over any dictionary; a box needs both sides and packs width
// plus height times 65536 (800 + 600 * 65536 = 39322400); with one side missing density is used
// (96); otherwise the larger resolution (200 and 400 give 400). An invalid value below 1, not an
// integer or above 65535 does not fall through to the next rule: each such case gives the same
// fixed number, even with 300 dpi present.
INSTANTIATE_TEST_SUITE_P(
    Cases, PdfSizeArgumentTest,
    ::testing::Values(
        SizeCase{
            "ThumbnailBeforeAll", true, {{kWidth, "800"}, {kHeight, "600"}}, 300, 300, 16384250},
        SizeCase{"Box",
                 false,
                 {{kWidth, "800"}, {kHeight, "600"}, {kDensity, "96"}},
                 300,
                 300,
                 800 + 600 * 65536},
        SizeCase{"BoxNeedsBothSides", false, {{kWidth, "800"}, {kDensity, "96"}}, 300, 300, 96},
        SizeCase{"Density", false, {{kDensity, "150"}}, 300, 300, 150},
        SizeCase{"LargerResolution", false, {}, 200, 400, 400},
        SizeCase{"FreshRecordAt300", false, {}, 300, 300, 300},
        SizeCase{"ResolutionBelowOne", false, {}, 0, 0, 196611000},
        SizeCase{"DensityNotAnInteger", false, {{kDensity, "150dpi"}}, 300, 300, 196611000},
        SizeCase{"DensityBelowOne", false, {{kDensity, "0"}}, 300, 300, 196611000},
        SizeCase{
            "BoxNotAnInteger", false, {{kWidth, "8.5"}, {kHeight, "600"}}, 300, 300, 196611000},
        SizeCase{
            "HeightAbove65535", false, {{kWidth, "800"}, {kHeight, "65536"}}, 300, 300, 196611000},
        SizeCase{"DensityAbove65535", false, {{kDensity, "70000"}}, 300, 300, 196611000},
        SizeCase{"ResolutionAbove65535", false, {}, 70000, 300, 196611000}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
