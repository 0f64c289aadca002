// The engine library through its exported operations, on real page images.

#include "NsocrApi.h"
#include "OcrTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace nsocr;
using namespace ocrtest;

namespace {

// Reinterprets the QString's UTF-16 buffer as char16_t for the engine's string parameters. The
// pointer lives only as long as `text`, so each caller passes a temporary that lasts until the end
// of the full expression containing the engine call.
const char16_t* u16(const QString& text) {
    return reinterpret_cast<const char16_t*>(text.utf16());
}

// Gives each test a fresh engine session: configuration, recognition and image handles from one
// initialisation, a searchable-PDF saver with a document already started, and a temporary folder
// for every input and output. TearDown expects uninitialisation to succeed even after tests that
// destroyed handles themselves.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // A fatal assertion in SetUp makes gtest skip the test body, so no test runs with a handle
        // left at zero.
        ASSERT_EQ(Engine_InitializeAdvanced(&m_cfg, &m_ocr, &m_img), kOk);
        ASSERT_EQ(Svr_Create(m_cfg, kSaverSearchablePdf, &m_svr), kOk);
        // The document starts before any test sets options; tests that change options either start
        // a new document or check that the late option still applies.
        ASSERT_EQ(Svr_NewDocument(m_svr), kOk);
    }
    void TearDown() override { EXPECT_EQ(Engine_Uninitialize(), kOk); }

    // Every file a test writes goes into the temporary folder, which is removed together with the
    // fixture.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    /// Renders `pages` into a TIFF and loads it.
    void loadPages(const std::vector<TextPage>& pages) {
        std::vector<QImage> images;
        for (const TextPage& page : pages) {
            images.push_back(renderTextPage(page));
        }
        // All pages go into one multi-page TIFF, so a single load gives the image handle every
        // page in order.
        writeTiff(path(QStringLiteral("pages.tif")), images);
        // An ASSERT inside a void helper only returns from the helper, so callers wrap this call
        // in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(Img_LoadFile(m_img, u16(path(QStringLiteral("pages.tif")))), kOk);
    }

    /// Polls a background run to its end; returns its result and the progress seen.
    Code pollToEnd(std::vector<int>& progress) {
        Code result = kPending;
        // With kOcrResult the call returns kPending while the background run works, and the run's
        // final code once it has ended. Progress is sampled only while pending, so the list never
        // holds a reading taken after completion. The 20 ms sleep keeps the loop from spinning.
        while ((result = Ocr_ProcessPages(m_img, 0, 0, 0, 0, kOcrResult)) == kPending) {
            progress.push_back(Ocr_ProcessPages(m_img, 0, 0, 0, 0, kOcrProgress));
            QThread::msleep(20);
        }
        return result;
    }

    // Constructed before SetUp runs, so the folder exists, and is checked for validity there,
    // before any helper writes into it.
    QTemporaryDir m_dir;
    // Zero marks a handle that SetUp has not filled yet.
    Handle m_cfg = 0;
    Handle m_ocr = 0;
    Handle m_img = 0;
    Handle m_svr = 0;
};

// The title mixes non-Latin-1 letters, parentheses and a backslash, which PDF literal strings must
// escape, and an emoji outside the Basic Multilingual Plane, a surrogate pair in UTF-16. So the
// round trip checks both the encoding and the escaping.
TEST_F(EngineTest, BackgroundRunWritesSearchablePdfInPageOrderWithDocumentInfo) {
    const std::vector<TextPage> pages = mixedPages();
    ASSERT_NO_FATAL_FAILURE(loadPages(pages));
    const QString title = QStringLiteral("Größe (Teil 1) \\ Übersicht 😀");
    ASSERT_EQ(Svr_SetDocumentInfo(m_svr, kInfoTitle, u16(title)), kOk);
    ASSERT_EQ(Svr_SetDocumentInfo(m_svr, kInfoAuthor, u"Anna Ärger"), kOk);
    ASSERT_EQ(Svr_SetDocumentInfo(m_svr, kInfoSubject, u"Betreff"), kOk);
    ASSERT_EQ(Svr_SetDocumentInfo(m_svr, kInfoKeywords, u"Rechnung,2024"), kOk);
    ASSERT_EQ(Svr_SetDocumentInfo(m_svr, kInfoCreator, u"Ersteller"), kOk);
    ASSERT_EQ(Svr_SetDocumentInfo(m_svr, kInfoProducer, u"Hersteller"), kOk);

    // kOcrStart returns kOk as soon as the run is under way, and the outcome is collected by
    // polling. The range 0 to -1 covers every page, because each page's text is checked in the PDF
    // below.
    ASSERT_EQ(Ocr_ProcessPages(m_img, m_svr, 0, -1, 0, kOcrStart | kOcrAddToSaver), kOk);
    std::vector<int> progress;
    EXPECT_EQ(pollToEnd(progress), kOk);
    // Once the run has ended, progress reads exactly 100, even if the last poll saw a lower value.
    EXPECT_EQ(Ocr_ProcessPages(m_img, 0, 0, 0, 0, kOcrProgress), 100);
    // Progress must never go backwards; is_sorted still allows repeated readings between polls.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    for (const int value : progress) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 100);
    }

    const QString pdf = path(QStringLiteral("out.pdf"));
    ASSERT_EQ(Svr_SaveToFile(m_svr, u16(pdf)), kOk);
    EXPECT_TRUE(qpdfCheckPasses(pdf));
    QStringList expectedSizes;
    for (const TextPage& page : pages) {
        expectedSizes << expectedPageSize(page.size);
    }
    // Sizes are compared as an ordered list, so pages added in the wrong order fail here whenever
    // their sizes differ.
    EXPECT_EQ(pdfPageSizes(pdf), expectedSizes);
    for (int i = 0; i < int(pages.size()); ++i) {
        // pdfText counts pages from one, hence i + 1. Both sides pass through the same
        // normalisation before the substring check.
        const QString text = normalizedText(pdfText(pdf, i + 1));
        for (const QString& line : pages[i].lines) {
            EXPECT_TRUE(text.contains(normalizedText(line)))
                << "page " << i + 1 << ": " << text.toStdString();
        }
    }
    // The title must come back exactly, escaped characters and emoji included.
    EXPECT_EQ(pdfInfoValue(pdf, QStringLiteral("Title")), title);
    EXPECT_EQ(pdfInfoValue(pdf, QStringLiteral("Author")), QStringLiteral("Anna Ärger"));
    EXPECT_EQ(pdfInfoValue(pdf, QStringLiteral("Subject")), QStringLiteral("Betreff"));
    EXPECT_EQ(pdfInfoValue(pdf, QStringLiteral("Keywords")), QStringLiteral("Rechnung,2024"));
    EXPECT_EQ(pdfInfoValue(pdf, QStringLiteral("Creator")), QStringLiteral("Ersteller"));
    EXPECT_EQ(pdfInfoValue(pdf, QStringLiteral("Producer")), QStringLiteral("Hersteller"));
}

TEST_F(EngineTest, TextOnlyLayerEmbedsNoPageImages) {
    ASSERT_NO_FATAL_FAILURE(loadPages({mixedPages()[0]}));
    // "0" turns the image layer off, leaving only the recognised text. A new document is then
    // started so the option applies from its first page.
    ASSERT_EQ(Cfg_SetOption(m_cfg, 0, kOptionImageLayer, u"0"), kOk);
    ASSERT_EQ(Svr_NewDocument(m_svr), kOk);
    // kOcrRun blocks until the pages are done and returns the run's own code, so the document can
    // be saved right away without polling.
    ASSERT_EQ(Ocr_ProcessPages(m_img, m_svr, 0, -1, 1, kOcrRun | kOcrAddToSaver), kOk);
    const QString pdf = path(QStringLiteral("text.pdf"));
    ASSERT_EQ(Svr_SaveToFile(m_svr, u16(pdf)), kOk);
    EXPECT_TRUE(normalizedText(pdfText(pdf)).contains(QStringLiteral("rechnung nummer 4711")));
    const ToolResult images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    // pdfimages -list prints two header lines and one row per embedded image, so exactly two
    // newlines mean no images.
    EXPECT_EQ(images.out.count(QLatin1Char('\n')), 2) << images.out.toStdString(); // header only
}

TEST_F(EngineTest, WorkingFilesStayInTheWorkFolderAndGoWithTheDocument) {
    ASSERT_NO_FATAL_FAILURE(loadPages({mixedPages()[0], mixedPages()[1]}));
    const QString work = path(QStringLiteral("arbeit"));
    ASSERT_TRUE(QDir().mkdir(work));
    ASSERT_EQ(Cfg_SetOption(m_cfg, 0, kOptionWorkFolder, u16(work)), kOk);
    // The work folder option must name a folder that already exists (see WorkFolderMissing), hence
    // the mkdir before it.
    ASSERT_EQ(Cfg_SetOption(m_cfg, 0, kOptionPageSegmentation, u"6"), kOk);
    ASSERT_EQ(Ocr_ProcessPages(m_img, m_svr, 0, -1, 0, kOcrRun | kOcrAddToSaver), kOk);

    // After the run, the work folder holds exactly one subfolder, the document's.
    EXPECT_EQ(QDir(work).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1)
        << "the document grows in a folder of its own there";
    ASSERT_EQ(Svr_SaveToFile(m_svr, u16(path(QStringLiteral("out.pdf")))), kOk);
    EXPECT_TRUE(normalizedText(pdfText(path(QStringLiteral("out.pdf")), 2))
                    .contains(QStringLiteral("quick brown fox")));
    ASSERT_EQ(Svr_Destroy(m_svr), kOk);
    // Destroying the saver alone does not empty the folder, because the image's finished run still
    // refers to the document. The folder is checked only after both handles are gone.
    ASSERT_EQ(Img_Destroy(m_img), kOk); // its finished run held the document too
    EXPECT_TRUE(QDir(work).isEmpty());
}

TEST_F(EngineTest, PageWithoutResolutionIsTakenAtThePdfWritersResolution) {
    const QImage image = renderTextPage(mixedPages()[0]);
    // PBM carries no resolution, so the page size must come from the PDF writer's default.
    const QString pbm = path(QStringLiteral("seite.pbm")); // a format without resolution
    ASSERT_TRUE(image.save(pbm));
    ASSERT_EQ(Img_LoadFile(m_img, u16(pbm)), kOk);
    ASSERT_EQ(Ocr_ProcessPages(m_img, m_svr, 0, -1, 1, kOcrRun | kOcrAddToSaver), kOk);
    const QString pdf = path(QStringLiteral("out.pdf"));
    ASSERT_EQ(Svr_SaveToFile(m_svr, u16(pdf)), kOk);
    const QSizeF size = onePageSize(pdf);
    // Expected points are pixels × 72 / kDefaultDpi; at 300 dpi, for example, 2480 pixels give
    // 595.2 points. The 0.01 tolerance rules out rounding to whole points.
    EXPECT_NEAR(size.width(), image.width() * 72.0 / kDefaultDpi, 0.01);
    EXPECT_NEAR(size.height(), image.height() * 72.0 / kDefaultDpi, 0.01);
}

// The helper starts the document first and sets the option after it (SetUp does the
// same): the option must still decide the document's layers.
TEST_F(EngineTest, ImageLayerSetAfterTheDocumentIsStartedTakesEffect) {
    ASSERT_NO_FATAL_FAILURE(loadPages({mixedPages()[0]}));
    // No new document is started after this, unlike in TextOnlyLayerEmbedsNoPageImages.
    ASSERT_EQ(Cfg_SetOption(m_cfg, 0, kOptionImageLayer, u"0"), kOk);
    ASSERT_EQ(Ocr_ProcessPages(m_img, m_svr, 0, -1, 1, kOcrRun | kOcrAddToSaver), kOk);
    const QString pdf = path(QStringLiteral("late.pdf"));
    ASSERT_EQ(Svr_SaveToFile(m_svr, u16(pdf)), kOk);
    EXPECT_TRUE(normalizedText(pdfText(pdf)).contains(QStringLiteral("rechnung nummer 4711")));
    const ToolResult images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    EXPECT_EQ(images.out.count(QLatin1Char('\n')), 2) << images.out.toStdString(); // header only
}

TEST_F(EngineTest, CancelStopsTheWorkersAndTheRunReportsCancelled) {
    std::vector<TextPage> pages;
    // Four copies of the mixed pages make the run long enough that it is still pending right after
    // the start.
    for (int i = 0; i < 4; ++i) {
        for (const TextPage& page : mixedPages()) {
            pages.push_back(page);
        }
    }
    ASSERT_NO_FATAL_FAILURE(loadPages(pages));
    ASSERT_EQ(Ocr_ProcessPages(m_img, m_svr, 0, -1, 0, kOcrStart | kOcrAddToSaver), kOk);
    // This must still be pending, or the cancel below would have nothing to stop.
    ASSERT_EQ(Ocr_ProcessPages(m_img, 0, 0, 0, 0, kOcrResult), kPending);
    EXPECT_EQ(Ocr_ProcessPages(m_img, 0, 0, 0, 0, kOcrCancel), kOk);
    // Right after cancel, the result is already kErrCancelled rather than kPending, so cancel
    // returns only once the run has ended.
    EXPECT_EQ(Ocr_ProcessPages(m_img, 0, 0, 0, 0, kOcrResult), kErrCancelled);
    // The image is free again for a new run.
    EXPECT_EQ(Ocr_ProcessPages(m_img, 0, 0, 0, 0, kOcrCancel), kOk);
    // Cancelling with no run still returns kOk. The range 0 to 0 then runs just the first page,
    // which proves the image accepts a new run.
    EXPECT_EQ(Ocr_ProcessPages(m_img, m_svr, 0, 0, 1, kOcrRun | kOcrAddToSaver), kOk);
}

// Each case receives the fixture's handles and temporary folder, and returns the code that its
// final engine call produced.
struct ErrorCase {
    const char* name;
    std::function<Code(Handle cfg, Handle img, Handle svr, const QString& folder)> call;
    Code expected;
};

// Without this, gtest would print the raw bytes of the struct, std::function included, when naming
// a failing case.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class EngineErrorTest : public EngineTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(EngineErrorTest, ReturnsItsErrorCode) {
    const Code code = GetParam().call(m_cfg, m_img, m_svr, m_dir.path());
    EXPECT_EQ(code, GetParam().expected) << std::hex << code;
    // Every expected code lies above kErrorBase, so a mismatch still shows whether an error came
    // back at all; std::hex prints the code in hexadecimal.
    EXPECT_GT(code, kErrorBase);
}

// Writes a single-page TIFF into the case's folder and loads it. Callers ignore the result,
// because only the later call's code is checked.
Code loadOnePage(Handle img, const QString& folder) {
    const QString tif = folder + QStringLiteral("/one.tif");
    writeTiff(tif, {renderTextPage(mixedPages()[0])});
    return Img_LoadFile(img, u16(tif));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, EngineErrorTest,
    ::testing::Values(ErrorCase{"SaverFormatOtherThanPdf",
                                [](Handle cfg, Handle, Handle, const QString&) {
                                    Handle svr = 0;
                                    return Svr_Create(cfg, 6, &svr);
                                },
                                kErrUnsupportedFormat},
                      ErrorCase{"UnknownOption",
                                [](Handle cfg, Handle, Handle, const QString&) {
                                    return Cfg_SetOption(cfg, 0, u"Saver/PDF/Colour", u"1");
                                },
                                kErrUnknownOption},
                      ErrorCase{"ImageLayerNotZeroOrOne",
                                [](Handle cfg, Handle, Handle, const QString&) {
                                    return Cfg_SetOption(cfg, 0, kOptionImageLayer, u"yes");
                                },
                                kErrInvalidParameter},
                      ErrorCase{"LanguageNameWithPath",
                                [](Handle cfg, Handle, Handle, const QString&) {
                                    return Cfg_SetOption(cfg, 0, kOptionLanguages, u"../deu");
                                },
                                kErrInvalidParameter},
                      ErrorCase{"PageSegmentationWithoutText",
                                [](Handle cfg, Handle, Handle, const QString&) {
                                    return Cfg_SetOption(cfg, 0, kOptionPageSegmentation, u"2");
                                },
                                kErrInvalidParameter},
                      ErrorCase{"PageSegmentationBeyondLastMode",
                                [](Handle cfg, Handle, Handle, const QString&) {
                                    return Cfg_SetOption(cfg, 0, kOptionPageSegmentation, u"14");
                                },
                                kErrInvalidParameter},
                      ErrorCase{"PageSegmentationNotANumber",
                                [](Handle cfg, Handle, Handle, const QString&) {
                                    return Cfg_SetOption(cfg, 0, kOptionPageSegmentation, u"3a");
                                },
                                kErrInvalidParameter},
                      ErrorCase{"WorkFolderMissing",
                                [](Handle cfg, Handle, Handle, const QString& folder) {
                                    return Cfg_SetOption(cfg, 0, kOptionWorkFolder,
                                                         u16(folder + QStringLiteral("/none")));
                                },
                                kErrInvalidParameter},
                      ErrorCase{"MissingLanguageData",
                                [](Handle cfg, Handle img, Handle svr, const QString& folder) {
                                    // The results of the setup steps are ignored. The missing data
                                    // must be reported by kOcrStart itself rather than later
                                    // through kOcrResult.
                                    Cfg_SetOption(cfg, 0, kOptionLanguages, u"zzz");
                                    loadOnePage(img, folder);
                                    return Ocr_ProcessPages(img, svr, 0, -1, 0,
                                                            kOcrStart | kOcrAddToSaver);
                                },
                                kErrLanguageData},
                      ErrorCase{"MissingFile",
                                [](Handle, Handle img, Handle, const QString& folder) {
                                    return Img_LoadFile(img,
                                                        u16(folder + QStringLiteral("/none.tif")));
                                },
                                kErrFileOpen},
                      ErrorCase{"NotAnImage",
                                [](Handle, Handle img, Handle, const QString& folder) {
                                    QFile text(folder + QStringLiteral("/text.tif"));
                                    text.open(QIODevice::WriteOnly);
                                    text.write("Dies ist kein Bild.\n");
                                    text.close();
                                    return Img_LoadFile(img, u16(text.fileName()));
                                },
                                kErrImageFormat},
                      ErrorCase{"RecogniseWithoutImage",
                                [](Handle, Handle img, Handle svr, const QString&) {
                                    return Ocr_ProcessPages(img, svr, 0, -1, 0,
                                                            kOcrStart | kOcrAddToSaver);
                                },
                                kErrNoImage},
                      ErrorCase{"PageRangeBeyondLastPage",
                                [](Handle, Handle img, Handle svr, const QString& folder) {
                                    loadOnePage(img, folder);
                                    // With a one-page image, page 1 does not exist, so page
                                    // numbers in the range start at zero and the last page is
                                    // included.
                                    return Ocr_ProcessPages(img, svr, 0, 1, 0,
                                                            kOcrStart | kOcrAddToSaver);
                                },
                                kErrInvalidParameter},
                      ErrorCase{"UnknownSaverHandle",
                                [](Handle, Handle, Handle svr, const QString&) {
                                    // An offset far from the saver just created, so the value does
                                    // not match the live saver.
                                    return Svr_NewDocument(svr + 1000);
                                },
                                kErrInvalidHandle},
                      ErrorCase{"InfoIdOutOfRange",
                                [](Handle, Handle, Handle svr, const QString&) {
                                    return Svr_SetDocumentInfo(svr, 7, u"x");
                                },
                                kErrInvalidParameter},
                      ErrorCase{
                          "SaveWithoutPages",
                          [](Handle, Handle, Handle svr, const QString& folder) {
                              // The saver holds only the empty document SetUp started, with no
                              // pages added.
                              return Svr_SaveToFile(svr,
                                                    u16(folder + QStringLiteral("/empty.pdf")));
                          },
                          kErrEmptyDocument},
                      ErrorCase{"SaveIntoMissingFolder",
                                [](Handle, Handle img, Handle svr, const QString& folder) {
                                    loadOnePage(img, folder);
                                    // The run's code is ignored; only the save into a folder that
                                    // does not exist is checked.
                                    Ocr_ProcessPages(img, svr, 0, -1, 1, kOcrRun | kOcrAddToSaver);
                                    return Svr_SaveToFile(
                                        svr, u16(folder + QStringLiteral("/no/such.pdf")));
                                },
                                kErrFileWrite}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

} // namespace
