// The helper program as the main program runs it: a real process on real pages.

#include "OcrTestSupport.h"
#include "common/TestEnvironment.h"
#include "ocr/OcrProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

using namespace ocrtest;

namespace {

// Key=value lines with CRLF endings, as the helper reads them from the info file. The first test
// expects each value back as PDF document info, including a non-ASCII author that must survive as
// UTF-8.
const QString kInfoLines = QStringLiteral(
    "Author=Anna Ärger\r\nCreator=Tarnholts Folionix light https://www.tarnholt.de\r\n"
    "Producer=Tarnholts Folionix light\r\nSubject=Quartal 3\r\nKeywords=Rechnung,2024\r\n"
    "Title=Tarnholts Folionix Light - Ablage\r\n");

// Fixture: a temporary folder with the hand-off TIFF and info file, and an output folder for the
// PDF. Each test writes the inputs, runs the built helper with arguments() and checks what is left
// in both places.
class HelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // A folder with blanks and quotes: each argument must arrive whole.
        m_outFolder = m_dir.filePath(QStringLiteral("Ablage 'Q\"1'"));
        ASSERT_TRUE(QDir().mkpath(m_outFolder));
        // The inputs lie outside the output folder, so outFolderEntries sees only what the helper
        // writes there.
        m_source = m_dir.filePath(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301.tif"));
        m_info = m_dir.filePath(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3302.DAT"));
        m_dest = m_outFolder + QStringLiteral("/Scan Ergebnis.pdf");
    }

    // Renders each page, writes them all into one multi-page TIFF, then writes the info text as
    // UTF-8. Callers wrap it in ASSERT_NO_FATAL_FAILURE because a failed ASSERT in the writers
    // only leaves this function.
    void writeInputs(const std::vector<TextPage>& pages) {
        std::vector<QImage> images;
        for (const TextPage& page : pages) {
            images.push_back(renderTextPage(page));
        }
        writeTiff(m_source, images);
        QFile info(m_info);
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write(kInfoLines.toUtf8());
    }

    // Builds name=value arguments, each as one argument, never joined into a shell line. A null
    // pid leaves PID out entirely, while an empty non-null string would send "PID=". The defaults
    // give an accepted call: the caller id, Override=Yes and PDFFORMAT=0.
    QStringList arguments(const QString& pid = QString::fromLatin1(ocr::kCallerId),
                          const QString& override = QStringLiteral("Yes"),
                          const QString& pdfFormat = QStringLiteral("0")) const {
        QStringList args{QStringLiteral("Source=") + m_source, QStringLiteral("Dest=") + m_dest,
                         QStringLiteral("Info=") + m_info};
        if (!pid.isNull()) {
            args << QStringLiteral("PID=") + pid;
        }
        // The caller's id is checked: the helper runs only while its parent does.
        args << QStringLiteral("I=%1").arg(QCoreApplication::applicationPid())
             << QStringLiteral("Override=") + override << QStringLiteral("PDFFORMAT=") + pdfFormat;
        return args;
    }

    QStringList outFolderEntries() const {
        // Hidden files count too, so a hidden temporary file left by the helper would fail the
        // empty-folder checks.
        return QDir(m_outFolder).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir m_dir;
    QString m_outFolder;
    QString m_source;
    QString m_info;
    QString m_dest;
};

/// Waits until the process has its own handler for the signal (the caught-signal
/// mask in /proc/PID/status), or it has ended.
bool waitUntilCatching(QProcess& process, int signal) {
    const QString statusPath = QStringLiteral("/proc/%1/status").arg(process.processId());
    // SigCgt is a hexadecimal mask with bit n-1 for signal n: SIGTERM (15) is bit 14, 0x4000.
    const quint64 bit = quint64(1) << (signal - 1);
    // Up to 2000 rounds with a 5 ms wait, about 10 s in all. Stops early with false when the
    // status file can no longer be opened or the process has finished.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        QFile status(statusPath);
        if (!status.open(QIODevice::ReadOnly)) {
            return false;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("SigCgt:") &&
                (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit)) {
                return true;
            }
        }
        if (process.waitForFinished(5)) {
            return false;
        }
    }
    return false;
}

// Three mixed pages through the real helper. The test expects exit code 0, only the PDF in the
// output folder, both inputs deleted, a file qpdf accepts, page sizes from 300 dpi, each page's
// words, and document info taken from the info file.
TEST_F(HelperTest, WritesSearchablePdfAndDeletesHandOffFiles) {
    const std::vector<TextPage> pages = mixedPages();
    ASSERT_NO_FATAL_FAILURE(writeInputs(pages));
    const ToolResult result =
        runTool(testing_env::builtProgram(QStringLiteral("Ocravo64")), arguments());
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    EXPECT_EQ(outFolderEntries(), QStringList{QStringLiteral("Scan Ergebnis.pdf")});
    EXPECT_FALSE(QFile::exists(m_source));
    EXPECT_FALSE(QFile::exists(m_info));
    EXPECT_TRUE(qpdfCheckPasses(m_dest));
    QStringList sizes;
    for (const TextPage& page : pages) {
        sizes << expectedPageSize(page.size);
    }
    EXPECT_EQ(pdfPageSizes(m_dest), sizes);
    for (int i = 0; i < int(pages.size()); ++i) {
        // Both sides are lower-cased with white space collapsed, so only the words and their order
        // must match, not line breaks or case.
        const QString text = normalizedText(pdfText(m_dest, i + 1));
        EXPECT_TRUE(text.contains(normalizedText(pages[i].lines.join(QLatin1Char(' ')))))
            << "page " << i + 1 << ": " << text.toStdString();
    }
    EXPECT_EQ(pdfInfoValue(m_dest, QStringLiteral("Title")),
              QStringLiteral("Tarnholts Folionix Light - Ablage"));
    EXPECT_EQ(pdfInfoValue(m_dest, QStringLiteral("Author")), QStringLiteral("Anna Ärger"));
    EXPECT_EQ(pdfInfoValue(m_dest, QStringLiteral("Subject")), QStringLiteral("Quartal 3"));
    EXPECT_EQ(pdfInfoValue(m_dest, QStringLiteral("Keywords")), QStringLiteral("Rechnung,2024"));
    EXPECT_EQ(pdfInfoValue(m_dest, QStringLiteral("Creator")),
              QStringLiteral("Tarnholts Folionix light https://www.tarnholt.de"));
    EXPECT_EQ(pdfInfoValue(m_dest, QStringLiteral("Producer")),
              QStringLiteral("Tarnholts Folionix light"));
}

// Ten copies of the three pages make 30, so the job is still running when SIGTERM arrives. The
// helper must treat the signal like a user cancel: a normal exit with code 1, the cancel message,
// an empty output folder and the inputs deleted.
TEST_F(HelperTest, TerminationSignalCancelsLikeClosingTheWindow) {
    std::vector<TextPage> pages;
    for (int i = 0; i < 10; ++i) {
        for (const TextPage& page : mixedPages()) {
            pages.push_back(page);
        }
    }
    ASSERT_NO_FATAL_FAILURE(writeInputs(pages));
    QProcess helper;
    helper.start(testing_env::builtProgram(QStringLiteral("Ocravo64")), arguments());
    ASSERT_TRUE(helper.waitForStarted());
    // The job starts as soon as the helper catches the signal, so the signal comes
    // right then: at the start of 30 pages, however fast the machine recognises them.
    ASSERT_TRUE(waitUntilCatching(helper, SIGTERM)) << "the helper never caught SIGTERM";
    // On Unix, terminate sends SIGTERM.
    helper.terminate();
    ASSERT_TRUE(helper.waitForFinished(30000));
    const QString err = QString::fromUtf8(helper.readAllStandardError());
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Ocravo64: Anwender Abbruch"))) << err.toStdString();
    EXPECT_TRUE(outFolderEntries().isEmpty());
    EXPECT_FALSE(QFile::exists(m_source));
    EXPECT_FALSE(QFile::exists(m_info));
}

// I= carries the caller's process id. Changing it to 1 makes it differ from the helper's real
// parent, this test process, so the helper must refuse without touching the inputs.
TEST_F(HelperTest, CallerThatIsNoLongerItsParentGetsNoJob) {
    ASSERT_NO_FATAL_FAILURE(writeInputs({mixedPages()[0]}));
    // A caller id that is not the parent's: the caller that started the helper has
    // ended and it was taken over by another process.
    QStringList args = arguments();
    // The anchors make only the whole I= argument match, not other arguments that contain digits.
    args.replaceInStrings(QRegularExpression(QStringLiteral("^I=\\d+$")), QStringLiteral("I=1"));
    // Guards against the replacement silently matching nothing.
    ASSERT_TRUE(args.contains(QStringLiteral("I=1")));

    const ToolResult result = runTool(testing_env::builtProgram(QStringLiteral("Ocravo64")), args);

    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_TRUE(outFolderEntries().isEmpty());
    EXPECT_TRUE(QFile::exists(m_source)) << "nothing touched";
    EXPECT_TRUE(QFile::exists(m_info));
}

// One refusal: the argument values to send, how to prepare the files, the expected start of the
// error text, and whether the helper deletes the inputs.
struct RefusalCase {
    const char* name;
    QString pid;
    QString override;
    QString pdfFormat;
    bool destinationExists;
    bool sourceIsText;
    bool withoutEngine;
    const char* message; ///< start of the error text; empty: none shown
    bool inputsDeleted;
};

// gtest prints the case name in failure output instead of the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class HelperRefusalTest : public HelperTest, public ::testing::WithParamInterface<RefusalCase> {};

// Prepares the files as the case says, runs the helper once, then checks the exit code, the
// message, the inputs and that an existing destination keeps its old content.
TEST_P(HelperRefusalTest, FailsWithExitCodeOneAndLeavesDestinationAlone) {
    const RefusalCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(writeInputs({mixedPages()[0]}));
    if (c.sourceIsText) {
        QFile source(m_source);
        ASSERT_TRUE(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
        source.write("kein Bild\n");
    }
    if (c.destinationExists) {
        QFile dest(m_dest);
        ASSERT_TRUE(dest.open(QIODevice::WriteOnly));
        dest.write("alte Datei");
    }
    QString program = testing_env::builtProgram(QStringLiteral("Ocravo64"));
    if (c.withoutEngine) {
        // A copy of the program in a folder without the engine library beside it.
        const QString copy = m_dir.filePath(QStringLiteral("Ocravo64"));
        ASSERT_TRUE(QFile::copy(program, copy));
        program = copy;
    }

    const ToolResult result = runTool(program, arguments(c.pid, c.override, c.pdfFormat));

    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    // An empty message means the helper must print no prefixed message at all.
    if (*c.message) {
        EXPECT_TRUE(
            result.err.contains(QStringLiteral("Ocravo64: ") + QString::fromUtf8(c.message)))
            << result.err.toStdString();
    } else {
        EXPECT_FALSE(result.err.contains(QStringLiteral("Ocravo64: "))) << result.err.toStdString();
    }
    EXPECT_EQ(QFile::exists(m_source), !c.inputsDeleted);
    EXPECT_EQ(QFile::exists(m_info), !c.inputsDeleted);
    if (c.destinationExists) {
        QFile dest(m_dest);
        ASSERT_TRUE(dest.open(QIODevice::ReadOnly));
        EXPECT_EQ(dest.readAll(), QByteArray("alte Datei"));
    }
    // Exactly one entry, the old file, when one existed; otherwise the folder stays empty, so no
    // partial PDF is left.
    EXPECT_EQ(outFolderEntries().size(), c.destinationExists ? 1 : 0);
}

const QString kPid = QString::fromLatin1(ocr::kCallerId);
const QString kYes = QStringLiteral("Yes");
const QString kPdf = QStringLiteral("0");

// Only an exact "Yes" allows overwriting. A wrong or missing caller id is refused silently and
// leaves the inputs. A non-numeric format is refused before the inputs are touched, while an
// unsupported format, an unreadable image and a missing engine library fail later, after which the
// inputs are gone.
INSTANTIATE_TEST_SUITE_P(
    Refusals, HelperRefusalTest,
    ::testing::Values(RefusalCase{"ExistingDestinationWithoutExactYes", kPid, QStringLiteral("yes"),
                                  kPdf, true, false, false, "Die Datei existiert bereits", true},
                      RefusalCase{"WrongCallerId", QStringLiteral("FolionixOcravoHandoff-v2"), kYes,
                                  kPdf, true, false, false, "", false},
                      RefusalCase{"MissingCallerId", QString(), kYes, kPdf, false, false, false, "",
                                  false},
                      RefusalCase{"OutputKindNotANumber", kPid, kYes, QStringLiteral("abc"), true,
                                  false, false, "'abc' ist kein gültiger Integerwert", false},
                      RefusalCase{"OutputKindWithoutSaver", kPid, kYes, QStringLiteral("1"), true,
                                  false, false, "OCR Server create error: ", true},
                      RefusalCase{"SourceNotAnImage", kPid, kYes, kPdf, true, true, false,
                                  "Image load error: ", true},
                      RefusalCase{"MissingEngineLibrary", kPid, kYes, kPdf, false, false, true,
                                  "Cannot locate NSOCR.dll!", true}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

} // namespace
