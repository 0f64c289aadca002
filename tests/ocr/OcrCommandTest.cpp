// folionix ocr: the same hand-off from the command line.

#include "OcrTestSupport.h"
#include "common/TestEnvironment.h"
#include "ocr/OcrLanguages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace ocrtest;

namespace {

QString folionix() {
    return testing_env::builtProgram(QStringLiteral("folionix"));
}

// Returns "(unreadable)" when the file can't be opened, so a comparison against the expected bytes
// fails with a readable message instead of comparing empty data.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // True only if the file opens and every byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// Sets an environment variable for this process and the programs it starts, and
/// restores it at the end of the scope.
class EnvironmentOverride {
public:
    // Records whether the variable was set, and its old value, before overwriting it. The
    // destructor can then tell "unset" apart from "set to empty" and restore exactly that. Copies
    // are deleted so the restore happens once.
    EnvironmentOverride(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvironmentOverride() {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

/// True when the process has its own handler for `signal` (the caught-signal mask
/// in /proc/PID/status).
bool catchesSignal(qint64 pid, int signal) {
    // A process that has ended has no status file, which counts as not catching the signal.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    // SigCgt is a hexadecimal mask where bit n-1 stands for signal n. For SIGTERM (15) that is bit
    // 14, value 0x4000.
    const quint64 bit = quint64(1) << (signal - 1);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            // mid(7) skips the "SigCgt:" label before the hexadecimal digits.
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit) != 0;
        }
    }
    return false;
}

} // namespace

TEST(OcrCommandTest, WritesSearchablePdfWithDocumentInfo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<TextPage> pages = mixedPages();
    // The two inputs differ in format, and one name holds spaces, so both loaders and the argument
    // passing are exercised.
    const QString first = dir.filePath(QStringLiteral("seite eins.png"));
    const QString second = dir.filePath(QStringLiteral("seite2.tif"));
    ASSERT_TRUE(renderTextPage(pages[0]).save(first));
    writeTiff(second, {renderTextPage(pages[1])});
    const QString out = dir.filePath(QStringLiteral("Ergebnis mit Text.pdf"));

    const ToolResult result =
        runTool(testing_env::builtProgram(QStringLiteral("folionix")),
                {QStringLiteral("ocr"), QStringLiteral("-o"), out, QStringLiteral("--title"),
                 QStringLiteral("Akte"), QStringLiteral("--author"), QStringLiteral("Anna"),
                 QStringLiteral("--subject"), QStringLiteral("Post"), QStringLiteral("--keywords"),
                 QStringLiteral("Rechnung,2024"), first, second});

    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(qpdfCheckPasses(out));
    EXPECT_EQ(pdfPageSizes(out).size(), 2);
    EXPECT_TRUE(normalizedText(pdfText(out, 1)).contains(QStringLiteral("rechnung nummer 4711")));
    EXPECT_TRUE(normalizedText(pdfText(out, 2)).contains(QStringLiteral("quick brown fox")));
    // The command puts its own fixed text before the given title, while author, subject and
    // keywords pass through unchanged.
    EXPECT_EQ(pdfInfoValue(out, QStringLiteral("Title")),
              QStringLiteral("Tarnholts Folionix Light - Akte"));
    EXPECT_EQ(pdfInfoValue(out, QStringLiteral("Author")), QStringLiteral("Anna"));
    EXPECT_EQ(pdfInfoValue(out, QStringLiteral("Subject")), QStringLiteral("Post"));
    EXPECT_EQ(pdfInfoValue(out, QStringLiteral("Keywords")), QStringLiteral("Rechnung,2024"));
}

TEST(OcrCommandTest, WithoutOutputFileIsAUsageError) {
    const ToolResult result = runTool(testing_env::builtProgram(QStringLiteral("folionix")),
                                      {QStringLiteral("ocr"), QStringLiteral("seite.png")});
    // A missing -o is a usage error, exit code 2, and stderr shows the expected form of the
    // command.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains(QStringLiteral("folionix ocr -o OUT.pdf")));
}

TEST(OcrCommandTest, ListLangsPrintsTheLanguagesTesseractFinds) {
    const ToolResult ours =
        runTool(folionix(), {QStringLiteral("ocr"), QStringLiteral("--list-langs")});
    const ToolResult theirs =
        runTool(QStringLiteral("tesseract"), {QStringLiteral("--list-langs")});
    ASSERT_EQ(ours.exitCode, 0) << ours.err.toStdString();
    ASSERT_EQ(theirs.exitCode, 0);
    // Tesseract's first line names the folder.
    QStringList expected = theirs.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
    expected.sort();
    EXPECT_EQ(ours.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    // Guards against both lists being empty, which would compare equal.
    EXPECT_TRUE(expected.contains(QStringLiteral("deu")) &&
                expected.contains(QStringLiteral("eng")));
}

struct LanguageCase {
    const char* name;
    QStringList langOption; ///< empty: the setting's default, deu+eng
    const char* missing;    ///< the language reported missing; null: the run succeeds
};

class OcrLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(OcrLanguageTest, MissingLanguageDataIsNamedWithItsPackageBeforeAnyWork) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A data folder with English only (and the text layer's font), so the other
    // languages are missing whatever this machine has installed.
    const QString data = dir.filePath(QStringLiteral("tessdata"));
    ASSERT_TRUE(QDir().mkpath(data));
    const QString installed = ocr::languageDataFolder();
    for (const char* file : {"eng.traineddata", "pdf.ttf"}) {
        ASSERT_TRUE(QFile::link(installed + QLatin1Char('/') + QLatin1String(file),
                                data + QLatin1Char('/') + QLatin1String(file)));
    }
    // The override applies to this process and to the command it starts, and is undone when the
    // test's scope ends.
    const EnvironmentOverride prefix("TESSDATA_PREFIX", QFile::encodeName(data));
    const QString page = dir.filePath(QStringLiteral("seite.png"));
    ASSERT_TRUE(renderTextPage(mixedPages()[1]).save(page));
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    // A prior output file whose bytes must survive a failed run untouched.
    ASSERT_TRUE(writeBytes(out, "the previous file"));

    const ToolResult result =
        runTool(folionix(), QStringList{QStringLiteral("ocr"), QStringLiteral("-o"), out} +
                                GetParam().langOption + QStringList{page});

    if (!GetParam().missing) {
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_TRUE(qpdfCheckPasses(out));
        EXPECT_TRUE(normalizedText(pdfText(out)).contains(QStringLiteral("quick brown fox")));
        return;
    }
    const QString language = QString::fromLatin1(GetParam().missing);
    EXPECT_EQ(result.exitCode, 1);
    // The language is named in German quotation marks, together with the package to install below.
    EXPECT_TRUE(result.err.contains(QStringLiteral("„") + language + QStringLiteral("“")))
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("tesseract-ocr-") + language))
        << result.err.toStdString();
    // The absence of the helper's error text shows the check happened before any recognition
    // began.
    EXPECT_FALSE(result.err.contains(QStringLiteral("OCR Fehler"))) << "no helper was started";
    EXPECT_EQ(fileBytes(out), QByteArray("the previous file"));
    // Only the two files the test created remain, so no temporary or partial output was left
    // beside them.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("out.pdf"), QStringLiteral("seite.png")}));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, OcrLanguageTest,
    ::testing::Values(LanguageCase{"OptionNamesMissingLanguage",
                                   {QStringLiteral("--lang"), QStringLiteral("eng+fra")},
                                   "fra"},
                      LanguageCase{"SettingNamesMissingLanguage", {}, "deu"},
                      LanguageCase{"OptionWithInstalledLanguageSucceeds",
                                   {QStringLiteral("--lang"), QStringLiteral("eng")},
                                   nullptr}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
        return std::string(info.param.name);
    });

struct PageSizeCase {
    const char* name;
    const char* file;
    int dpi; ///< 0: the file carries no resolution
};

class OcrPageSizeTest : public ::testing::TestWithParam<PageSizeCase> {};

TEST_P(OcrPageSizeTest, SearchablePdfHasThePlainPdfsPageSizes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image = renderTextPage(mixedPages()[0]);
    if (GetParam().dpi > 0) {
        // Qt stores resolution per metre: 200 / 0.0254 = 7874.02, rounded to 7874.
        const int dpm = qRound(GetParam().dpi / 0.0254);
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
    }
    // The portable bitmap format has no resolution field.
    const QString input = dir.filePath(QLatin1String(GetParam().file));
    ASSERT_TRUE(image.save(input));
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    const QString searchable = dir.filePath(QStringLiteral("searchable.pdf"));
    const ToolResult a =
        runTool(folionix(), {QStringLiteral("pdf"), QStringLiteral("-o"), plain, input});
    const ToolResult b =
        runTool(folionix(), {QStringLiteral("ocr"), QStringLiteral("-o"), searchable, input});
    ASSERT_EQ(a.exitCode, 0) << a.err.toStdString();
    ASSERT_EQ(b.exitCode, 0) << b.err.toStdString();

    // With no stored resolution, the expected sheet uses 300 dpi.
    const int dpi = GetParam().dpi > 0 ? GetParam().dpi : 300; // folionix pdf's --dpi default
    // For example, 1700 pixels at 200 dpi give 1700 × 72 / 200 = 612 points.
    const QSizeF sheet(image.width() * 72.0 / dpi, image.height() * 72.0 / dpi);
    // The plain writer rounds to whole points, the searchable one does not.
    const QSizeF plainSize = onePageSize(plain);
    const QSizeF searchableSize = onePageSize(searchable);
    // The plain PDF allows half a point because it rounds to whole points; the searchable one must
    // match within 0.01.
    EXPECT_NEAR(plainSize.width(), sheet.width(), 0.5);
    EXPECT_NEAR(plainSize.height(), sheet.height(), 0.5);
    EXPECT_NEAR(searchableSize.width(), sheet.width(), 0.01);
    EXPECT_NEAR(searchableSize.height(), sheet.height(), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, OcrPageSizeTest,
                         ::testing::Values(PageSizeCase{"WithoutResolution", "seite.pbm", 0},
                                           PageSizeCase{"At200Dpi", "seite.png", 200}),
                         [](const ::testing::TestParamInfo<PageSizeCase>& info) {
                             return std::string(info.param.name);
                         });

struct TransparencyCase {
    const char* name;
    QImage::Format format;
};

class OcrTransparencyTest : public ::testing::TestWithParam<TransparencyCase> {};

TEST_P(OcrTransparencyTest, TransparentAreaComesOutWhite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 600 x 300 pixels at 300 dpi: a transparent sheet with an opaque black block.
    QImage image(600, 300, GetParam().format);
    if (image.format() == QImage::Format_Indexed8) {
        // Palette entry 0 is fully transparent black and entry 1 opaque black, so dropping the
        // alpha would turn the whole sheet black.
        image.setColorTable({qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 255)});
        image.fill(0);
    } else {
        image.fill(Qt::transparent);
    }
    // The block covers x 50–249 and y 50–149 in full-resolution pixels.
    for (int y = 50; y < 150; ++y) {
        for (int x = 50; x < 250; ++x) {
            image.setPixel(x, y,
                           image.format() == QImage::Format_Indexed8 ? 1 : qRgba(0, 0, 0, 255));
        }
    }
    // 300 / 0.0254 = 11811 dots per metre, so the sheet is 2 × 1 inches.
    const int dpm = qRound(300 / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    const QString input = dir.filePath(QStringLiteral("blatt.png"));
    ASSERT_TRUE(image.save(input));
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    const ToolResult result =
        runTool(folionix(), {QStringLiteral("ocr"), QStringLiteral("-o"), out, input});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    // Rendered at 75 dpi: a quarter of the pixels in each direction.
    const QString rendered = dir.filePath(QStringLiteral("page"));
    ASSERT_EQ(runTool(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("75"),
                       QStringLiteral("-singlefile"), out, rendered})
                  .exitCode,
              0);
    const QImage page(rendered + QStringLiteral(".pgm"));
    // 2 × 1 inches at 75 dpi give 150 × 75 pixels.
    ASSERT_EQ(page.size(), QSize(150, 75));
    // Rendered pixel (5, 5) is (20, 20) at full size, outside the block. (120, 60) maps to (480,
    // 240), to the right of and below it. (30, 25) maps to (120, 100), inside it.
    EXPECT_GE(qGray(page.pixel(5, 5)), 240) << "the transparent sheet is white";
    EXPECT_GE(qGray(page.pixel(120, 60)), 240);
    EXPECT_LE(qGray(page.pixel(30, 25)), 30) << "the opaque block stays black";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, OcrTransparencyTest,
    ::testing::Values(TransparencyCase{"PaletteWithTransparentEntry", QImage::Format_Indexed8},
                      TransparencyCase{"ColourWithAlpha", QImage::Format_ARGB32}),
    [](const ::testing::TestParamInfo<TransparencyCase>& info) {
        return std::string(info.param.name);
    });

TEST(OcrCommandTest, KilledCommandTakesItsHelperAlongAndKeepsTheOldOutput) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<QImage> images;
    // Three rounds of pages keep the helper busy long enough to be killed mid-run.
    for (int round = 0; round < 3; ++round) {
        for (const TextPage& page : mixedPages()) {
            images.push_back(renderTextPage(page));
        }
    }
    const QString input = dir.filePath(QStringLiteral("seiten.tif"));
    writeTiff(input, images);
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    ASSERT_TRUE(writeBytes(out, "the previous file"));

    QProcess command;
    command.start(folionix(), {QStringLiteral("ocr"), QStringLiteral("-o"), out, input});
    ASSERT_TRUE(command.waitForStarted());
    qint64 helper = 0;
    // The helper is at work once it handles SIGTERM (its job's cancel).
    ASSERT_TRUE(testing_env::waitFor(
        [&] {
            const QList<qint64> children =
                childProcesses(command.processId(), QStringLiteral("Ocravo64"));
            helper = children.isEmpty() ? 0 : children.front();
            // Matches the first child with that name, and waits up to 60 s until it also catches
            // SIGTERM.
            return helper != 0 && catchesSignal(helper, SIGTERM);
        },
        60000));
    ::kill(static_cast<pid_t>(command.processId()), SIGKILL);
    ASSERT_TRUE(command.waitForFinished());

    // The helper must end within 20 s of its parent's death.
    EXPECT_TRUE(waitForProcessEnd(helper, 20000)) << "the orphaned helper still runs";
    // The killed run must leave the earlier output byte for byte as it was.
    EXPECT_EQ(fileBytes(out), QByteArray("the previous file"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("out.pdf"), QStringLiteral("seiten.tif")}))
        << "no partial document beside the output";
}
