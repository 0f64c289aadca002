// "Speichern" in the main window with the real save dialog answered by the test: the
// panel's values reach the file, the dialog proposes "New Pdf.pdf" with the suffix pdf,
// and "Automatisch leeren" empties the list and the keyword editor.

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

using namespace pdftest;
using window_test::WindowTest;

TEST_F(WindowTest, SavesWithThePanelsValuesThroughTheSaveDialog) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ablage.pdf"));
    pages::TIOParams colour;
    colour.BitsPerSample = 8;
    window->Pages->appendPages({makePage(colourPattern(600, 800), colour)});
    window->UpdateActions();
    window->PdfTitle->setText(QStringLiteral("Jahresabschluss"));
    window->PdfAutor->setText(QStringLiteral("Jürgen"));
    window->PdfTokens->setText(QStringLiteral("Rechnung,2024"));
    window->ResolutionSpin->setValue(200);
    window->ClearAfterSave->setChecked(true);
    // With the real dialog, triggering the save blocks in the dialog's own event loop, so
    // answering it has to happen from a timer.
    window->SetUiServices(nullptr); // the real dialog

    QString proposed;
    QString suffix;
    // The timer is parented to the window and fires every 10 ms inside the dialog's event loop
    // started by trigger.
    auto* poll = new QTimer(window.get());
    QObject::connect(poll, &QTimer::timeout, window.get(), [&, poll] {
        QFileDialog* dialog = window->DM->SaveDialogPdf();
        // Ticks before the dialog is shown change nothing.
        if (!dialog->isVisible()) {
            return;
        }
        // Stopped first so that no further tick touches the dialog after it is accepted.
        poll->stop();
        // Read before selectFile, so this is the name the dialog proposed on its own.
        proposed = dialog->selectedFiles().value(0);
        suffix = dialog->defaultSuffix();
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    poll->start(10);
    window->acSaveTo->trigger();

    // trigger returns only after the dialog has closed and the save has run, so both captured
    // values are set by now.
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("/New Pdf.pdf"))) << proposed.toStdString();
    EXPECT_EQ(suffix, QStringLiteral("pdf"));
    ASSERT_TRUE(qpdfCheck(path));
    EXPECT_EQ(pdfInfo(path, QStringLiteral("Title")), QStringLiteral("Jahresabschluss"));
    EXPECT_EQ(pdfInfo(path, QStringLiteral("Author")), QStringLiteral("Jürgen"));
    EXPECT_EQ(pdfInfo(path, QStringLiteral("Keywords")), QStringLiteral("Rechnung,2024"));
    // 600 x 800 pixels at 200 dpi are 3 x 4 inches, which at 72 points per inch is 216 x 288.
    EXPECT_TRUE(readLayout(path).body(5).contains("/MediaBox [0 0 216 288 ]"));
    // ClearAfterSave was checked, so the save empties both the page list and the keyword editor.
    EXPECT_TRUE(window->Pages->isEmpty());
    EXPECT_TRUE(window->PdfTokens->text().isEmpty());
    EXPECT_EQ(window->BusyIndicator(), shell::BusyState::Ready);
    EXPECT_EQ(window->dxStatusBarNote->text(),
              QStringLiteral("Gespeichert: ") + QDir::toNativeSeparators(path));
}
