/*
 * Runs the built program's info command as a child process on fixture files and checks its exit
 * code, its stdout lines and its stderr. Each line is expected as tab-separated index, label,
 * width, height, bits, channels, x and y resolution and path. Numbering runs on across all the
 * files in one run. The cases are a TIFF and a JPEG together, a bad file among good ones, no
 * files, PDF input with and without the rasterizer library, PDF to TIFF conversion and a truncated
 * JPEG.
 */
#include "common/TestEnvironment.h"

#include "ImageFixtures.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

namespace {

struct InfoRun {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

InfoRun runInfo(const QStringList& files,
                const QString& program = testing_env::builtProgram(QStringLiteral("folionix"))) {
    QProcess process;
    process.start(program, QStringList{QStringLiteral("info")} + files);
    process.waitForFinished(30000);
    InfoRun run;
    // A run that does not exit normally reports -1, so a crash is never taken for an exit code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Empty parts are dropped, so the trailing newline adds no empty line.
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

TEST(InfoCommandTest, ThreePageTiffThenJpegGiveFourLabelledPages) {
    QTemporaryDir dir;
    fixtures::TiffPage bilevel;
    bilevel.width = 40;
    bilevel.bitsPerSample = 1;
    bilevel.photometric = PHOTOMETRIC_MINISWHITE;
    bilevel.compression = COMPRESSION_CCITTFAX4;
    bilevel.xResolution = bilevel.yResolution = 300;
    // Each copy keeps width 40, height 8 and 300 dpi from the page before it; only depth,
    // channels, photometric and compression change.
    fixtures::TiffPage grey = bilevel;
    grey.bitsPerSample = 8;
    grey.photometric = PHOTOMETRIC_MINISBLACK;
    grey.compression = COMPRESSION_LZW;
    fixtures::TiffPage colour = grey;
    colour.samplesPerPixel = 3;
    colour.photometric = PHOTOMETRIC_RGB;
    const QString tiff = dir.filePath("three.tif");
    ASSERT_TRUE(fixtures::writeTiff(tiff, {bilevel, grey, colour}));
    fixtures::JpegRecipe recipe;
    // Unit 1 is per inch, so the JPEG reports 150 dpi at the recipe's default 32 x 16 with 3
    // components.
    recipe.densityUnit = 1;
    recipe.xDensity = recipe.yDensity = 150;
    const QString jpeg = dir.filePath("photo.jpg");
    ASSERT_TRUE(fixtures::writeFile(jpeg, fixtures::jpegBytes(recipe)));

    const InfoRun run = runInfo({tiff, jpeg});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Index and label go on counting from the TIFF's pages into the JPEG.
    EXPECT_EQ(run.lines, (QStringList{"1\tNo 001\t40\t8\t1\t1\t300\t300\t" + tiff,
                                      "2\tNo 002\t40\t8\t8\t1\t300\t300\t" + tiff,
                                      "3\tNo 003\t40\t8\t8\t3\t300\t300\t" + tiff,
                                      "4\tNo 004\t32\t16\t8\t3\t150\t150\t" + jpeg}));
}

TEST(InfoCommandTest, ABadFileFailsButTheOthersAreListed) {
    QTemporaryDir dir;
    const QString bad = dir.filePath("broken.png");
    ASSERT_TRUE(fixtures::writeFile(bad, "not really a png"));
    const QString good = dir.filePath("good.jpg");
    ASSERT_TRUE(fixtures::writeFile(good, fixtures::jpegBytes({})));

    const InfoRun run = runInfo({bad, good});
    // Exit code 1 marks the failed file, yet the good file is listed and takes index 1, since the
    // broken one gets no number.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 1);
    EXPECT_TRUE(run.lines[0].startsWith("1\tNo 001\t32\t16\t"));
    EXPECT_TRUE(run.errors.contains(bad)) << run.errors.toStdString();
}

TEST(InfoCommandTest, NoFilesIsAUsageError) {
    // No files at all gives 2, kept apart from a failed file's 1.
    EXPECT_EQ(runInfo({}).exitCode, 2);
}

namespace {

/// An A4 page and a Letter page, each with a line, drawn by Qt's PDF writer.
bool writeTwoPagePdf(const QString& path) {
    QPdfWriter writer(path);
    // At 72 dpi one painter unit is one point, and with zero margins the whole page can be drawn
    // on.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return false;
    }
    painter.drawLine(0, 0, 100, 100);
    // A size set before newPage applies to the next page.
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.newPage();
    painter.drawLine(0, 0, 100, 100);
    return painter.end();
}

} // namespace

TEST(InfoCommandTest, APdfGivesItsPagesAt300Dpi) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("two.pdf");
    ASSERT_TRUE(writeTwoPagePdf(pdf));
    const InfoRun run = runInfo({pdf});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Letter is 612 x 792 points, which at 300/72 gives 2550 x 3300. A4 is 595 x 842 points, which
    // gives 2479.2 x 3508.3; the expected 2480 x 3509 are those values rounded up.
    EXPECT_EQ(run.lines, (QStringList{"1\tNo 001\t2480\t3509\t8\t1\t300\t300\t" + pdf,
                                      "2\tNo 002\t2550\t3300\t8\t1\t300\t300\t" + pdf}));
}

TEST(InfoCommandTest, WithoutTheRasterizerLibraryAPdfFailsWithTheReasonAndImagesStillLoad) {
    QTemporaryDir dir;
    // The program alone in a folder of its own: no libpdfhelper64.so beside it.
    const QString program = dir.filePath("folionix");
    // Only the binary is copied into the temporary folder.
    ASSERT_TRUE(QFile::copy(testing_env::builtProgram(QStringLiteral("folionix")), program));
    const QString pdf = dir.filePath("two.pdf");
    ASSERT_TRUE(writeTwoPagePdf(pdf));
    const QString jpeg = dir.filePath("photo.jpg");
    ASSERT_TRUE(fixtures::writeFile(jpeg, fixtures::jpegBytes({})));

    const InfoRun run = runInfo({pdf, jpeg}, program);
    // The PDF fails with exit code 1 and a reason naming the missing library, while the JPEG is
    // still listed as page 1.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 1);
    EXPECT_TRUE(run.lines[0].startsWith("1\tNo 001\t32\t16\t"));
    EXPECT_TRUE(run.errors.contains(QStringLiteral(
        "PDF-Dateien können nicht gelesen werden: die Bibliothek libpdfhelper64.so fehlt.")))
        << run.errors.toStdString();
}

TEST(InfoCommandTest, TiffTakesThePagesOfAPdfInput) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("two.pdf");
    ASSERT_TRUE(writeTwoPagePdf(pdf));
    const QString tiff = dir.filePath("out.tif");
    QProcess process;
    process.start(testing_env::builtProgram(QStringLiteral("folionix")),
                  {QStringLiteral("tiff"), QStringLiteral("-o"), tiff, pdf});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    TIFF* file = TIFFOpen(QFile::encodeName(tiff).constData(), "r");
    ASSERT_NE(file, nullptr);
    // Each PDF page becomes one TIFF directory.
    EXPECT_EQ(TIFFNumberOfDirectories(file), 2);
    TIFFClose(file);
}

// A JPEG closed early with an end marker decodes in part: its page is listed, and stderr
// names the file as damaged; a run with nothing else wrong succeeds.
TEST(InfoCommandTest, ADamagedJpegIsListedWithANoteNamingIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    fixtures::JpegRecipe recipe;
    recipe.width = 256;
    recipe.height = 256;
    recipe.colour = [](int x, int y) { return qRgb(x, y, 255 - (x + y) / 2); };
    const QByteArray whole = fixtures::jpegBytes(recipe);
    const QString cut = dir.filePath(QStringLiteral("cut.jpg"));
    // FF D9 is the JPEG end-of-image marker, added after the first half of the bytes. The gradient
    // makes the compressed scan far larger than the header, so the cut falls in image data and the
    // 256 x 256 size still reads.
    ASSERT_TRUE(fixtures::writeFile(cut, whole.left(whole.size() / 2) + QByteArray("\xFF\xD9", 2)));
    const InfoRun run = runInfo({cut});
    // Damage alone does not fail the run: the exit code stays 0 and the note goes to stderr.
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 1);
    EXPECT_TRUE(run.lines[0].startsWith(QStringLiteral("1\tNo 001\t256\t256\t")));
    EXPECT_TRUE(run.errors.contains(QStringLiteral("beschädigt oder unvollständig")))
        << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(cut)) << run.errors.toStdString();
}
