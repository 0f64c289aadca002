// The main program's side of OCR with the real helper program and engine.

#include "ocr/handoff/OcrHandoff.h"
#include "OcrTestSupport.h"
#include "common/ClientRoutines.h"
#include "common/ReplacingFile.h"
#include "common/Settings.h"
#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "output/DocumentTexts.h"
#include "pages/PageList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <stop_token>

#include <gtest/gtest.h>

using namespace ocrtest;

namespace {

// Builds a page from the rendered test image. A bilevel page gets 1 bit and 1 sample per pixel,
// and any other page gets 8 bits times 3 samples. Both kinds state 300 dpi, so the PDF page size
// follows from the pixel size.
pages::PageRef makePage(const TextPage& text) {
    const QImage image = renderTextPage(text);
    pages::TIOParams params;
    params.BitsPerSample = text.kind == PageKind::Bilevel ? 1 : 8;
    params.SamplesPerPixel = text.kind == PageKind::Bilevel ? 1 : 3;
    params.DpiX = params.DpiY = 300;
    return std::make_shared<pages::Page>(image, params);
}

// Lists only the plain files directly inside the instance cache folder. The tests that need to
// check working subfolders do so on their own.
QStringList cacheFiles() {
    return QDir(common::InstanceCacheFolder()).entryList(QDir::Files);
}

class HandoffTest : public ::testing::Test {
protected:
    // Fills the list from mixedPages and keeps the same page references in m_pages. Tests can then
    // check which objects remain in the list and what their parameters became after the hand-off.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const TextPage& page : mixedPages()) {
            m_pages.push_back(makePage(page));
        }
        m_list.appendPages(m_pages);
        m_settings.ocr = true;
        // The umlauts in the document properties check that these values reach the PDF info
        // dictionary unchanged.
        m_settings.title = QStringLiteral("Ablage März");
        m_settings.author = QStringLiteral("Anna Ärger");
        m_settings.subject = QStringLiteral("Quartal 3");
        m_settings.keywords = {QStringLiteral("Rechnung"), QStringLiteral("2024")};
        m_host.ui = &m_ui;
        // Records every call. A test then sees the window disabled and re-enabled around the
        // helper run as {false, true}, and an empty list means the helper was never started.
        m_host.setWindowEnabled = [this](bool enabled) { m_windowStates << enabled; };
        m_host.programFolder = testing_env::builtProgram(QString());
        // Blanks and double quotes in both the folder name and the file name check that such a
        // destination survives the hand-off intact.
        m_dest = m_dir.filePath(QStringLiteral("Ablage 2024/Scan \"A\" 1.pdf"));
        // Creates the destination's folder, so that only the file itself is missing when a test
        // starts.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_dest).path()));
    }

    QTemporaryDir m_dir;
    pages::PageSequence m_pages;
    pages::PageList m_list;
    output::PdfSaveSettings m_settings;
    common::RecordingUiServices m_ui;
    QList<bool> m_windowStates;
    ocr::OcrHandoffHost m_host;
    QString m_dest;
};

TEST_F(HandoffTest, AllPagesBecomeSearchablePdfAndListIsClearedAfterSuccess) {
    m_settings.clearAfterSave = true;
    // false as the third argument hands off every page in the list rather than only the selection.
    const ocr::OcrSaveResult result = ocr::SaveOcrPdf(m_dest, m_list, false, m_settings, m_host);

    ASSERT_TRUE(result.succeeded) << m_ui.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(result.pagesHandedOff, 3);
    EXPECT_TRUE(result.listCleared);
    EXPECT_TRUE(m_list.isEmpty());
    EXPECT_TRUE(m_ui.errors.isEmpty());
    EXPECT_EQ(m_windowStates, (QList<bool>{false, true}));
    // After a success neither the page file nor any working file may stay in the cache; the
    // message lists whatever remains.
    EXPECT_TRUE(cacheFiles().isEmpty()) << cacheFiles().join(QLatin1Char(' ')).toStdString();
    // Each page keeps the compression it was handed off with.
    EXPECT_EQ(m_pages[0]->params().TIFF_Compression, pages::ioTIFF_G4FAX);
    EXPECT_EQ(m_pages[1]->params().TIFF_Compression, pages::ioTIFF_LZW);
    EXPECT_EQ(m_pages[2]->params().TIFF_Compression, pages::ioTIFF_G4FAX);

    EXPECT_TRUE(qpdfCheckPasses(m_dest));
    // 1-bit pages stay 1-bit through the page file: the PDF holds them as fax images.
    const QString images =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), m_dest}).out;
    // pdfimages -list prints two header lines before one row per image, so with one image per
    // page, row k describes page k.
    const QStringList rows = images.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(rows.size(), 3) << images.toStdString();
    EXPECT_TRUE(rows[0].contains(QLatin1String(" ccitt ")));
    // The 8-bit colour page ends up as JPEG, while both 1-bit pages keep their fax (CCITT)
    // compression.
    EXPECT_TRUE(rows[1].contains(QLatin1String(" jpeg ")));
    EXPECT_TRUE(rows[2].contains(QLatin1String(" ccitt ")));
    QStringList sizes;
    for (const TextPage& page : mixedPages()) {
        sizes << expectedPageSize(page.size);
    }
    // Page sizes must come out in list order and match the sheet each page was rendered for.
    EXPECT_EQ(pdfPageSizes(m_dest), sizes);
    EXPECT_TRUE(normalizedText(pdfText(m_dest, 2)).contains(QStringLiteral("quick brown fox")));
    // The Title is the fixed program name, then a blank, a dash and a blank, then the user's
    // title.
    EXPECT_EQ(pdfInfoValue(m_dest, QStringLiteral("Title")),
              QStringLiteral("Tarnholts Folionix Light - Ablage März"));
    EXPECT_EQ(pdfInfoValue(m_dest, QStringLiteral("Author")), QStringLiteral("Anna Ärger"));
    EXPECT_EQ(pdfInfoValue(m_dest, QStringLiteral("Subject")), QStringLiteral("Quartal 3"));
    // Keywords are joined with a bare comma and no blank.
    EXPECT_EQ(pdfInfoValue(m_dest, QStringLiteral("Keywords")), QStringLiteral("Rechnung,2024"));
    EXPECT_EQ(pdfInfoValue(m_dest, QStringLiteral("Creator")), output::pdfCreator());
    EXPECT_EQ(pdfInfoValue(m_dest, QStringLiteral("Producer")), output::pdfProducer());
}

TEST_F(HandoffTest, SelectedPagesGoInSelectionOrderAndOnlyTheyAreRemoved) {
    m_settings.clearAfterSave = true;
    // Selecting row 2 first and then adding row 0 makes the selection order differ from the row
    // order. The ASSERT confirms that selectedRows keeps the order of selection, {2, 0}.
    m_list.selectRows({2});
    m_list.selectionModel()->select(m_list.index(0), QItemSelectionModel::Select);
    ASSERT_EQ(m_list.selectedRows(), (QList<int>{2, 0}));
    // true hands off only the selected pages.
    const ocr::OcrSaveResult result = ocr::SaveOcrPdf(m_dest, m_list, true, m_settings, m_host);

    ASSERT_TRUE(result.succeeded) << m_ui.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(result.pagesHandedOff, 2);
    // The rest of the list stays, and so do the keywords the caller would empty.
    EXPECT_FALSE(result.listCleared);
    ASSERT_EQ(m_list.count(), 1);
    // Only the unselected middle page is left.
    EXPECT_EQ(m_list.page(0), m_pages[1]);
    // The PDF holds row 2's sheet first and row 0's sheet second, following the selection order
    // rather than the row order.
    EXPECT_EQ(pdfPageSizes(m_dest), (QStringList{expectedPageSize(mixedPages()[2].size),
                                                 expectedPageSize(mixedPages()[0].size)}));
    // This is the text of the second PDF page, which came from list row 0.
    EXPECT_TRUE(normalizedText(pdfText(m_dest, 1)).contains(QStringLiteral("kündigung")));
}

TEST_F(HandoffTest, ClearAfterSaveRemovesExactlyTheHandedOffPagesAndKeepsThoseAddedMeanwhile) {
    m_settings.clearAfterSave = true;
    // While the page file is written a scanned sheet arrives and a saved page moves.
    const pages::PageRef scanned = makePage(mixedPages()[0]);
    QList<int> progress;
    // Only on the first progress report, a new page is appended and row 2 is moved to the front,
    // so the list changes while the hand-off is running. Later reports are just recorded.
    m_host.progress = [&](int percent) {
        if (progress.isEmpty()) {
            m_list.appendPages({scanned});
            m_list.movePages({2}, 0);
        }
        progress << percent;
    };
    const ocr::OcrSaveResult result = ocr::SaveOcrPdf(m_dest, m_list, false, m_settings, m_host);

    ASSERT_TRUE(result.succeeded) << m_ui.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(progress.isEmpty());
    // The hand-off keeps the pages in the order they had when it started, unaffected by the move.
    EXPECT_EQ(result.handedOff, m_pages);
    // Handed-off pages are removed by identity, not by row. After the move their rows differ, yet
    // all three go and the appended page stays.
    ASSERT_EQ(m_list.count(), 1);
    EXPECT_EQ(m_list.page(0), scanned) << "the page that came during the hand-off stays";
    // The PDF still has only the three handed-off pages.
    EXPECT_EQ(pdfPageSizes(m_dest).size(), 3);
}

TEST_F(HandoffTest, ACancelWhileThePageFileIsWrittenStartsNothingAndKeepsThePages) {
    m_settings.clearAfterSave = true;
    std::stop_source cancel;
    m_host.stop = cancel.get_token();
    // The first progress report requests the stop. This happens while the page file is still being
    // written, before the helper could start.
    m_host.progress = [&](int) { cancel.request_stop(); };
    const ocr::OcrSaveResult result = ocr::SaveOcrPdf(m_dest, m_list, false, m_settings, m_host);

    // A cancel is reported as cancelled, not as a failure with an error message.
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(m_list.count(), 3);
    EXPECT_TRUE(m_windowStates.isEmpty()) << "the helper never ran";
    EXPECT_TRUE(m_ui.errors.isEmpty());
    EXPECT_TRUE(cacheFiles().isEmpty()) << "the page file goes with the cancel";
    EXPECT_FALSE(QFile::exists(m_dest));
}

TEST_F(HandoffTest, FailingHelperShowsOcrErrorAndKeepsThePages) {
    // Language data that is there but unusable makes the helper fail at once.
    const QString data = m_dir.filePath(QStringLiteral("tessdata"));
    ASSERT_TRUE(QDir().mkpath(data));
    QFile broken(data + QStringLiteral("/zzz.traineddata"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a model");
    broken.close();
    // Keeps the previous value so the environment can be put back afterwards.
    const QByteArray oldPrefix = qgetenv("TESSDATA_PREFIX");
    qputenv("TESSDATA_PREFIX", QFile::encodeName(data));
    // Writes a persisted setting. It is reset right after the call and before any check, so a
    // failing expectation cannot leave it behind for later tests.
    common::settings::OcrLanguages.write(QStringLiteral("zzz"));
    m_settings.clearAfterSave = true;
    const ocr::OcrSaveResult result = ocr::SaveOcrPdf(m_dest, m_list, false, m_settings, m_host);
    common::settings::OcrLanguages.write(QString());
    // An empty previous value is treated as unset and removed, rather than set to an empty string.
    if (oldPrefix.isEmpty()) {
        qunsetenv("TESSDATA_PREFIX");
    } else {
        qputenv("TESSDATA_PREFIX", oldPrefix);
    }

    EXPECT_FALSE(result.succeeded);
    EXPECT_FALSE(result.listCleared);
    // The general OCR error is shown exactly once. The list stays intact and the window is
    // re-enabled.
    EXPECT_EQ(m_ui.errors, QStringList{QStringLiteral("OCR Fehler")});
    EXPECT_EQ(m_list.count(), 3);
    EXPECT_EQ(m_windowStates, (QList<bool>{false, true}));
    EXPECT_FALSE(QFile::exists(m_dest));
}

TEST_F(HandoffTest, MissingLanguageDataIsNamedAndNothingIsHandedOff) {
    // Languages are joined with '+'. Only zzz_old is named in the message, so deu passes the
    // check.
    common::settings::OcrLanguages.write(QStringLiteral("deu+zzz_old"));
    m_settings.clearAfterSave = true;
    const ocr::OcrSaveResult result = ocr::SaveOcrPdf(m_dest, m_list, false, m_settings, m_host);
    common::settings::OcrLanguages.write(QString());

    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(result.refused);
    EXPECT_EQ(result.pagesHandedOff, 0);
    // The package name comes from the language code with underscores turned into hyphens, so
    // zzz_old becomes tesseract-ocr-zzz-old.
    EXPECT_EQ(m_ui.errors,
              QStringList{QStringLiteral(
                  "Die Sprachdaten für die Texterkennung in „zzz_old“ sind nicht installiert. "
                  "Bitte installieren Sie das Paket tesseract-ocr-zzz-old.")});
    EXPECT_TRUE(m_windowStates.isEmpty()) << "the helper never ran";
    EXPECT_TRUE(cacheFiles().isEmpty()) << "no page file was written";
    EXPECT_EQ(m_list.count(), 3);
    EXPECT_FALSE(QFile::exists(m_dest));
}

TEST_F(HandoffTest, KilledHelperLeavesNoWorkingFiles) {
    const QDir cache(common::InstanceCacheFolder());
    bool sawWorkFiles = false;
    // Once the engine has its working files (in the folder the hand-off named, inside
    // the instance cache folder), the helper is killed.
    QTimer watch;
    // Polls the cache. The slot can only run while SaveOcrPdf processes events, and the later
    // ASSERT on sawWorkFiles confirms that it did.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QStringList work = cache.entryList({QStringLiteral("ocr-*")}, QDir::Dirs);
        // Waits until there is exactly one ocr-* folder containing a document-* subfolder, that
        // is, until the engine has begun writing its working files.
        if (work.size() != 1 || QDir(cache.filePath(work.front()))
                                    .entryList({QStringLiteral("document-*")}, QDir::Dirs)
                                    .isEmpty()) {
            return;
        }
        sawWorkFiles = true;
        // SIGKILL gives the helper no chance to clean up, so the empty cache checked below shows
        // that cleanup happens on the main program's side.
        for (const qint64 pid :
             childProcesses(QCoreApplication::applicationPid(), QStringLiteral("Ocravo64"))) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        // Stopping the timer makes the kill happen only once.
        watch.stop();
    });
    // Polls every 5 ms.
    watch.start(5);
    const ocr::OcrSaveResult result = ocr::SaveOcrPdf(m_dest, m_list, false, m_settings, m_host);

    ASSERT_TRUE(sawWorkFiles);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(m_ui.errors, QStringList{QStringLiteral("OCR Fehler")});
    EXPECT_TRUE(cacheFiles().isEmpty()) << cacheFiles().join(QLatin1Char(' ')).toStdString();
    // Besides files, no subfolders of any kind may stay in the cache.
    EXPECT_TRUE(cache.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // Hidden files count too, so nothing half-written may be left beside the destination.
    EXPECT_TRUE(QDir(QFileInfo(m_dest).path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(HandoffTest, MissingHelperOnlySaysSoAndLeavesPageFileInCache) {
    // Points to a folder that does not contain the helper program.
    m_host.programFolder = m_dir.path();
    const ocr::OcrSaveResult result = ocr::SaveOcrPdf(m_dest, m_list, false, m_settings, m_host);

    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(m_ui.errors, QStringList{QStringLiteral("File not exists, Ocravo64.exe")});
    EXPECT_TRUE(m_windowStates.isEmpty());
    EXPECT_EQ(m_list.count(), 3);
    const QStringList files = cacheFiles();
    // The page file written before the helper lookup stays behind: one .tif whose name is 36
    // characters plus the 4 of ".tif".
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.front().endsWith(QLatin1String(".tif")));
    EXPECT_EQ(files.front().size(), 36 + 4);
}

// A destination that cannot take the file is refused before the pages are written for
// the helper, so no recognition runs for nothing.
TEST_F(HandoffTest, ADestinationThatIsAFolderIsRefusedBeforeAnyWork) {
    // Turns the destination path into a folder.
    ASSERT_TRUE(QDir().mkpath(m_dest));
    // SaveOcrPdf must throw here; returning normally fails the test.
    try {
        ocr::SaveOcrPdf(m_dest, m_list, false, m_settings, m_host);
        FAIL() << "no error";
    } catch (const common::DestinationError& e) {
        EXPECT_EQ(e.issue(), common::DestinationIssue::Folder);
    }
    // No page file is written, no helper runs, the list is unchanged and the folder is untouched.
    EXPECT_TRUE(cacheFiles().isEmpty());
    EXPECT_TRUE(m_windowStates.isEmpty());
    EXPECT_EQ(m_list.count(), 3);
    EXPECT_TRUE(QFileInfo(m_dest).isDir());
}

// One input case for ocrInfoLines. expected holds the four lines that vary, in the order given in
// its comment.
struct InfoCase {
    const char* name;
    QString title;
    QStringList keywords;
    QString author;
    QStringList expected; ///< Author, Subject, Keywords and Title lines
};

// Makes gtest print a parameter by its name instead of as a byte dump.
void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.name;
}

class InfoLinesTest : public ::testing::TestWithParam<InfoCase> {};

// The six lines are Author, Creator, Producer, Subject, Keywords and Title. Only the second and
// third are fixed.
TEST_P(InfoLinesTest, SixLinesInFixedOrder) {
    output::PdfSaveSettings settings;
    settings.title = GetParam().title;
    settings.author = GetParam().author;
    settings.subject = QStringLiteral("S");
    settings.keywords = GetParam().keywords;
    const QStringList lines = ocr::ocrInfoLines(settings);
    const QStringList& e = GetParam().expected;
    EXPECT_EQ(lines,
              (QStringList{e[0], QStringLiteral("Creator=") + output::pdfCreator(),
                           QStringLiteral("Producer=Tarnholts Folionix light"), e[1], e[2], e[3]}));
}

// An empty title gives the program name alone, with no dash. A "\r\n" pair and a lone "\n" each
// become one blank, so "A\nB" reads "A B".
INSTANTIATE_TEST_SUITE_P(
    Lines, InfoLinesTest,
    ::testing::Values(
        InfoCase{"EmptyTitleGivesProductName",
                 QString(),
                 {},
                 QString(),
                 {QStringLiteral("Author="), QStringLiteral("Subject=S"),
                  QStringLiteral("Keywords="), QStringLiteral("Title=Tarnholts Folionix Light")}},
        InfoCase{"TitleAndKeywordTokens",
                 QStringLiteral("Akte"),
                 {QStringLiteral("Rechnung"), QStringLiteral("2024")},
                 QStringLiteral("Anna"),
                 {QStringLiteral("Author=Anna"), QStringLiteral("Subject=S"),
                  QStringLiteral("Keywords=Rechnung,2024"),
                  QStringLiteral("Title=Tarnholts Folionix Light - Akte")}},
        InfoCase{"LineBreakInValueStaysOnItsLine",
                 QStringLiteral("Zeile 1\r\nZeile 2"),
                 {},
                 QStringLiteral("A\nB"),
                 {QStringLiteral("Author=A B"), QStringLiteral("Subject=S"),
                  QStringLiteral("Keywords="),
                  QStringLiteral("Title=Tarnholts Folionix Light - Zeile 1 Zeile 2")}}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

// A fixed mapping from mode to the helper's output kind: 1→0, 2→2 and 3→1, while 0 gives the same
// result as 1.
TEST(OcrOutputKindTest, ModeSelectsHelperOutputKind) {
    EXPECT_EQ(ocr::ocrOutputKind(1), 0);
    EXPECT_EQ(ocr::ocrOutputKind(2), 2);
    EXPECT_EQ(ocr::ocrOutputKind(3), 1);
    EXPECT_EQ(ocr::ocrOutputKind(0), 0);
}

} // namespace
