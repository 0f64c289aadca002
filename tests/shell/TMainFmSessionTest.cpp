// What the main window keeps from one session to the next.
#include "WindowTestSupport.h"

#include "common/ClientRoutines.h"
#include "pages/ThumbnailView.h"
#include "shell/PanelWidgets.h"
#include "shell/SkinController.h"
#include "shell/TokenEditor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QToolBox>

using namespace shell;
using window_test::WindowTest;

namespace {

using SessionTest = WindowTest;

// Checkboxes whose state is expected to survive a restart; the restart test checks every one and
// expects every one checked again after reopening.
QList<QCheckBox*> persistedBoxes(const TMainFm& w) {
    return {w.BoosterCB,       w.ClearAfterSave, w.DuplexCheckBox,        w.FeederCheckBox,
            w.FrameCheckBox,   w.OCRCheckBox,    w.OpenAfterSaveCheckBox, w.PdfThumbnailsCheckBox,
            w.RemoveBlankPage, w.ShowDialog};
}

/// The thumbnail size the list shows (square thumbnails, or a plain list's icons).
QSize thumbSize(const TMainFm& w) {
    // qobject_cast gives null when the list is not a ThumbnailView, and the plain view's icon size
    // is used instead.
    if (auto* thumbnails = qobject_cast<pages::ThumbnailView*>(w.ImageEnMView)) {
        return QSize(thumbnails->thumbSize(), thumbnails->thumbSize());
    }
    return w.ImageEnMView->iconSize();
}

// Mirrors thumbSize's two cases so both the setter and the check work with either kind of list.
void setThumbSize(TMainFm& w, int side) {
    if (auto* thumbnails = qobject_cast<pages::ThumbnailView*>(w.ImageEnMView)) {
        thumbnails->setThumbSize(side);
    } else {
        w.ImageEnMView->setIconSize(QSize(side, side));
    }
}

} // namespace

// With no stored settings the window takes its design size of 922×690, no placement is stored
// under "MainFm", the navigation bar shows its first page and the language is German.
TEST_F(SessionTest, FirstStartUsesTheDesignState) {
    EXPECT_EQ(window->size(), QSize(922, 690));
    EXPECT_FALSE(window->SplitterCollapsed());
    EXPECT_FALSE(common::LoadPlacement(QStringLiteral("MainFm")).has_value());
    EXPECT_EQ(window->ScannerNavBar->currentIndex(), 0);
    EXPECT_EQ(Localizer::language(), QStringLiteral("DEU"));
}

// Every kept control gets a value other than its default, the window is closed so it stores them,
// and a reopened window must show the same values.
TEST_F(SessionTest, ControlsSkinLanguageSplitterAndPlacementComeBackAfterRestart) {
    for (QCheckBox* box : persistedBoxes(*window)) {
        box->setChecked(true);
    }
    window->ColorComboBox->setCurrentIndex(0);
    window->CompressionSpin->setValue(65);
    window->ResolutionSpin->setValue(200);
    window->Frame_L->setValue(11);
    window->Frame_O->setValue(12);
    window->Frame_R->setValue(13);
    window->Frame_U->setValue(14);
    window->KontrastTrackBar->setValue(-4);
    window->ThumbSizeTb->setValue(400);
    setThumbSize(*window, 180); // after the track bar, as a later size change would be
    window->PdfAutor->setText(QStringLiteral("Jörg"));
    window->PdfSubject->setText(QStringLiteral("Steuer 2024"));
    window->PdfTitle->setText(QStringLiteral("not kept"));
    window->PdfTokensPropertiesTokenAdd(QStringLiteral("Rechnung"));
    window->ScannerNavBar->setCurrentIndex(1);
    window->dxBarButtonDark->trigger();
    window->dxBarButtonENG->trigger();
    window->SetSplitterCollapsed(true);
    window->setGeometry(37, 48, 700, 500);
    // Taken before closing and compared with the reopened window's outer bounds at the end of the
    // test.
    const QRect outer = window->frameGeometry();
    ASSERT_TRUE(closeWindow());

    Localizer::setLanguage(Localizer::kGerman); // as at a new start
    open();

    for (QCheckBox* box : persistedBoxes(*window)) {
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    }
    EXPECT_FALSE(window->ColorComboBox->isEnabled())
        << "follows the restored scanner-dialog option";
    EXPECT_EQ(window->ColorComboBox->currentIndex(), 0);
    EXPECT_EQ(window->CompressionSpin->value(), 65);
    EXPECT_EQ(window->ResolutionSpin->value(), 200);
    EXPECT_EQ((QList<int>{window->Frame_L->value(), window->Frame_O->value(),
                          window->Frame_R->value(), window->Frame_U->value()}),
              (QList<int>{11, 12, 13, 14}));
    EXPECT_EQ(window->KontrastTrackBar->value(), -4);
    EXPECT_EQ(window->ThumbSizeTb->value(), 400);
    EXPECT_EQ(thumbSize(*window), QSize(180, 180));
    EXPECT_EQ(window->PdfAutor->text(), QStringLiteral("Jörg"));
    EXPECT_EQ(window->PdfSubject->text(), QStringLiteral("Steuer 2024"));
    // The title was set to a value but is expected to be empty after the restart.
    EXPECT_EQ(window->PdfTitle->text(), QString());
    // "Rechnung" is expected after "Test", which this test does not add itself.
    EXPECT_EQ(window->PdfTokens->tokens(),
              (QStringList{QStringLiteral("Test"), QStringLiteral("Rechnung")}));
    EXPECT_EQ(window->ScannerNavBar->currentIndex(), 1);
    EXPECT_EQ(window->dxSkinController->skinName(), SkinController::kBlack);
    EXPECT_TRUE(window->dxBarButtonDark->isChecked());
    EXPECT_FALSE(window->dxBarButtonLight->isChecked());
    // With the dark skin chosen, the list's base colour is expected to equal
    // TMainFm::DesktopColor().
    EXPECT_EQ(window->ImageEnMView->palette().color(QPalette::Base), TMainFm::DesktopColor());
    EXPECT_TRUE(window->dxBarButtonENG->isChecked());
    EXPECT_EQ(Localizer::language(), QStringLiteral("EN"));
    EXPECT_EQ(window->acScanStart->text(), QStringLiteral("Scan"));
    EXPECT_TRUE(window->SplitterCollapsed());
    // A collapsed splitter keeps acSplitter visible.
    EXPECT_TRUE(window->acSplitter->isVisible());
    EXPECT_EQ(window->frameGeometry(), outer);
}

// Checks the stored values under their keys: the collapsed splitter as the integer 1, the
// placement as the client rectangle, the booster box as a bool under the "Folionix Light2.1" key,
// and AppPath as the running program's file path.
TEST_F(SessionTest, StoredValuesLieUnderTheirKeys) {
    window->SetSplitterCollapsed(true);
    window->setGeometry(5, 6, 700, 500);
    window->BoosterCB->setChecked(true);
    // The client area: a frame drawn by a window manager is not known before the
    // window is mapped, so the outer bounds would come back larger at every start.
    const QRect client = window->geometry();
    ASSERT_TRUE(closeWindow());
    EXPECT_EQ(
        common::RegReadInteger(common::RegRoot::CurrentUser,
                               QStringLiteral("Software\\Tarnholt\\Folionix\\FormStore\\MainFm"),
                               QStringLiteral("SplitterState")),
        1);
    EXPECT_EQ(common::LoadPlacement(QStringLiteral("MainFm")), client);
    EXPECT_TRUE(common::RegReadBool(common::RegRoot::CurrentUser,
                                    QStringLiteral("Software\\Tarnholt\\Folionix Light2.1"),
                                    QStringLiteral("BoosterCB.Checked")));
    EXPECT_EQ(common::RegReadString(common::RegRoot::CurrentUser,
                                    QStringLiteral("Software\\Tarnholt\\Folionix\\Path"),
                                    QStringLiteral("AppPath")),
              QCoreApplication::applicationFilePath());
}

// A placement partly off the screen (a screen that became smaller, a window dragged
// away) comes back inside the available area, as large as fits.
TEST_F(SessionTest, ARestoredWindowIsKeptInsideTheAvailableScreen) {
    // The stored rectangle starts 100 pixels left of the area's right edge and is 300 pixels wider
    // than the area; with an area 1920 wide it would be 2220 wide and mostly off the screen, so
    // the restore must narrow it to at most 1920 and move it inside, while its height of 400 fits
    // and must stay.
    const QRect area = window->screen()->availableGeometry();
    common::SavePlacement(QStringLiteral("MainFm"),
                          QRect(area.right() - 100, area.top() + 10, area.width() + 300, 400), 0);
    open();
    const QRect placed = window->geometry();
    // Platforms that draw a frame may shift the client area by the frame's width.
    const int frame = placed.left() - window->frameGeometry().left();
    EXPECT_LE(placed.width(), area.width());
    // Widening the area by the frame on the right and bottom allows for the client area being
    // shifted by the frame's width.
    EXPECT_TRUE(area.adjusted(0, 0, frame, frame).contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    EXPECT_EQ(placed.height(), 400);
}

// The maximised state is kept across a close and reopen, apart from the stored rectangle.
TEST_F(SessionTest, AMaximisedWindowComesBackMaximised) {
    window->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(closeWindow());
    open();
    EXPECT_TRUE(window->isMaximized());
}
