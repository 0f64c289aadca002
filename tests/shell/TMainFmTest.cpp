/*
 * Tests the main window TMainFm through the WindowTest fixture, which supplies a shown window, a
 * scripted question service (ui.answer, ui.questions) and closeWindow(). Each test sets up state
 * with the small helpers below or through Qt events, actions and the scan request endpoint. It
 * then checks what can be observed: enable states, widget values, palette colours, stored settings
 * and visible texts. Some enable rules are forced by calling UpdateActions directly, and one test
 * lets the event loop idle instead. Parameterised suites cover shortcuts, busy states and the
 * situations in which a scan message starts a scan.
 */
#include "WindowTestSupport.h"

#include "common/ClientRoutines.h"
#include "common/ScanRequestServer.h"
#include "common/Settings.h"
#include "pages/PageList.h"
#include "shell/PanelWidgets.h"
#include "shell/SkinController.h"
#include "shell/TokenEditor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>

using namespace shell;
using window_test::waitFor;
using window_test::WindowTest;

namespace {

// Appends one 16x16 bilevel page. It does not refresh the actions, so a caller that checks enable
// states right away must call UpdateActions itself or let the event loop idle first.
void addPage(TMainFm& window) {
    window.Pages->appendPages({std::make_shared<pages::Page>(pages::newBilevelImage(16, 16))});
}

// Index 0 is a placeholder entry and index 1 a real scanner. Tests rely on index 0 counting as no
// scanner, and on "Test scanner" being the name that a confirmed close stores as the last scanner.
void offerScanner(TMainFm& window) {
    window.ScannerComboBox->addItems(
        {QStringLiteral("Scanner ..."), QStringLiteral("Test scanner")});
    window.ScannerComboBox->setCurrentIndex(1);
}

// Checks the caption, that each designed component is reachable by object name, and the start
// state: the scan tab is current, the size is 922x690, and German and the light style are checked
// with the white skin.
TEST_F(WindowTest, OpensWithItsCaptionAndEveryNamedComponent) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarnholts Folionix light 4.6 x64"));
    for (const char* name : {"Hauptmenu",
                             "cxPageControl",
                             "ScanTab",
                             "ImageTab",
                             "Panel1",
                             "ScannerNavBar",
                             "cxSplitter",
                             "Panel2",
                             "Scanmenu",
                             "ImageEnMView",
                             "ThumbStatusBar",
                             "dxNavBarOfficeNavigationBar",
                             "ScannerComboBox",
                             "ColorComboBox",
                             "ResolutionSpin",
                             "ScanSizeComboBox",
                             "ThumbSizeTb",
                             "ShowDialog",
                             "BoosterCB",
                             "FeederCheckBox",
                             "DuplexCheckBox",
                             "ClearAfterSave",
                             "OpenAfterSaveCheckBox",
                             "RemoveBlankPage",
                             "OCRCheckBox",
                             "KontrastTrackBar",
                             "Frame_L",
                             "Frame_R",
                             "Frame_O",
                             "Frame_U",
                             "FrameCheckBox",
                             "PdfTitle",
                             "PdfSubject",
                             "PdfAutor",
                             "PdfTokens",
                             "cxButton2",
                             "CompressionSpin",
                             "PdfThumbnailsCheckBox",
                             "Panel4",
                             "ImageNavBar",
                             "Panel3",
                             "Bildbearbeitungmenu",
                             "ImageEnView1",
                             "dxBarProgressItem1",
                             "dxStatusBar",
                             "dxBarButtonGER",
                             "dxBarButtonENG",
                             "dxBarButtonLight",
                             "dxBarButtonDark",
                             "acClose",
                             "acScanStart",
                             "acSaveTo",
                             "acSelectSaveTo",
                             "acRotateLeft",
                             "acRotateRight",
                             "acRotate180",
                             "acDelete",
                             "acClear",
                             "acImageLoad",
                             "acEditImage",
                             "acPreview",
                             "acPrint",
                             "acSplitter",
                             "acClearKeyWords",
                             "acBack",
                             "acCopyBack",
                             "acPaintAbbrechen",
                             "acZoom100",
                             "acZoomFit",
                             "acUndo",
                             "acCrop",
                             "acGradation",
                             "acRotateDlg",
                             "acShowUpdate",
                             "acShowInfo",
                             "acYoutube"}) {
        // findChild searches recursively, so a name passes wherever it sits in the tree. Streaming
        // the name makes a failure report which component is missing.
        EXPECT_NE(window->findChild<QObject*>(QLatin1String(name)), nullptr) << name;
    }
    EXPECT_EQ(window->cxPageControl->currentWidget(), window->ScanTab);
    EXPECT_EQ(window->size(), QSize(922, 690));
    EXPECT_TRUE(window->dxBarButtonGER->isChecked());
    EXPECT_TRUE(window->dxBarButtonLight->isChecked());
    EXPECT_EQ(window->dxSkinController->skinName(), QStringLiteral("Office2019White"));
}

TEST_F(WindowTest, ControlsStartWithTheirDesignValuesAndRanges) {
    // One row per spin box: the expected start value and range. Failures are labelled with the
    // spin's object name.
    struct Spin {
        QSpinBox* spin;
        int value, minimum, maximum;
    };
    for (const Spin& s :
         {Spin{window->ResolutionSpin, 300, 100, 300}, Spin{window->CompressionSpin, 80, 50, 100},
          Spin{window->Frame_L, 0, 0, 2000}}) {
        EXPECT_EQ(s.spin->value(), s.value) << s.spin->objectName().toStdString();
        EXPECT_EQ(s.spin->minimum(), s.minimum) << s.spin->objectName().toStdString();
        EXPECT_EQ(s.spin->maximum(), s.maximum) << s.spin->objectName().toStdString();
    }
    EXPECT_EQ(window->ResolutionSpin->singleStep(), 10);
    EXPECT_EQ(window->ResolutionSpin->largeStep(), 50);
    EXPECT_EQ(window->ColorComboBox->currentText(), QStringLiteral("Color (24 Bit)"));
    EXPECT_EQ(window->ScanSizeComboBox->count(), 11);
    EXPECT_EQ(window->ScanSizeComboBox->currentText(), QStringLiteral("Auto"));
    EXPECT_EQ(window->ThumbSizeTb->value(), 270);
    EXPECT_EQ(window->ThumbSizeTb->minimum(), 80);
    EXPECT_EQ(window->ThumbSizeTb->maximum(), 750);
    EXPECT_EQ(window->KontrastTrackBar->value(), 0);
    EXPECT_EQ(window->KontrastTrackBar->minimum(), -10);
    EXPECT_EQ(window->KontrastTrackBar->maximum(), 10);
    EXPECT_EQ(window->PdfTokens->tokens(), QStringList{QStringLiteral("Test")});
    // The hint text is built from the trackbar position, so position -3 must read "Kontrast: -3".
    EXPECT_EQ(window->KontrastTrackBarPropertiesGetPositionHint(-3),
              QStringLiteral("Kontrast: -3"));
}

// Starts at the minimum 100 so that PageUp gives 100 + 50 = 150, inside the 100..300 range. From
// the default 300 the result would be clamped and the step would not show.
TEST_F(WindowTest, LargeStepOfASpinEditIsFifty) {
    window->ResolutionSpin->setValue(100);
    QKeyEvent pageUp(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    QApplication::sendEvent(window->ResolutionSpin, &pageUp);
    EXPECT_EQ(window->ResolutionSpin->value(), 150);
}

TEST_F(WindowTest, ActionsThatNeedPagesAreDisabledWithoutPages) {
    // Each of these actions acts on the page list and must follow its emptiness.
    const QList<QAction*> needPages{
        window->acSaveTo,  window->acSelectSaveTo, window->acPrint,        window->acEditImage,
        window->acPreview, window->acRotateLeft,   window->acRotateRight,  window->acRotate180,
        window->acDelete,  window->acClear,        window->acClearKeyWords};
    const auto expectAll = [&](bool enabled) {
        for (QAction* action : needPages) {
            EXPECT_EQ(action->isEnabled(), enabled) << action->objectName().toStdString();
        }
    };
    // Disabled at start because the fixture's window has no pages yet.
    expectAll(false);
    addPage(*window);
    // UpdateActions is called explicitly after each change, so this test does not depend on the
    // idle handling tested next.
    window->UpdateActions();
    expectAll(true);
    window->Pages->clear();
    window->UpdateActions();
    expectAll(false);
    // These four stay enabled with or without pages.
    for (QAction* always :
         {window->acClose, window->acImageLoad, window->acShowInfo, window->acBack}) {
        EXPECT_TRUE(always->isEnabled()) << always->objectName().toStdString();
    }
}

// No UpdateActions call here. The nested loop blocks for 50 ms, and while it waits the idle
// processing runs the enable rules. If the rules ran only on explicit calls, acSaveTo would stay
// disabled.
TEST_F(WindowTest, EnableRulesRunWhenTheEventLoopIdles) {
    addPage(*window);
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec(); // blocks in between, which is when the rules run
    EXPECT_TRUE(window->acSaveTo->isEnabled());
}

// Expected binding per action, compared as portable text so the result does not depend on the
// platform's key names.
struct ShortcutCase {
    const char* action;
    const char* keys; ///< portable text; empty: none
};
class ActionShortcutTest : public WindowTest, public ::testing::WithParamInterface<ShortcutCase> {};
// Besides the key text, the action must be added to the window itself, not only to a menu or
// toolbar.
TEST_P(ActionShortcutTest, IsBoundAsDesigned) {
    auto* action = window->findChild<QAction*>(QLatin1String(GetParam().action));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText),
              QLatin1String(GetParam().keys));
    EXPECT_TRUE(window->actions().contains(action)) << "works wherever the focus is";
}
// The action name doubles as the test name, so each case reports under its action. acClose and
// acSplitter expect an empty string, meaning no shortcut.
INSTANTIATE_TEST_SUITE_P(
    Actions, ActionShortcutTest,
    ::testing::Values(ShortcutCase{"acScanStart", "Ctrl+N"}, ShortcutCase{"acSaveTo", "Ctrl+S"},
                      ShortcutCase{"acSelectSaveTo", "Ctrl+Alt+S"},
                      ShortcutCase{"acRotateLeft", "Ctrl+Alt+L"},
                      ShortcutCase{"acRotateRight", "Ctrl+Alt+R"},
                      ShortcutCase{"acRotate180", "Ctrl+Alt+D"},
                      ShortcutCase{"acDelete", "Ctrl+Del"}, ShortcutCase{"acClear", "Alt+Del"},
                      ShortcutCase{"acImageLoad", "Ctrl+I"}, ShortcutCase{"acEditImage", "Ctrl+E"},
                      ShortcutCase{"acPreview", "F2"}, ShortcutCase{"acPrint", "Ctrl+P"},
                      ShortcutCase{"acClose", ""}, ShortcutCase{"acSplitter", ""}),
    [](const auto& info) { return std::string(info.param.action); });

// Tooltips and texts are compared verbatim, independent of the bindings tested above. Their key
// names are part of the text, not derived from the shortcut.
TEST_F(WindowTest, HintsKeepTheirWrittenKeys) {
    EXPECT_EQ(window->acRotate180->toolTip(), QStringLiteral("180° Strg+D"));
    EXPECT_EQ(window->acClear->toolTip(), QStringLiteral("Alles löschen Ctrl+Del"));
    EXPECT_EQ(window->acCrop->text(), QStringLiteral("Zuschneiden | Auswahl"));
}

// The scan action follows the scanner combo: disabled before it is filled, enabled on the real
// entry at index 1, and disabled again on the placeholder at index 0.
TEST_F(WindowTest, ScannerChoiceEnablesTheScanAction) {
    EXPECT_FALSE(window->acScanStart->isEnabled()) << "design state before the list is filled";
    offerScanner(*window);
    EXPECT_TRUE(window->acScanStart->isEnabled());
    window->ScannerComboBox->setCurrentIndex(0);
    EXPECT_FALSE(window->acScanStart->isEnabled()) << "the placeholder is no scanner";
}

// While the scanner's own dialog is to be shown, the colour combo is disabled, and unchecking
// re-enables it.
TEST_F(WindowTest, ScannerDialogOptionDisablesTheColourChoice) {
    window->ShowDialog->setChecked(true);
    EXPECT_FALSE(window->ColorComboBox->isEnabled());
    window->ShowDialog->setChecked(false);
    EXPECT_TRUE(window->ColorComboBox->isEnabled());
}

// JetztNicht is set while the image page (index 1) is current and cleared on the scan page (index
// 0). The scan message test relies on this flag.
TEST_F(WindowTest, ImagePageSetsTheNotNowFlag) {
    window->cxPageControl->setCurrentIndex(1);
    EXPECT_TRUE(window->JetztNicht);
    window->cxPageControl->setCurrentIndex(0);
    EXPECT_FALSE(window->JetztNicht);
}

// notDragBefore is the NotDrag value set up before the call, and notDragAfter is what
// SetBusyIndicator must leave behind.
struct BusyCase {
    const char* name;
    BusyState state;
    bool notDragBefore;
    bool notDragAfter;
};
class BusyIndicatorTest : public WindowTest, public ::testing::WithParamInterface<BusyCase> {};
// Busy sets NotDrag, Ready clears it, and Off leaves it unchanged; the two Off cases cover both
// prior values.
TEST_P(BusyIndicatorTest, GuardsPageDragging) {
    window->NotDrag = GetParam().notDragBefore;
    window->SetBusyIndicator(GetParam().state);
    EXPECT_EQ(window->NotDrag, GetParam().notDragAfter);
    EXPECT_EQ(window->BusyIndicator(), GetParam().state);
    // The indicator light is judged by its centre pixel: mostly red for Busy, mostly green for
    // Ready, and fully transparent for Off. The thresholds allow for shaded rather than pure
    // colours.
    const QImage light = window->dxStatusBarStateIndicator->pixmap().toImage();
    const QColor centre = light.pixelColor(light.width() / 2, light.height() / 2);
    if (GetParam().state == BusyState::Busy) {
        EXPECT_GT(centre.red(), 200);
        EXPECT_LT(centre.green(), 80);
    } else if (GetParam().state == BusyState::Ready) {
        EXPECT_GT(centre.green(), 200);
        EXPECT_LT(centre.red(), 80);
    } else {
        EXPECT_EQ(centre.alpha(), 0) << "the light is out";
    }
}
INSTANTIATE_TEST_SUITE_P(States, BusyIndicatorTest,
                         ::testing::Values(BusyCase{"Busy", BusyState::Busy, false, true},
                                           BusyCase{"Ready", BusyState::Ready, true, false},
                                           BusyCase{"OffKeepsTrue", BusyState::Off, true, true},
                                           BusyCase{"OffKeepsFalse", BusyState::Off, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The scan message ----

struct MessageCase {
    // Name of the case, used as the test name.
    const char* name;
    // Whether offerScanner selects the real scanner entry.
    bool scannerSelected;
    // Whether the image page is made current, which also sets JetztNicht.
    bool imagePageActive;
    // Simulates a scan in progress by setting JetztNicht directly.
    bool scanRunning;
    // How often acScanStart must fire: 1 only in the idle case with a scanner, otherwise 0.
    int expectedScans;
};
class ScanMessageTest : public WindowTest, public ::testing::WithParamInterface<MessageCase> {};
TEST_P(ScanMessageTest, StartsAScanOnlyWhenIdleWithAScanner) {
    const MessageCase& c = GetParam();
    if (c.scannerSelected) {
        offerScanner(*window);
    }
    if (c.imagePageActive) {
        window->cxPageControl->setCurrentIndex(1);
    }
    // The OR keeps a flag already set by the image page instead of overwriting it with false.
    window->JetztNicht = window->JetztNicht || c.scanRunning;
    int scans = 0;
    // Counts triggers of the scan action, so the test sees whether the message started a scan.
    QObject::connect(window->acScanStart, &QAction::triggered, [&] { ++scans; });
    // MyMsg equal to 1 marks that this window registered the endpoint, so the request below
    // reaches it and not another instance.
    ASSERT_EQ(window->MyMsg, 1u) << "the window owns the endpoint";
    auto* server = window->findChild<common::ScanRequestServer*>();
    ASSERT_NE(server, nullptr);
    // Connected after the window's own handler, so this runs once the window has
    // handled the message.
    int handled = 0;
    QObject::connect(server, &common::ScanRequestServer::messageReceived, [&] { ++handled; });
    // The request reports Sent even in the cases that start no scan, because the window takes the
    // message without acting on it.
    ASSERT_EQ(common::SendScanRequest(), common::ScanRequestResult::Sent)
        << "consumed in every case";
    // Waits until the window has handled the message, so the scan count below is final.
    ASSERT_TRUE(waitFor([&] { return handled == 1; }));
    EXPECT_EQ(scans, c.expectedScans);
    // After a scan has run, the flag is cleared again and the indicator shows Ready.
    if (c.expectedScans > 0) {
        EXPECT_FALSE(window->JetztNicht) << "the scan wrapper restores the flag";
        EXPECT_EQ(window->BusyIndicator(), BusyState::Ready);
    }
}
INSTANTIATE_TEST_SUITE_P(Situations, ScanMessageTest,
                         ::testing::Values(MessageCase{"IdleWithScanner", true, false, false, 1},
                                           MessageCase{"NoScannerSelected", false, false, false, 0},
                                           MessageCase{"ImagePageActive", true, true, false, 0},
                                           MessageCase{"ScanRunning", true, false, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Keywords ----

TEST_F(WindowTest, KeywordSuggestionsGrowByExactComparison) {
    // Suggestions are appended only when no exact match exists. The second "Rechnung" is dropped,
    // but "test" differs in case from the initial "Test" and is kept, after it in order.
    window->PdfTokensPropertiesTokenAdd(QStringLiteral("Rechnung"));
    window->PdfTokensPropertiesTokenAdd(QStringLiteral("Rechnung"));
    window->PdfTokensPropertiesTokenAdd(QStringLiteral("test"));
    EXPECT_EQ(
        window->PdfTokens->tokens(),
        (QStringList{QStringLiteral("Test"), QStringLiteral("Rechnung"), QStringLiteral("test")}));
}

// Each character is typed as a key event. The editor text keeps everything as typed, while the
// suggestions gain only "Steuer", once. The " Test" after a comma does not add a new entry, and
// the repeated "Steuer" is not added again.
TEST_F(WindowTest, TypedKeywordsBecomeSuggestionsAndCtrlDelClearsTheEditor) {
    window->PdfTokens->setFocus();
    for (const QChar c : QStringLiteral("Steuer, Test,Steuer,")) {
        // Key code 0 with text makes the editor treat the event as a typed character.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(window->PdfTokens, &press);
    }
    EXPECT_EQ(window->PdfTokens->text(), QStringLiteral("Steuer, Test,Steuer,"));
    EXPECT_EQ(window->PdfTokens->tokens(),
              (QStringList{QStringLiteral("Test"), QStringLiteral("Steuer")}));
    // Ctrl+Del empties the editor text. The suggestions are not checked here.
    QKeyEvent clear(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
    QApplication::sendEvent(window->PdfTokens, &clear);
    EXPECT_EQ(window->PdfTokens->text(), QString());
}

TEST_F(WindowTest, ClearKeyWordsEmptiesTheDocumentFields) {
    // PdfTokens is cast so the initializer list has one element type for all four edits.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(window->PdfTokens), window->PdfTitle,
                            window->PdfSubject, window->PdfAutor}) {
        edit->setText(QStringLiteral("x"));
    }
    // A page plus UpdateActions enables the page-dependent actions, acClearKeyWords among them,
    // before the button is clicked.
    addPage(*window);
    window->UpdateActions();
    window->cxButton2->click();
    for (QLineEdit* edit : {static_cast<QLineEdit*>(window->PdfTokens), window->PdfTitle,
                            window->PdfSubject, window->PdfAutor}) {
        EXPECT_EQ(edit->text(), QString()) << edit->objectName().toStdString();
    }
    // Only the edit texts are cleared; the suggestion list keeps its initial entry.
    EXPECT_EQ(window->PdfTokens->tokens(), QStringList{QStringLiteral("Test")})
        << "suggestions stay";
}

// ---- Splitter, skins, language ----

TEST_F(WindowTest, CollapsedPanelIsReopenedByAcSplitter) {
    // acSplitter is shown only while the panel is collapsed, so it is hidden at start.
    EXPECT_FALSE(window->acSplitter->isVisible());
    window->SetSplitterCollapsed(true);
    EXPECT_TRUE(window->SplitterCollapsed());
    EXPECT_TRUE(window->acSplitter->isVisible());
    window->acSplitter->trigger();
    EXPECT_FALSE(window->SplitterCollapsed());
    EXPECT_FALSE(window->acSplitter->isVisible());
    // Reopening restores the left panel to a width of 241.
    EXPECT_EQ(window->Panel1->width(), 241);
}

TEST_F(WindowTest, DarkStyleColoursListAndEditorWithTheDesktopColour) {
    // The thumbnail list's Base colour and the editor's Window colour, read together so one
    // comparison covers both.
    const auto backgrounds = [&] {
        return std::pair{window->ImageEnMView->palette().color(QPalette::Base),
                         window->ImageEnView1->palette().color(QPalette::Window)};
    };
    // The light style uses the window colour for both backgrounds, and the dark style switches
    // both to the desktop colour.
    EXPECT_EQ(backgrounds(), std::pair(TMainFm::WindowColor(), TMainFm::WindowColor()));
    window->dxBarButtonDark->trigger();
    EXPECT_EQ(window->dxSkinController->skinName(), SkinController::kBlack);
    EXPECT_TRUE(window->dxBarButtonDark->isChecked());
    EXPECT_FALSE(window->dxBarButtonLight->isChecked());
    EXPECT_EQ(backgrounds(), std::pair(TMainFm::DesktopColor(), TMainFm::DesktopColor()));
    // The application palette changes too, checked by lightness: below 100 after dark, above 150
    // after light.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100) << "dark palette";
    window->dxBarButtonLight->trigger();
    EXPECT_EQ(window->dxSkinController->skinName(), SkinController::kWhite);
    EXPECT_EQ(backgrounds(), std::pair(TMainFm::WindowColor(), TMainFm::WindowColor()));
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 150);
}

/// Every text the window shows, keyed by where it appears.
std::map<QString, QString> visibleTexts(const TMainFm& window) {
    // Keys combine the owner's address with a kind, so the same object maps to the same key before
    // and after a language switch. This holds only as long as the objects are not recreated.
    std::map<QString, QString> texts;
    const auto add = [&](const QObject* owner, const QString& kind, const QString& text) {
        // Empty texts are left out, so a text that appears or disappears in one language changes
        // the map size.
        if (!text.isEmpty()) {
            texts[QString::number(reinterpret_cast<quintptr>(owner)) + kind] = text;
        }
    };
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        add(label, QStringLiteral("text"), label->text());
    }
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        add(button, QStringLiteral("text"), button->text());
        add(button, QStringLiteral("tip"), button->toolTip());
    }
    for (const QAction* action : window.findChildren<QAction*>()) {
        add(action, QStringLiteral("text"), action->text());
        add(action, QStringLiteral("tip"), action->toolTip());
    }
    for (const QToolBox* box : window.findChildren<QToolBox*>()) {
        for (int i = 0; i < box->count(); ++i) {
            add(box, QString::number(i), box->itemText(i));
        }
    }
    for (const QGroupBox* group : window.findChildren<QGroupBox*>()) {
        add(group, QStringLiteral("title"), group->title());
    }
    // Every widget's tooltip is collected again under "widgettip", so button tooltips appear under
    // two keys.
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        add(widget, QStringLiteral("widgettip"), widget->toolTip());
    }
    return texts;
}

TEST_F(WindowTest, SwitchingToEnglishAndBackChangesEveryVisibleText) {
    const auto german = visibleTexts(*window);
    window->dxBarButtonENG->trigger();
    EXPECT_EQ(Localizer::language(), QStringLiteral("EN"));
    EXPECT_TRUE(window->dxBarButtonENG->isChecked());
    const auto english = visibleTexts(*window);
    // Equal sizes show that no text vanished or appeared when switching languages.
    ASSERT_EQ(english.size(), german.size());
    // Texts that read the same in both languages.
    const QStringList same{QStringLiteral("Design"),
                           QStringLiteral("Light Style"),
                           QStringLiteral("Dark Style"),
                           QStringLiteral("Language"),
                           QStringLiteral("Deutsch"),
                           QStringLiteral("English"),
                           QStringLiteral("Scanner"),
                           QStringLiteral("PDF"),
                           QStringLiteral("Preview"),
                           QStringLiteral("180°"),
                           QStringLiteral("ADF Booster"),
                           QStringLiteral("Keywords"),
                           QStringLiteral("www.tarnholt.de"),
                           QStringLiteral("0"),
                           QStringLiteral("-"),
                           QStringLiteral("+")};
    // Each German text that is not in the list of same-in-both texts must differ in English at the
    // same place.
    for (const auto& [where, text] : german) {
        if (!same.contains(text)) {
            EXPECT_NE(english.at(where), text) << "not translated: " << text.toStdString();
        }
    }
    EXPECT_EQ(window->acScanStart->text(), QStringLiteral("Scan"));
    EXPECT_EQ(window->acScanStart->toolTip(), QStringLiteral("Scan document Ctrl+N"));
    window->dxBarButtonGER->trigger();
    // Switching back must restore exactly the German texts at the same places.
    EXPECT_EQ(visibleTexts(*window), german);
}

// ---- Close sequence ----

TEST_F(WindowTest, CloseFromTheImagePageAnsweredNoKeepsTheWindow) {
    // A scanner, the image page and one page set up the case in which closing asks first.
    offerScanner(*window);
    window->cxPageControl->setCurrentIndex(1);
    addPage(*window);
    // The scripted service answers the question with no, which declines the close.
    ui.answer = false;
    EXPECT_FALSE(closeWindow());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(ui.questions.size(), 1);
    EXPECT_EQ(ui.questions.first(),
              QStringLiteral(
                  "Sie sind im Bearbeitungsmodus, möchten Sie die Anwendung wirklich schließen?"));
    EXPECT_EQ(window->Pages->count(), 1) << "the pages are untouched";
    // The window placement is stored before asking, so it exists even though the close was
    // declined.
    EXPECT_TRUE(common::LoadPlacement(QStringLiteral("MainFm")).has_value())
        << "stored before the question";
    // A declined close does not store the last scanner yet.
    EXPECT_EQ(common::settings::LastScanner.read(), QString());

    ui.answer = true;
    // A confirmed close stores the selected scanner name and empties the page list.
    EXPECT_TRUE(closeWindow());
    EXPECT_EQ(common::settings::LastScanner.read(), QStringLiteral("Test scanner"));
    EXPECT_EQ(window->Pages->count(), 0);
}

// Closing from the scan page asks no question.
TEST_F(WindowTest, CloseFromTheScanPageAsksNothing) {
    EXPECT_TRUE(closeWindow());
    EXPECT_TRUE(ui.questions.isEmpty());
}

// Closing while the scanner list was never filled creates no scanner key at all, not even an empty
// one.
TEST_F(WindowTest, CloseBeforeTheScannerListIsFilledStoresNoScanner) {
    EXPECT_TRUE(closeWindow());
    EXPECT_FALSE(common::RegKeyExists(common::RegRoot::CurrentUser,
                                      QString::fromLatin1(common::settings::kScannerKey)));
}

// At start the update timer is running and the window shows a wait cursor. One UpdateTimerTimer
// call stops the timer and restores the arrow cursor.
TEST_F(WindowTest, UpdateTimerRunsOnceAndRestoresTheCursor) {
    EXPECT_TRUE(window->UpdateTimer->isActive());
    EXPECT_EQ(window->cursor().shape(), Qt::WaitCursor);
    window->UpdateTimerTimer();
    EXPECT_FALSE(window->UpdateTimer->isActive());
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(WindowTest, StatusNotesAppearInTheStatusBar) {
    window->SetUiServices(nullptr); // the window's own services
    // A status note sent through the window's own services shows its text in the status bar and
    // makes the note visible.
    window->Ui().showStatus(QStringLiteral("Datei nicht lesbar: a.tif"));
    EXPECT_EQ(window->dxStatusBarNote->text(), QStringLiteral("Datei nicht lesbar: a.tif"));
    EXPECT_TRUE(window->dxStatusBarNote->isVisible());
}

} // namespace
