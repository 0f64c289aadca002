// The helper's window in this process, with the real engine library.

#include "OcrTestSupport.h"
#include "OcravoMain.h"
#include "common/TestEnvironment.h"
#include "ocr/OcrProtocol.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ocr;
using namespace ocrtest;

namespace {

// Returns a new engine binding that loads the engine library from the build's bin directory. The
// function itself, not its result, is handed to TOcrMain.
std::unique_ptr<EngineBinding> builtEngine() {
    return std::make_unique<NsocrBinding>(QStringLiteral(FOLIONIX_OUTPUT_DIR "/bin/") +
                                          NsocrBinding::libraryFileName());
}

using testing_env::waitFor;

// With an empty argument list there is no job: the form must show the start hint, keep its timer
// stopped, leave the cancel button disabled and report exit code 0.
TEST(OcrWindowTest, WithoutArgumentsShowsStartHintAndStaysIdle) {
    TOcrMain form({}, builtEngine);
    EXPECT_FALSE(form.terminateAtOnce());
    EXPECT_FALSE(form.taskRunning());
    EXPECT_EQ(form.DlgPanel->text(), QStringLiteral("Starten Sie Folionix"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tarnholt Software OCR"));
    EXPECT_FALSE(form.Button1->isEnabled());
    EXPECT_EQ(form.Button1->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(form.size(), QSize(273, 115));
    EXPECT_FALSE(form.Timer->isActive());
    EXPECT_EQ(form.exitCode(), 0);
}

// Each enumerator becomes its own instance of the cancel test below.
enum class CancelBy { Button, ClosingWindow };

// Lets gtest print the parameter by name in failure messages instead of as raw bytes.
void PrintTo(CancelBy by, std::ostream* os) {
    *os << (by == CancelBy::Button ? "Button" : "ClosingWindow");
}

class OcrWindowCancelTest : public ::testing::TestWithParam<CancelBy> {};

TEST_P(OcrWindowCancelTest, CancelDuringRecognitionFailsWithoutPdfAndCleansUp) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("pages.tif"));
    const QString info = dir.filePath(QStringLiteral("pages.DAT"));
    const QString dest = dir.filePath(QStringLiteral("out.pdf"));
    std::vector<QImage> images;
    // Six rounds of the mixed pages go into one multi-page TIFF, so recognition is still running
    // when the cancel arrives.
    for (int i = 0; i < 6; ++i) {
        for (const TextPage& page : mixedPages()) {
            images.push_back(renderTextPage(page));
        }
    }
    writeTiff(source, images);
    // Creates the info file empty; opening it for writing is enough to make it exist.
    QFile(info).open(QIODevice::WriteOnly);

    TOcrMain form({QStringLiteral("Source=") + source, QStringLiteral("Dest=") + dest,
                   QStringLiteral("Info=") + info,
                   QStringLiteral("PID=") + QLatin1String(kCallerId),
                   QStringLiteral("Override=Yes")},
                  builtEngine);
    form.show();
    EXPECT_EQ(form.DlgPanel->text(), QStringLiteral("OCR Erkennung... Bitte etwas Geduld"));
    // Polls for up to 60000 ms until the progress bar moves past zero, which shows recognition has
    // really started; on a timeout the form's last error is printed to explain why.
    ASSERT_TRUE(waitFor([&] { return form.ProgressBar1->value() > 0; }, 60000))
        << form.lastError().toStdString();
    EXPECT_TRUE(form.Button1->isEnabled());
    EXPECT_EQ(form.windowTitle(), dest);

    if (GetParam() == CancelBy::Button) {
        form.Button1->click();
    } else {
        form.close();
    }

    // These are checked straight after the click or close with no waiting, so the cancel must be
    // complete by the time that call returns.
    EXPECT_FALSE(form.taskRunning());
    EXPECT_EQ(form.lastError(), QStringLiteral("Anwender Abbruch"));
    EXPECT_EQ(form.exitCode(), kHelperFailed);
    EXPECT_FALSE(form.Button1->isEnabled());
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    // Hidden files are listed too: the directory must be left with no file at all, so the TIFF,
    // the info file and any partial PDF have all been removed.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, OcrWindowCancelTest,
                         ::testing::Values(CancelBy::Button, CancelBy::ClosingWindow),
                         [](const ::testing::TestParamInfo<CancelBy>& info) {
                             // Gives the two instances readable names in test listings.
                             return info.param == CancelBy::Button ? "Button" : "ClosingWindow";
                         });

} // namespace
