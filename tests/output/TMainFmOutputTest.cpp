// "Speichern" and "Ausgewählte Bilder in ein PDF" in the main window, with the save
// dialog answered by the test.

#include "PdfTestTools.h"
#include "shell/WindowTestSupport.h"

#include "pages/PageList.h"
#include "shell/PanelWidgets.h"
#include "shell/TDM.h"
#include "shell/TokenEditor.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace pdftest;
using shell::BusyState;
using window_test::WindowTest;

namespace {

// Saves run through the real main window; the file dialog is answered by timers that run while the
// dialog is open.
class SaveActionTest : public WindowTest {
protected:
    void addPages() {
        pages::TIOParams bilevel;
        bilevel.BitsPerSample = 1;
        bilevel.DpiX = 200;
        window->Pages->appendPages({makePage(bilevelPattern(1700, 220), bilevel)});
        pages::TIOParams colour;
        colour.BitsPerSample = 8;
        for (int k = 0; k < 3; ++k) {
            window->Pages->appendPages({makePage(colourPattern(600, 800), colour)});
        }
        // Refreshes the actions' enabled state, which the tests read, after the pages are added.
        window->UpdateActions();
    }
    /// Runs `act` on the save dialog once it shows.
    void whenDialogShows(std::function<void(QFileDialog*)> act) {
        auto* poll = new QTimer(window.get());
        QObject::connect(poll, &QTimer::timeout, window.get(), [this, poll, act] {
            QFileDialog* dialog = window->DM->SaveDialogPdf();
            if (dialog->isVisible()) {
                poll->deleteLater();
                poll->stop();
                act(dialog);
            }
        });
        poll->start(10);
    }
    /// Answers the save dialog with `path`, after noting what it proposed; `then` runs
    /// in the next event loop, which is the save's own.
    void answerDialog(const QString& path, std::function<void()> then = {}) {
        whenDialogShows([this, path, then](QFileDialog* dialog) {
            proposed = dialog->selectedFiles().value(0);
            suffix = dialog->defaultSuffix();
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept(); // the file dialog checks the name
            if (then) {
                QTimer::singleShot(0, window.get(), then);
            }
        });
    }
    QString path() const { return m_dir.filePath(QStringLiteral("Ablage.pdf")); }

    QString proposed;
    QString suffix;
    QTemporaryDir m_dir;
};

} // namespace

// The action is disabled with no pages, but calling its slot directly still shows the message and
// leaves the indicator at Ready.
TEST_F(SaveActionTest, EmptyListShowsTheMessageAndTheLightTurnsGreen) {
    EXPECT_FALSE(window->acSaveTo->isEnabled());
    window->acSaveToExecute();
    EXPECT_EQ(ui.messages, QStringList{"Es sind keine Seiten zum speichern vorhanden!"});
    EXPECT_EQ(window->BusyIndicator(), BusyState::Ready);
}

// The panel's fields feed the settings: title, author, keywords, compression as the JPEG quality,
// and resolution as the fallback dpi. After the save the list and the keywords field are empty.
TEST_F(SaveActionTest, SavesWithThePanelsValuesThenClearsTheListAndKeywords) {
    addPages();
    ASSERT_TRUE(window->acSaveTo->isEnabled());
    window->PdfTitle->setText(QStringLiteral("Jahresabschluss (Entwurf)"));
    window->PdfAutor->setText(QStringLiteral("Jürgen"));
    window->PdfTokens->setText(QStringLiteral("Rechnung,2024"));
    window->CompressionSpin->setValue(60);
    window->ResolutionSpin->setValue(200);
    window->ClearAfterSave->setChecked(true);
    answerDialog(path());
    window->acSaveTo->trigger();

    // selectedFiles gives a full path in the dialog's start folder, so only the end of the
    // proposed name is checked.
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("/New Pdf.pdf"))) << proposed.toStdString();
    EXPECT_EQ(suffix, QStringLiteral("pdf"));
    ASSERT_TRUE(qpdfCheck(path()));
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Title")),
              QStringLiteral("Jahresabschluss (Entwurf)"));
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Author")), QStringLiteral("Jürgen"));
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Keywords")), QStringLiteral("Rechnung,2024"));
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Pages")), QStringLiteral("4"));
    const Layout doc = readLayout(path());
    EXPECT_TRUE(doc.body(5).contains("/MediaBox [0 0 612 79 ]"));  // 1700 × 220 px at 200 dpi
    EXPECT_TRUE(doc.body(8).contains("/MediaBox [0 0 216 288 ]")); // 600 × 800 at the spin's 200
    const auto images = listImages(path());
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images[0].enc, "ccitt");
    EXPECT_EQ(images[1].enc, "jpeg");
    EXPECT_TRUE(window->Pages->isEmpty());
    EXPECT_TRUE(window->PdfTokens->text().isEmpty());
    EXPECT_EQ(window->BusyIndicator(), BusyState::Ready);
    EXPECT_TRUE(ui.errors.isEmpty());
}

TEST_F(SaveActionTest, SelectedPagesOnlyAndTheListStays) {
    addPages();
    window->Pages->selectRows({2});
    window->ClearAfterSave->setChecked(true);
    answerDialog(path());
    window->acSelectSaveTo->trigger();
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Pages")), QStringLiteral("1"));
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Title")),
              QStringLiteral("Tarnholts Folionix light www.tarnholt.de)"));
    EXPECT_EQ(window->Pages->count(), 4);
}

TEST_F(SaveActionTest, CancelledDialogWritesNothing) {
    addPages();
    // Rejecting the dialog counts as a cancel: no file, all four pages kept, and the indicator
    // back at Ready.
    whenDialogShows([](QFileDialog* dialog) { dialog->reject(); });
    window->acSaveTo->trigger();
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
    EXPECT_EQ(window->Pages->count(), 4);
    EXPECT_EQ(window->BusyIndicator(), BusyState::Ready);
}

// The window stays responsive while the document is written; closing it then is
// refused until the save is done, and a second save cannot start.
TEST_F(SaveActionTest, WindowRefusesToCloseWhileSaving) {
    addPages();
    bool closed = true;
    bool saveEnabled = true;
    // Runs while the save is in progress: the save action must be disabled, close() must return
    // false, and a wait notice must appear in the status bar.
    answerDialog(path(), [&] {
        window->UpdateActions();
        saveEnabled = window->acSaveTo->isEnabled();
        closed = window->close();
    });
    window->acSaveTo->trigger();
    EXPECT_FALSE(closed);
    EXPECT_FALSE(saveEnabled);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(ui.statuses.contains(QStringLiteral("Bitte warten: das PDF wird gespeichert.")));
    EXPECT_TRUE(qpdfCheck(path()));
    // Once the save has ended, refreshing the actions enables saving again.
    window->UpdateActions();
    EXPECT_TRUE(window->acSaveTo->isEnabled());
}
