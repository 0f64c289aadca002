// `folionix pdf` run as a process, as scripts and users call it.

#include "PdfTestTools.h"

#include "common/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pdftest;

namespace {

// Runs the command as a separate process. Each test gets its own temporary folder, and run()
// starts the built folionix program with "pdf" placed before the test's arguments. It returns the
// exit code and the captured error output, which the assertions print when they fail.
class PdfCommandTest : public ::testing::Test {
protected:
    ToolResult run(const QStringList& args) {
        return runTool(testing_env::builtProgram(QStringLiteral("folionix")),
                       QStringList{QStringLiteral("pdf")} + args);
    }
    // Builds a path inside the test's temporary folder. The file need not exist yet, so the same
    // call also names outputs that the command must create or must not leave behind.
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // QTemporaryDir deletes the folder and everything in it when the fixture is destroyed, so
    // every test starts with an empty folder.
    QTemporaryDir m_dir;
};

// Qt keeps resolution in dots per metre: 200 / 0.0254 ≈ 7874.
constexpr int kDotsPerMeter200 = 7874; // 200 dpi

TEST_F(PdfCommandTest, WritesTheInputsWithTheGivenSettings) {
    // 1700 × 2200 pixels at 200 dpi are 8.5 × 11 inches, a Letter page.
    QImage text = bilevelPattern(1700, 2200);
    text.setDotsPerMeterX(kDotsPerMeter200);
    text.setDotsPerMeterY(kDotsPerMeter200);
    ASSERT_TRUE(text.save(file(QStringLiteral("text.png"))));
    // PPM stores no resolution, so this page takes its size from --dpi, while the PNG keeps its
    // own 200 dpi.
    ASSERT_TRUE(colourPattern(150, 300).save(file(QStringLiteral("photo.ppm")))); // no resolution
    // The title contains parentheses and a non-ASCII letter, and the author a non-ASCII letter, so
    // the checks below show that such text comes back from the document information unchanged.
    const ToolResult r = run(
        {QStringLiteral("-o"), file(QStringLiteral("out.pdf")), QStringLiteral("--title"),
         QStringLiteral("Rechnung (März)"), QStringLiteral("--author"), QStringLiteral("Jürgen"),
         QStringLiteral("--keywords"), QStringLiteral("Rechnung,2024"), QStringLiteral("--quality"),
         QStringLiteral("60"), QStringLiteral("--dpi"), QStringLiteral("150"),
         file(QStringLiteral("text.png")), file(QStringLiteral("photo.ppm"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString out = file(QStringLiteral("out.pdf"));
    EXPECT_TRUE(qpdfCheck(out));
    EXPECT_EQ(pdfInfo(out, QStringLiteral("Title")), QStringLiteral("Rechnung (März)"));
    EXPECT_EQ(pdfInfo(out, QStringLiteral("Author")), QStringLiteral("Jürgen"));
    EXPECT_EQ(pdfInfo(out, QStringLiteral("Keywords")), QStringLiteral("Rechnung,2024"));
    EXPECT_EQ(pdfInfo(out, QStringLiteral("Producer")), QStringLiteral("Tarnholts Folionix light"));
    // No --subject was given, so that entry reads back empty.
    EXPECT_EQ(pdfInfo(out, QStringLiteral("Subject")), QString());
    const Layout doc = readLayout(out);
    // 1700 / 200 × 72 = 612 and 2200 / 200 × 72 = 792. With --dpi 150 applied to this page it
    // would be 816 × 1056, so the file's own resolution takes precedence over the option.
    EXPECT_TRUE(doc.body(5).contains("/MediaBox [0 0 612 792 ]")); // Letter at 200 dpi
    // 150 / 150 × 72 = 72 and 300 / 150 × 72 = 144.
    EXPECT_TRUE(doc.body(8).contains("/MediaBox [0 0 72 144 ]"));  // 150 × 300 at --dpi 150
    const auto images = listImages(out);
    ASSERT_EQ(images.size(), 2u);
    // The 1-bit page is stored CCITT-encoded and the colour page as JPEG, in the order the inputs
    // were given.
    EXPECT_EQ(images[0].enc, "ccitt");
    EXPECT_EQ(images[1].enc, "jpeg");
    const auto extracted = extractImages(out, m_dir.path());
    ASSERT_EQ(extracted.size(), 2u);
    // CCITT is lossless, so the first image must match its source pixel for pixel; the JPEG image
    // is lossy and is not compared.
    EXPECT_EQ(countDifferentPixels(extracted[0], text), 0);
}

// Without --title, the command fills in its fixed default title rather than leaving the entry
// empty.
TEST_F(PdfCommandTest, DefaultTitleWhenNoneIsGiven) {
    ASSERT_TRUE(colourPattern(20, 20).save(file(QStringLiteral("a.png"))));
    const ToolResult r =
        run({QStringLiteral("-o"), file(QStringLiteral("out.pdf")), file(QStringLiteral("a.png"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(pdfInfo(file(QStringLiteral("out.pdf")), QStringLiteral("Title")),
              QStringLiteral("Tarnholts Folionix light www.tarnholt.de)"));
}

// Describes one bad call: its name becomes the test's name, and as the instances below use it,
// exitCode is 2 for a rejected command line and 1 for a failure while reading inputs or writing
// the file.
struct BadCallCase {
    const char* name;
    QStringList args; ///< "IN" stands for a readable image, "OUT" for the output path
    int exitCode;
};
class PdfCommandBadCallTest : public PdfCommandTest,
                              public ::testing::WithParamInterface<BadCallCase> {};
TEST_P(PdfCommandBadCallTest, FailsClearlyAndWritesNothing) {
    // One readable input for the IN placeholder, and one file for BAD that cannot be read as an
    // image.
    ASSERT_TRUE(colourPattern(20, 20).save(file(QStringLiteral("in.png"))));
    QFile broken(file(QStringLiteral("broken.png")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("\x89PNG\r\n\x1a\n truncated");
    broken.close();
    QStringList args;
    // Replaces the placeholders IN, OUT and BAD with real paths; any other argument is passed
    // through unchanged.
    for (const QString& a : GetParam().args) {
        args << (a == QLatin1String("IN")    ? file(QStringLiteral("in.png"))
                 : a == QLatin1String("OUT") ? file(QStringLiteral("out.pdf"))
                 : a == QLatin1String("BAD") ? broken.fileName()
                                             : a);
    }
    const ToolResult r = run(args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode);
    // Each failure message carries the command's prefix.
    EXPECT_TRUE(r.err.contains("folionix pdf: ")) << r.err.toStdString();
    // The output must not exist even when a valid input came before the failing one, as in
    // MissingInput and BrokenInput.
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("out.pdf"))));
    // QDir::Hidden also lists dot-files, so this catches a hidden temporary file left next to the
    // output; only the two inputs may remain.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"broken.png", "in.png"}));
}
// QualityTooLow shows that 40 is refused, where the 60 of the first test is accepted.
// FolderMissing gets exit code 1, like the unreadable inputs, rather than the 2 of command-line
// errors.
INSTANTIATE_TEST_SUITE_P(
    Calls, PdfCommandBadCallTest,
    ::testing::Values(BadCallCase{"NoOutput", {"IN"}, 2}, BadCallCase{"NoInput", {"-o", "OUT"}, 2},
                      BadCallCase{"QualityTooLow", {"-o", "OUT", "--quality", "40", "IN"}, 2},
                      BadCallCase{"DpiNotANumber", {"-o", "OUT", "--dpi", "x", "IN"}, 2},
                      BadCallCase{"UnknownOption", {"-o", "OUT", "--colour", "IN"}, 2},
                      BadCallCase{"MissingInput", {"-o", "OUT", "IN", "/no/such.png"}, 1},
                      BadCallCase{"BrokenInput", {"-o", "OUT", "IN", "BAD"}, 1},
                      BadCallCase{"FolderMissing", {"-o", "/no/such/folder/x.pdf", "IN"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A fax of 204 x 98 dpi has pixels twice as high as wide: read with square pixels, its
// 1728 x 1145 pixels make the A4 page it was sent as.
TEST_F(PdfCommandTest, FaxAtStandardResolutionBecomesAnA4Page) {
    // 1728 × 1145 pixels at 204 × 98 dpi give 1728 / 204 × 72 ≈ 609.9 and 1145 / 98 × 72 ≈ 841.2
    // points, which pdfinfo prints as 610 × 841.
    QImage fax = bilevelPattern(1728, 1145);
    // 204 / 0.0254 ≈ 8031 and 98 / 0.0254 ≈ 3858 dots per metre.
    fax.setDotsPerMeterX(8031); // 204 dpi
    fax.setDotsPerMeterY(3858); // 98 dpi
    ASSERT_TRUE(fax.save(file(QStringLiteral("fax.tif")), "TIFF"));
    const ToolResult r = run(
        {QStringLiteral("-o"), file(QStringLiteral("fax.pdf")), file(QStringLiteral("fax.tif"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(pdfInfo(file(QStringLiteral("fax.pdf")), QStringLiteral("Page size")),
              QStringLiteral("610 x 841 pts"));
    const auto images = listImages(file(QStringLiteral("fax.pdf")));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 1728);
    // The width stays 1728 and the height is scaled by 204 / 98: 1145 × 204 / 98 ≈ 2383.47, giving
    // 2383. The pixels are made square by adding rows, not by dropping columns.
    EXPECT_EQ(images[0].height, 2383);
}

// A JPEG cut short is written as far as it decodes, and the user is told which file.
TEST_F(PdfCommandTest, ADamagedJpegIsWrittenWithANoteNamingIt) {
    const QString cut = file(QStringLiteral("cut.jpg"));
    {
        // Saved at quality 90 and cut afterwards, so the file starts out as a valid JPEG.
        QImage photo = colourPattern(400, 400);
        ASSERT_TRUE(photo.save(cut, "JPEG", 90));
        QFile jpeg(cut);
        ASSERT_TRUE(jpeg.open(QIODevice::ReadWrite));
        // Keeps the first half of the bytes and appends a fixed two-byte tail. size() is the
        // file's length and does not depend on the read position.
        const QByteArray half = jpeg.readAll().left(jpeg.size() / 2) + QByteArray("\xFF\xD9", 2);
        // Empties the file and moves back to its start. readAll left the position at the old end,
        // and the write must begin at offset 0.
        jpeg.resize(0);
        jpeg.seek(0);
        jpeg.write(half);
    }
    const ToolResult r = run({QStringLiteral("-o"), file(QStringLiteral("cut.pdf")), cut});
    // A damaged input is a warning, not a failure: the exit code stays 0 and the page is still
    // written.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString errors = QString::fromUtf8(r.err);
    EXPECT_TRUE(errors.contains(QStringLiteral("beschädigt oder unvollständig")))
        << r.err.toStdString();
    // The warning names the damaged file by the full path it was given.
    EXPECT_TRUE(errors.contains(cut)) << r.err.toStdString();
    EXPECT_EQ(listImages(file(QStringLiteral("cut.pdf"))).size(), 1u);
}

} // namespace
