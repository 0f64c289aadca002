// "Speichern" and "Ausgewählte Bilder in ein PDF" through the save controller, built
// without the window; the file is chosen through the UI services.

#include "PdfTestTools.h"
#include "common/TestEnvironment.h"

#include "common/Settings.h"
#include "common/UiServices.h"
#include "gui/JobGuard.h"
#include "output/SaveController.h"
#include "pages/PageCommands.h"
#include "pages/PageList.h"
#include "pages/PagesController.h"
#include "scan/ScanController.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pdftest;

namespace {

// Fixture that builds a SaveController with no window, only the page list, the recording UI
// services and the JobGuard, so the save can be run and checked directly.
class SaveControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The remembered PDF folder is stored in the settings and so lasts from one test to the
        // next; emptying it here makes the first save dialog of each test start from scratch.
        common::settings::SavePdfFolder.write(QString());
        // Each busy change is logged as "red" or "green", so a test can check that the light went
        // busy and then back to ready exactly once, even on the early exits.
        QObject::connect(&guard, &gui::JobGuard::busyChanged,
                         [this](bool busy) { lights << (busy ? "red" : "green"); });
        output::SaveController::Parts parts;
        // The lambda captures the fixture and returns `settings` as it stands when the controller
        // calls it, so a test may set fields after SetUp and before executing.
        parts.readSettings = [this] { return settings; };
        // Counts the controller's calls to clear the keywords, which only a full save with
        // clearAfterSave should make.
        parts.clearKeywords = [this] { ++keywordClears; };
        controller = std::make_unique<output::SaveController>(
            gui::WindowContext{nullptr, list, ui, guard}, std::move(parts));
    }
    // One bilevel page of 1700 × 220 px at 200 dpi, then three 8-bit colour pages whose DpiX is
    // left unset, so their paper size comes from the fallback resolution in the settings.
    void addPages() {
        pages::TIOParams bilevel;
        bilevel.BitsPerSample = 1;
        bilevel.DpiX = 200;
        list.appendPages({makePage(bilevelPattern(1700, 220), bilevel)});
        pages::TIOParams colour;
        colour.BitsPerSample = 8;
        for (int k = 0; k < 3; ++k) {
            list.appendPages({makePage(colourPattern(600, 800), colour)});
        }
    }
    QString path() const { return m_dir.filePath(QStringLiteral("Ablage.pdf")); }

    common::RecordingUiServices ui;
    pages::PageList list;
    gui::JobGuard guard;
    output::PdfSaveSettings settings;
    int keywordClears = 0;
    QStringList lights;
    std::unique_ptr<output::SaveController> controller;
    QTemporaryDir m_dir;
};

} // namespace

// With no pages the action is disabled, yet executing it anyway still sets the light busy and then
// ready, shows the message and reports no result.
TEST_F(SaveControllerTest, EmptyListShowsTheMessageAndTheLightTurnsGreen) {
    QAction acSaveTo;
    controller->acSaveToUpdate(&acSaveTo);
    EXPECT_FALSE(acSaveTo.isEnabled());
    controller->acSaveToExecute();
    EXPECT_EQ(ui.messages, QStringList{"Es sind keine Seiten zum speichern vorhanden!"});
    EXPECT_EQ(lights, (QStringList{"red", "green"}));
    EXPECT_TRUE(ui.results.isEmpty());
}

// A full save with every document field set: the title, author and keywords must reach the PDF's
// info, and clearAfterSave must empty the list and clear the keywords once.
TEST_F(SaveControllerTest, SavesWithTheSettingsThenClearsTheListAndKeywords) {
    addPages();
    settings.title = QStringLiteral("Jahresabschluss (Entwurf)");
    settings.author = QStringLiteral("Jürgen");
    settings.keywords = {QStringLiteral("Rechnung"), QStringLiteral("2024")};
    settings.jpegQuality = 60;
    settings.fallbackDpi = 200;
    settings.clearAfterSave = true;
    ui.saveFile = path();
    controller->acSaveToExecute();

    // The file is asked for exactly once, with the dialog name, proposed file name, default suffix
    // and first filter that the controller hands to the UI services.
    ASSERT_EQ(ui.fileRequests.size(), 1);
    EXPECT_EQ(ui.fileRequests[0].name, QStringLiteral("SaveDialogPdf"));
    EXPECT_EQ(ui.fileRequests[0].proposedName, QStringLiteral("New Pdf.pdf"));
    EXPECT_EQ(ui.fileRequests[0].defaultSuffix, QStringLiteral("pdf"));
    EXPECT_EQ(ui.fileRequests[0].filters.value(0), QStringLiteral("PDF (*.pdf)"));
    ASSERT_TRUE(qpdfCheck(path()));
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Title")),
              QStringLiteral("Jahresabschluss (Entwurf)"));
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Author")), QStringLiteral("Jürgen"));
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Keywords")), QStringLiteral("Rechnung,2024"));
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Pages")), QStringLiteral("4"));
    const Layout doc = readLayout(path());
    // 1700 / 200 × 72 = 612 and 220 / 200 × 72 = 79.2, written as 79; the colour pages give 600 /
    // 200 × 72 = 216 and 800 / 200 × 72 = 288.
    EXPECT_TRUE(doc.body(5).contains("/MediaBox [0 0 612 79 ]"));  // 1700 × 220 px at 200 dpi
    EXPECT_TRUE(doc.body(8).contains("/MediaBox [0 0 216 288 ]")); // 600 × 800 at 200 fallback
    const auto images = listImages(path());
    ASSERT_EQ(images.size(), 4u);
    // The bilevel page is stored CCITT-encoded and the colour pages JPEG-encoded, matching the
    // compression that applyPdfPageParams picks by bit depth.
    EXPECT_EQ(images[0].enc, "ccitt");
    EXPECT_EQ(images[1].enc, "jpeg");
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(keywordClears, 1);
    EXPECT_EQ(lights, (QStringList{"red", "green"}));
    EXPECT_TRUE(ui.errors.isEmpty());
}

// The progress ends at 100 %, and the status bar then says where the file went.
TEST_F(SaveControllerTest, ProgressEndsAtHundredAndTheResultNamesTheFile) {
    // Four pages are saved with default settings, so the last status is the 100 % note, and the
    // result line shows the path with the platform's separators.
    addPages();
    ui.saveFile = path();
    controller->acSaveToExecute();
    ASSERT_FALSE(ui.statuses.isEmpty());
    EXPECT_EQ(ui.statuses.last(), QStringLiteral("PDF wird gespeichert: 100 %"));
    EXPECT_EQ(ui.results,
              QStringList{QStringLiteral("Gespeichert: ") + QDir::toNativeSeparators(path())});
}

// "Save selected" writes only row 2 and keeps all four pages even with clearAfterSave set; the
// empty title in the settings gives the default title.
TEST_F(SaveControllerTest, SelectedPagesOnlyAndTheListStays) {
    addPages();
    list.selectRows({2});
    settings.clearAfterSave = true;
    ui.saveFile = path();
    controller->acSelectSaveToExecute();
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Pages")), QStringLiteral("1"));
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Title")),
              QStringLiteral("Tarnholts Folionix light www.tarnholt.de)"));
    EXPECT_EQ(list.count(), 4);
}

TEST_F(SaveControllerTest, CancelledDialogWritesNothing) {
    addPages();
    // ui.saveFile is left empty, which the controller treats as a cancelled dialog: no file, the
    // list unchanged, the light back to green and no result line.
    controller->acSaveToExecute(); // no file chosen
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(lights, (QStringList{"red", "green"}));
    EXPECT_TRUE(ui.results.isEmpty());
}

// The first save dialog starts in the documents folder, later ones where the last PDF
// went, also after a restart; the open dialog's folder does not move it.
TEST_F(SaveControllerTest, SaveDialogStartsInDocumentsThenRemembersItsOwnFolder) {
    // The first controller saves into m_dir, which sets the remembered folder. The open dialog's
    // folder is then set to another place, and a new controller with empty Parts stands in for a
    // restart; its dialog must start in m_dir.
    addPages();
    ui.saveFile = path();
    controller->acSelectSaveToExecute();
    common::settings::OpenImageFolder.write(QDir::tempPath());
    output::SaveController restarted({nullptr, list, ui, guard}, {});
    restarted.acSelectSaveToExecute();
    ASSERT_EQ(ui.fileRequests.size(), 2);
    EXPECT_EQ(ui.fileRequests[0].folder,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(ui.fileRequests[1].folder, m_dir.path());
}

// While the document is written: a second save and a rotation are refused, closing is
// put off until the save has ended, and the PDF has the page boxes of the pages as they
// were when the save began.
TEST_F(SaveControllerTest, DuringASaveRotationAndASecondSaveAreRefusedAndCloseWaits) {
    // Rows 0 and 1 are selected so that RotatePages has pages to turn; the bilevel page in row 0
    // shows whether the rotation took effect.
    addPages();
    list.selectRows({0, 1});
    pages::PagesController pagesController({nullptr, list, ui, guard}, {});
    QAction acSaveTo;
    gui::JobGuard::CloseAnswer close;
    bool closeReady = false;
    QObject::connect(&guard, &gui::JobGuard::closeReady, [&] { closeReady = true; });
    bool checked = false;
    ui.saveFile = path();
    // jobsChanged fires on every job change, also when the save ends; `checked` makes the probe
    // run just once, at the first change while a Save job is running.
    QObject::connect(&guard, &gui::JobGuard::jobsChanged, [&] {
        if (checked || !guard.isRunning(gui::JobKind::Save)) {
            return;
        }
        checked = true;
        pagesController.RotatePages(90);
        controller->acSaveToUpdate(&acSaveTo);
        close = guard.requestClose();
    });
    controller->acSaveToExecute();
    ASSERT_TRUE(checked);
    // 1700 × 220 unchanged means the rotation was refused, and the MediaBox below is still the
    // unrotated 612 × 79.
    EXPECT_EQ(list.page(0)->size(), QSize(1700, 220)) << "the rotation was refused";
    EXPECT_FALSE(acSaveTo.isEnabled());
    // Closing during the save is queued, not refused, with a wait notice; closeReady is emitted
    // once the save has ended, and the test waits for it before checking that the action is
    // enabled again.
    EXPECT_EQ(close.verdict, gui::Verdict::Queued);
    EXPECT_EQ(close.notice, QStringLiteral("Bitte warten: das PDF wird gespeichert. "
                                           "Folionix wird danach beendet."));
    const Layout doc = readLayout(path());
    EXPECT_TRUE(doc.body(5).contains("/MediaBox [0 0 612 79 ]"));
    EXPECT_TRUE(testing_env::waitFor([&] { return closeReady; }));
    controller->acSaveToUpdate(&acSaveTo);
    EXPECT_TRUE(acSaveTo.isEnabled());
}

namespace {

/// Runs `whileSaving` once, at the save's first progress note.
class HookedUi : public common::RecordingUiServices {
public:
    // The hook runs at most once: it is moved out and cleared before it is called, so a status
    // shown from inside the hook, by the scan or the load, cannot start it again.
    std::function<void()> whileSaving;
    void showStatus(const QString& text) override {
        RecordingUiServices::showStatus(text);
        if (whileSaving && text.startsWith(QStringLiteral("PDF wird gespeichert"))) {
            auto hook = std::move(whileSaving);
            whileSaving = nullptr;
            hook();
        }
    }
};

} // namespace

// Pages that a scan from SANE's test device and a file load add while the document
// is written are not in it: "Automatisch leeren" removes exactly the saved pages and
// keeps the new ones, in the order they came.
TEST(SaveWhilePagesArriveTest, ClearAfterSaveRemovesOnlyTheSavedPages) {
    // Three colour pages are saved with clearAfterSave; `saved` keeps their references, so the
    // test can check afterwards that exactly these left the list.
    QTemporaryDir dir;
    HookedUi ui;
    pages::PageList list;
    gui::JobGuard guard;
    for (int k = 0; k < 3; ++k) {
        list.appendPages({makePage(colourPattern(600, 800))});
    }
    const pages::PageSequence saved = list.pages();
    output::PdfSaveSettings settings;
    settings.clearAfterSave = true;
    output::SaveController save({nullptr, list, ui, guard},
                                {[&settings] { return settings; }, {}, {}});

    // The scan controller shares the list, UI and guard with the save; its panel asks for 100 dpi
    // on A6 with colour index 1, so the scanned page stays small.
    QComboBox combo;
    scan::ScanController::Parts scanParts;
    scanParts.ScannerComboBox = &combo;
    scanParts.readPanel = [] {
        scan::ScanSettings s;
        s.resolution = 100;
        s.paperIndex = int(scan::paperSizeNames().indexOf(QStringLiteral("A6")));
        s.colorIndex = 1;
        return s;
    };
    scan::ScanController scanner({nullptr, list, ui, guard}, std::move(scanParts));
    scanner.FillScannerList();
    combo.setCurrentIndex(combo.findText(QStringLiteral("Noname frontend-tester (test:0)")));
    // findText gives -1 when the SANE test device is not listed, and the test then stops here.
    ASSERT_GT(combo.currentIndex(), 0);

    const QString image = dir.filePath(QStringLiteral("geladen.png"));
    ASSERT_TRUE(colourPattern(64, 48).save(image));
    pages::LoadFilesCommand loader(ui, list);
    int countDuringSave = 0;
    // Runs at the save's first progress note: a scan and a file load each add pages while the
    // document is still being written, and the count is taken once the load has finished.
    ui.whileSaving = [&] {
        scanner.ScanPages(); // the scan job itself, past the guard
        ASSERT_TRUE(loader.start({image}));
        ASSERT_TRUE(testing_env::waitFor([&] { return !loader.isRunning(); }));
        countDuringSave = list.count();
    };
    ui.saveFile = dir.filePath(QStringLiteral("Ablage.pdf"));
    save.acSaveToExecute();

    // Three saved pages plus at least one scanned and one loaded page give five or more.
    ASSERT_GE(countDuringSave, 5) << "a scanned page and a loaded page came during the save";
    EXPECT_EQ(pdfInfo(ui.saveFile, QStringLiteral("Pages")), QStringLiteral("3"));
    // Only the three saved pages are removed; the scanned page comes first and the loaded image
    // last, so the new pages keep their order of arrival.
    ASSERT_EQ(list.count(), countDuringSave - 3);
    for (const pages::PageRef& page : saved) {
        EXPECT_LT(list.rowOf(page.get()), 0) << "a saved page is gone";
    }
    EXPECT_TRUE(list.page(0)->sourcePath().isEmpty()) << "the scanned page first";
    EXPECT_EQ(list.page(list.count() - 1)->sourcePath(), image) << "then the loaded one";
    EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join('\n').toStdString();
}
