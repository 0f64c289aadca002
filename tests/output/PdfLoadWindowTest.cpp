// PDF files through "Datei öffnen" of the page list's controller, built without the
// window: the open dialog offers PDF exactly when the plug-in is registered, PDF
// messages come in one error box at the end while the other files load, and the load
// runs as the guard's PDF import.

#include "PdfFixtures.h"
#include "PdfTestTools.h"
#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "gui/JobGuard.h"
#include "output/TIEWPCubedPDF.h"
#include "pages/FileFormatRegistry.h"
#include "pages/PageList.h"
#include "pages/PagesController.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

using testing_env::waitFor;

namespace {

class PdfLoadWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(output::TIEWPCubedPDF::Initialize(
            true, testing_env::builtProgram(QStringLiteral("libpdfhelper64.so"))));
        output::TIEWPCubedPDF::RegisterPlugin();
    }
    void TearDown() override { pages::unregisterFileFormat(output::kPdfFileType); }

    /// "Datei öffnen" with `files` chosen, until they are read; the job kinds seen.
    QList<gui::JobKind> load(const QStringList& files) {
        ui.openFiles = files;
        QList<gui::JobKind> kinds;
        QObject::connect(&guard, &gui::JobGuard::jobsChanged, [&] { kinds << guard.running(); });
        controller.acImageLoadExecute();
        EXPECT_TRUE(waitFor([&] { return !controller.isLoading(); }));
        return kinds;
    }

    QTemporaryDir dir;
    pages::PageList list;
    common::RecordingUiServices ui;
    gui::JobGuard guard;
    pages::PagesController controller{gui::WindowContext{nullptr, list, ui, guard}, {}};
};

TEST_F(PdfLoadWindowTest, TheOpenDialogOffersPdfExactlyWhileThePlugInIsRegistered) {
    load({});
    ASSERT_EQ(ui.fileRequests.size(), 1);
    EXPECT_TRUE(ui.fileRequests[0].filters.first().contains("*.pdf"));

    output::TIEWPCubedPDF::Finalize();
    EXPECT_FALSE(output::setUpPdfImport()); // no library beside the test program
    load({});
    ASSERT_EQ(ui.fileRequests.size(), 2);
    EXPECT_FALSE(ui.fileRequests[1].filters.first().contains("*.pdf"));
    EXPECT_TRUE(ui.fileRequests[1].filters.first().contains("*.png"));
}

TEST_F(PdfLoadWindowTest, PdfMessagesComeInOneBoxAtTheEndAndTheOtherFilesLoad) {
    const QString good = dir.filePath("good.pdf");
    ASSERT_TRUE(pdffix::writeQtPdf(good, {{QSizeF(144, 72), {}}, {QSizeF(144, 72), {}}}));
    const QString locked = dir.filePath("locked.pdf");
    ASSERT_TRUE(pdffix::qpdf({"--encrypt", "user", "owner", "256", "--", good, locked}));
    const QString empty = dir.filePath("empty.pdf");
    ASSERT_TRUE(pdffix::qpdf({"--empty", empty}));
    const QString png = dir.filePath("photo.png");
    ASSERT_TRUE(pdftest::colourPattern(30, 20).save(png));
    const QString broken = dir.filePath("broken.png");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }

    const QList<gui::JobKind> kinds = load({locked, png, empty, good, broken});
    EXPECT_TRUE(kinds.contains(gui::JobKind::PdfImport));
    ASSERT_EQ(list.count(), 3); // the PNG and the two pages of good.pdf, in order
    EXPECT_EQ(list.page(0)->sourcePath(), png);
    EXPECT_EQ(list.page(1)->sourcePath(), good);
    EXPECT_EQ(list.page(2)->size(), QSize(600, 300));
    ASSERT_EQ(ui.errors.size(), 1);
    const QStringList lines = ui.errors[0].split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "Error in pdfMakeImageExt: " + locked +
                            ": Das PDF ist mit einem Kennwort geschützt.");
    EXPECT_EQ(lines[1], empty + ": Das PDF enthält keine Seiten.");
    // The image the loader cannot read is named in the status note, as before.
    ASSERT_EQ(ui.statuses.size(), 1);
    EXPECT_TRUE(ui.statuses[0].contains("broken.png"));
    EXPECT_EQ(pdffix::openHandlesTo(good), 0);
}

TEST_F(PdfLoadWindowTest, WithEnglishChosenThePdfMessagesAreInEnglish) {
    const QString good = dir.filePath("good.pdf");
    ASSERT_TRUE(pdffix::writeQtPdf(good, {{QSizeF(144, 72), {}}}));
    const QString locked = dir.filePath("locked.pdf");
    ASSERT_TRUE(pdffix::qpdf({"--encrypt", "user", "owner", "256", "--", good, locked}));
    const QString empty = dir.filePath("empty.pdf");
    ASSERT_TRUE(pdffix::qpdf({"--empty", empty}));
    QTranslator english; // removes itself when it goes
    ASSERT_TRUE(english.load(QStringLiteral(":/i18n/folionix_en.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&english));

    load({locked, empty});
    ASSERT_EQ(ui.errors.size(), 1);
    // The library's fixed words stay; the reasons come in the chosen language.
    EXPECT_EQ(ui.errors[0], "Error in pdfMakeImageExt: " + locked +
                                ": The PDF is protected by a password.\n" + empty +
                                ": The PDF has no pages.");
}

} // namespace
