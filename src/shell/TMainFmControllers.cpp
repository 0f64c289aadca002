// The window's subsystems: one controller each, made with the window's pieces they
// work with, and the panel's values as the scan job and the save command read them.
#include "shell/TMainFm.h"

#include "gui/JobGuard.h"
#include "gui/UndoShortcuts.h"
#include "ocr/handoff/OcrHandoff.h"
#include "output/PrintController.h"
#include "output/SaveController.h"
#include "pages/EditorController.h"
#include "pages/ImageEditorView.h"
#include "pages/PageList.h"
#include "pages/PagesController.h"
#include "pages/RecoveryController.h"
#include "pages/ThumbnailView.h"
#include "scan/ScanController.h"
#include "shell/PanelWidgets.h"
#include "shell/TDM.h"
#include "shell/TokenEditor.h"
#include "update/UpdateController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

namespace shell {

// Wires each controller to the window through a shared WindowContext plus a Parts struct of
// widgets, pointers to the window's own fields, and lambdas that read or drive the panel when
// called. It reads widgets that the layout builders create (ImageEnMView, ImageEnView1,
// cxPageControl, ThumbSizeTb, ScannerComboBox, PdfTokens), so those builders have to run first.
void TMainFm::FormCreateControllers() {
    // Pages and m_guard are dereferenced here, so both must be set before this method runs.
    const gui::WindowContext context{this, *Pages, Ui(), *m_guard};
    // This cast is unchecked. It relies on ImageEnMView being the view that
    // PagesController::CreateThumbnailView returned.
    auto* view = static_cast<pages::ThumbnailView*>(ImageEnMView);
    // The view gets the address of NotDrag, not a copy, so it always sees the window's current
    // value of that flag.
    view->setNotDragFlag(&NotDrag);

    pages::EditorController::Parts editorParts;
    editorParts.acUndo = acUndo;
    editorParts.acCrop = acCrop;
    editorParts.ImageEnView1 = static_cast<pages::ImageEditorView*>(ImageEnView1);
    editorParts.dxBarProgressItem1 = dxBarProgressItem1;
    // The editor reaches these window fields through pointers, so it works on the window's values
    // directly instead of on snapshots.
    editorParts.is24BitColor = &is24BitColor;
    editorParts.is8BitColor = &is8BitColor;
    editorParts.is1BitColor = &is1BitColor;
    editorParts.OldCursor = &OldCursor;
    // The editor switches tabs through this callback and never touches cxPageControl itself.
    editorParts.showImagePage = [this](bool imagePage) {
        cxPageControl->setCurrentWidget(imagePage ? ImageTab : ScanTab);
    };
    editorParts.imagePageActive = [this] { return cxPageControl->currentWidget() == ImageTab; };
    // The fallback DPI is read from ResolutionSpin each time it is asked for, so it follows later
    // edits to the panel.
    editorParts.fallbackDpi = [this] { return ResolutionSpin->value(); };
    editorParts.curveFolder = [this] { return DM->CommonCurveSavePath; };
    m_editorController = new pages::EditorController(context, std::move(editorParts), this);

    pages::PagesController::Parts pageParts;
    pageParts.ImageEnMView = view;
    pageParts.ThumbSizeTb = ThumbSizeTb;
    // Panel 1 of the thumbnail status bar holds the page count, which starts as "0" when the
    // status bar is built.
    pageParts.countPanel = m_thumbStatusPanels[1];
    pageParts.pathPanel = m_pathPanel;
    pageParts.acPreview = acPreview;
    pageParts.acEditImage = acEditImage;
    pageParts.scanPageActive = [this] { return cxPageControl->currentWidget() == ScanTab; };
    // The lambda reads m_editorController when it is called. That member was assigned above, which
    // is why the editor controller is created before the pages controller.
    pageParts.previewOpen = [this] { return m_editorController->previewOpen(); };
    pageParts.history = m_history;
    pageParts.rotateInEditor = [this](int angle) { m_editorController->RotatePages(angle); };
    m_pagesController = new pages::PagesController(context, std::move(pageParts), this);
    m_recoveryController = new pages::RecoveryController(context, m_journal, this);
    // Ctrl+Z and the redo keys go to the active page's own undo.
    m_undoKeys->route(ScanTab, acPageUndo, acPageRedo);
    // The image tab routes only undo, while the scan tab above routes both undo and redo.
    m_undoKeys->route(ImageTab, acUndo);

    scan::ScanController::Parts scanParts;
    scanParts.ScannerComboBox = ScannerComboBox;
    scanParts.statusBar = dxStatusBar;
    scanParts.aScannerSource = &aScannerSource;
    scanParts.LastScannerID = &LastScannerID;
    scanParts.JetztNicht = &JetztNicht;
    scanParts.imagePageActive = [this] { return cxPageControl->currentWidget() == ImageTab; };
    // The scan controller never holds the widgets themselves. It takes a whole-panel snapshot
    // through ReadScanPanel and hands settings back through WriteScanPanel.
    scanParts.readPanel = [this] { return ReadScanPanel(); };
    scanParts.writePanel = [this](const scan::ScanSettings& s) { WriteScanPanel(s); };
    scanParts.EnableScanAction = [this](bool enabled) { EnableScanAction(enabled); };
    m_scanController = new scan::ScanController(context, std::move(scanParts), nullptr, this);
    // The cancel button belongs to the scan controller. Its caption and tooltip are bound here so
    // they follow language changes.
    QPushButton* cancel = m_scanController->cancelButton();
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Abbrechen"),
             [cancel](const QString& text) { cancel->setText(text); });
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Den Scan nach dem laufenden Blatt beenden (Esc)"),
             [cancel](const QString& text) { cancel->setToolTip(text); });

    output::SaveController::Parts saveParts;
    // PDF settings are read from the panel at save time, so the save uses whatever the user has
    // entered at that moment.
    saveParts.readSettings = [this] { return ReadPdfPanel(); };
    saveParts.clearKeywords = [this] { PdfTokens->clear(); };
    saveParts.searchable = ocr::searchableSave();
    m_saveController = new output::SaveController(context, std::move(saveParts), this);
    m_printController = new output::PrintController(context, this);
    m_updateController = new update::UpdateController(context, this);
}

// Each value is captured together with its control's enabled state, so a reader can tell when a
// value comes from a disabled control. colorIndex follows the list order BW, Gray, Color.
// paperIndex is a position in ScanSizeComboBox's list, for example 1 is A4 and 10 is A6.
scan::ScanSettings TMainFm::ReadScanPanel() const {
    scan::ScanSettings s;
    s.showDialog = ShowDialog->isChecked();
    s.colorIndex = ColorComboBox->currentIndex();
    s.colorEnabled = ColorComboBox->isEnabled();
    s.resolution = ResolutionSpin->value();
    s.resolutionEnabled = ResolutionSpin->isEnabled();
    s.paperIndex = ScanSizeComboBox->currentIndex();
    s.feeder = FeederCheckBox->isChecked();
    s.feederEnabled = FeederCheckBox->isEnabled();
    s.duplex = DuplexCheckBox->isChecked();
    s.duplexEnabled = DuplexCheckBox->isEnabled();
    s.booster = BoosterCB->isChecked();
    s.contrast = KontrastTrackBar->value();
    s.contrastEnabled = KontrastTrackBar->isEnabled();
    s.frameChecked = FrameCheckBox->isChecked();
    s.frameL = Frame_L->value();
    s.frameO = Frame_O->value();
    s.frameR = Frame_R->value();
    s.frameU = Frame_U->value();
    s.removeBlankPages = RemoveBlankPage->isChecked();
    return s;
}

// Only the frame check box is written back. Every other field of settings leaves the panel as it
// is.
void TMainFm::WriteScanPanel(const scan::ScanSettings& settings) {
    FrameCheckBox->setChecked(settings.frameChecked);
}

output::PdfSaveSettings TMainFm::ReadPdfPanel() const {
    output::PdfSaveSettings s;
    s.title = PdfTitle->text();
    s.author = PdfAutor->text();
    s.subject = PdfSubject->text();
    s.keywords = PdfTokens->valueTokens();
    // jpegQuality comes from CompressionSpin, which ranges from 50 to 100 with a default of 80.
    s.jpegQuality = CompressionSpin->value();
    // Scanning and saving share this fallback DPI, because both read it from ResolutionSpin.
    s.fallbackDpi = ResolutionSpin->value();
    s.thumbnails = PdfThumbnailsCheckBox->isChecked();
    s.ocr = OCRCheckBox->isChecked();
    s.openAfterSave = OpenAfterSaveCheckBox->isChecked();
    s.clearAfterSave = ClearAfterSave->isChecked();
    return s;
}

} // namespace shell
