#pragma once

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLayout;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolBox;
class QToolButton;
class QVBoxLayout;

namespace common {
class ScanRequestServer;
class UiServices;
} // namespace common
namespace gui {
class JobGuard;
class UndoShortcuts;
} // namespace gui
namespace output {
class PrintController;
class SaveController;
struct PdfSaveSettings;
} // namespace output
namespace pages {
class EditorController;
class PageHistory;
class PageJournal;
class PageList;
class PagesController;
class RecoveryController;
} // namespace pages
namespace scan {
class ScanController;
struct ScanSettings;
} // namespace scan
namespace update {
class UpdateController;
}
namespace widgets {
class ElidedLabel;
}

namespace shell {

class ClickableLabel;
class MessageBoxUiServices;
class SkinController;
class SpinEdit;
class TDM;
class TokenEditor;
class TrackBar;

/// States of the busy light in the status bar.
enum class BusyState { Busy, Ready, Off };

/// The main window `MainFm`: both work pages, the action list through which every
/// command runs, toolbars, menus, status bar, persisted control properties, skin and
/// language switches, and the start-up and close sequences of LFolionix.
///
/// Lives on the user-interface thread. Components and actions keep their form names
/// and are public. The window owns the page list `Pages`, the data module `DM`, the UI
/// services, the job guard and one controller per subsystem (pages, editor, scan, save,
/// print, update); one flat table (TMainFmActions.cpp) binds every action to one
/// controller method. The controllers get what they need from the window when they
/// are made and do not know this class.
class TMainFm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFm(QWidget* parent = nullptr);
    ~TMainFm() override;

    // ---- Window fields -------------------------------------------------------------
    /// Non-zero while this instance owns the scan-request endpoint
    /// "TarnholtFolionixMessageID01" (a later instance starts without it).
    quint32 MyMsg = 0;
    /// Not-now flag: true while a scan runs and while the image page is active.
    bool JetztNicht = false;
    /// Raw source entries of the scanner list, parallel to `ScannerComboBox`.
    QStringList aScannerSource;
    int LastProfileItemIndex = -1;
    int LastScannerID = -1;
    int LayerCount = 0;
    bool ParamExit = false;
    bool is24BitColor = false;
    bool is8BitColor = false;
    bool is1BitColor = false;
    /// Editor cursor saved while cropping.
    Qt::CursorShape OldCursor = Qt::ArrowCursor;
    /// True while page dragging is blocked (busy, or Ctrl/Shift held at mouse-down).
    bool NotDrag = false;

    /// The data module (owned by the window).
    TDM* DM = nullptr;
    /// The document being assembled; shown by `ImageEnMView`.
    pages::PageList* Pages = nullptr;

    /// Questions, messages and file choices: message boxes and dialogs, unless a test
    /// installed its own. The same object for the window's whole life (the controllers
    /// keep it); while a question or dialog is open the job guard holds scan requests.
    common::UiServices& Ui() const;
    /// Replaces the UI services behind `Ui()` (not owned); nullptr restores the message
    /// boxes.
    void SetUiServices(common::UiServices* services);

    // ---- Actions -------------------------------------------------------------------
    QAction* acClose = nullptr;
    QAction* acScanStart = nullptr;
    QAction* acSaveTo = nullptr;
    QAction* acSelectSaveTo = nullptr;
    QAction* acRotateLeft = nullptr;
    QAction* acRotateRight = nullptr;
    QAction* acRotate180 = nullptr;
    QAction* acDelete = nullptr;
    QAction* acClear = nullptr;
    QAction* acImageLoad = nullptr;
    QAction* acEditImage = nullptr;
    QAction* acPreview = nullptr;
    QAction* acPrint = nullptr;
    QAction* acSplitter = nullptr;
    QAction* acClearKeyWords = nullptr;
    QAction* acBack = nullptr;
    QAction* acCopyBack = nullptr;
    QAction* acPaintAbbrechen = nullptr;
    QAction* acZoom100 = nullptr;
    QAction* acZoomFit = nullptr;
    QAction* acUndo = nullptr;
    QAction* acCrop = nullptr;
    QAction* acGradation = nullptr;
    QAction* acRotateDlg = nullptr;
    QAction* acShowUpdate = nullptr;
    QAction* acShowInfo = nullptr;
    QAction* acYoutube = nullptr;
    /// Ends a running acquisition; on no toolbar or menu, no shortcut.
    QAction* acAbortScan = nullptr;
    /// "Rückgängig" and "Wiederholen" of the page list (scan toolbar, context menu). Their
    /// keys (Ctrl+Z; Ctrl+Y, Ctrl+Shift+Z) belong to `UndoKeys()`, which gives them to
    /// the active page's undo: these on the scan page, the editor's `acUndo` on the
    /// image page.
    QAction* acPageUndo = nullptr;
    QAction* acPageRedo = nullptr;

    // ---- Main bar "Hauptmenu" ------------------------------------------------------
    QToolBar* Hauptmenu = nullptr;
    QToolButton* dxBarSubItemDesign = nullptr;
    QToolButton* dxBarSubItemHilfe = nullptr;
    QToolButton* dxBarSubItemLanguage = nullptr;
    QAction* dxBarButtonLight = nullptr; ///< "Light Style", tag 2
    QAction* dxBarButtonDark = nullptr;  ///< "Dark Style", tag 1
    QAction* dxBarButtonGER = nullptr;   ///< "Deutsch", tag 1
    QAction* dxBarButtonENG = nullptr;   ///< "English", tag 2
    SkinController* dxSkinController = nullptr;

    // ---- Pages ---------------------------------------------------------------------
    QStackedWidget* cxPageControl = nullptr;
    QWidget* ScanTab = nullptr;
    QWidget* ImageTab = nullptr;

    // ---- ScanTab -------------------------------------------------------------------
    QWidget* Panel1 = nullptr;
    QToolBox* ScannerNavBar = nullptr;
    QSplitter* cxSplitter = nullptr;
    QWidget* Panel2 = nullptr;
    QToolBar* Scanmenu = nullptr;
    /// The thumbnail list (made by `CreateThumbnailView`).
    QListView* ImageEnMView = nullptr;
    QStatusBar* ThumbStatusBar = nullptr;
    QMenu* PopupMenu = nullptr;
    QWidget* dxNavBarOfficeNavigationBar = nullptr;

    // Group "Scanner"
    QComboBox* ScannerComboBox = nullptr;
    QComboBox* ColorComboBox = nullptr;
    SpinEdit* ResolutionSpin = nullptr;
    QComboBox* ScanSizeComboBox = nullptr;
    TrackBar* ThumbSizeTb = nullptr;
    QCheckBox* ShowDialog = nullptr;
    QCheckBox* BoosterCB = nullptr;
    QCheckBox* FeederCheckBox = nullptr;
    QCheckBox* DuplexCheckBox = nullptr;
    QCheckBox* ClearAfterSave = nullptr;
    QCheckBox* OpenAfterSaveCheckBox = nullptr;
    QCheckBox* RemoveBlankPage = nullptr;
    QCheckBox* OCRCheckBox = nullptr;
    TrackBar* KontrastTrackBar = nullptr;
    SpinEdit* Frame_L = nullptr;
    SpinEdit* Frame_R = nullptr;
    SpinEdit* Frame_O = nullptr;
    SpinEdit* Frame_U = nullptr;
    QCheckBox* FrameCheckBox = nullptr;

    // Group "PDF"
    QLineEdit* PdfTitle = nullptr;
    QLineEdit* PdfSubject = nullptr;
    QLineEdit* PdfAutor = nullptr;
    TokenEditor* PdfTokens = nullptr;
    QToolButton* cxButton2 = nullptr;
    SpinEdit* CompressionSpin = nullptr;
    QCheckBox* PdfThumbnailsCheckBox = nullptr;

    // ---- ImageTab ------------------------------------------------------------------
    QWidget* Panel4 = nullptr;
    QToolBox* ImageNavBar = nullptr;
    QWidget* Panel3 = nullptr;
    QToolBar* Bildbearbeitungmenu = nullptr;
    QToolButton* dxBarSubItemZurueck = nullptr;
    /// The editor (made by `CreateImageEditor`).
    QWidget* ImageEnView1 = nullptr;
    QProgressBar* dxBarProgressItem1 = nullptr;

    // ---- Status bar ----------------------------------------------------------------
    QStatusBar* dxStatusBar = nullptr;
    QLabel* dxStatusBarStateIndicator = nullptr;
    QLabel* dxStatusBarNote = nullptr;
    ClickableLabel* dxStatusBarLink = nullptr;

    QTimer* UpdateTimer = nullptr;

    // ---- Services of the window ----------------------------------------------------
    /// busy: red light, NotDrag := true; ready: green light, NotDrag := false; off: no
    /// light, NotDrag unchanged. The light is repainted at once. The job guard sets it:
    /// busy when the first job begins, ready when the last one ends.
    void SetBusyIndicator(BusyState state);
    BusyState BusyIndicator() const { return m_busyState; }
    /// "Scannen" is available (a real scanner is chosen); it is enabled when, besides,
    /// no job runs.
    void EnableScanAction(bool enabled);
    /// Evaluates the enable rules of the actions, with the job guard's on top (runs
    /// whenever the event loop idles).
    void UpdateActions();
    /// One scan request from another program: consumed and dropped while a scan runs,
    /// the image page is active or no scanner is chosen; held while another job runs or
    /// a dialog of ours is open, and then decided by the same rule; otherwise it starts
    /// a scan exactly as the button would. Returns whether a scan was started now.
    bool HandleMsg();
    /// Text of one panel of the page status bar (0 "Seitenanzahl", 1 count,
    /// 2 "zuletzt geöffnet", 3 path of the last loaded file).
    QString ThumbStatusPanel(int index) const;
    void SetThumbStatusPanel(int index, const QString& text);

    /// Skin "Office2019White" or "Office2019Black"; applies the background rule.
    void SetSkin(const QString& skinName);
    /// The thumbnail list and the editor follow the desktop colour in the dark skin and
    /// the window colour otherwise.
    void ApplyBackgroundRule();
    /// Switches every text to "DEU" or "EN".
    void SetLanguage(const QString& code);
    /// The window's font (Tahoma 8 pt, or the system's sans-serif in its place); the
    /// program makes it the application font too, so dialogs match.
    static QFont DesignFont();
    /// Colours the background rule uses.
    static QColor DesktopColor();
    static QColor WindowColor();

    // ---- Subsystems ------------------------------------------------------------------
    /// The one place that knows which job runs.
    gui::JobGuard& Guard() const { return *m_guard; }
    pages::PagesController& PagesCtl() const { return *m_pagesController; }
    pages::EditorController& EditorCtl() const { return *m_editorController; }
    scan::ScanController& ScanCtl() const { return *m_scanController; }
    output::SaveController& SaveCtl() const { return *m_saveController; }
    output::PrintController& PrintCtl() const { return *m_printController; }
    update::UpdateController& UpdateCtl() const { return *m_updateController; }
    pages::RecoveryController& RecoveryCtl() const { return *m_recoveryController; }
    /// The page list's undo history and its journal in this instance's cache folder.
    pages::PageHistory& History() const { return *m_history; }
    pages::PageJournal& Journal() const { return *m_journal; }
    /// The owner of the undo and redo keys.
    gui::UndoShortcuts& UndoKeys() const { return *m_undoKeys; }
    /// Pages of the list added or changed since they were last saved.
    int UnsavedPageCount() const;

    // ---- Handlers of the shell ------------------------------------------------------
    void acCloseExecute();
    void acSplitterExecute();
    void acClearKeyWordsExecute();
    void dxBarStyleButtonClick(int tag);
    void dxBarLngBtnClick(int tag);
    void cxPageControlChange();
    void ScannerComboBoxPropertiesChange();
    void ShowDialogPropertiesChange();
    void PdfTokensPropertiesTokenAdd(const QString& token);
    QString KontrastTrackBarPropertiesGetPositionHint(int position) const;
    void ImageEnIOProgress(int percent);
    void UpdateTimerTimer();
    /// Close question and storing; false keeps the window open.
    bool FormCloseQuery();
    bool SplitterCollapsed() const;
    void SetSplitterCollapsed(bool collapsed);

signals:
    /// Emitted after the window has shown itself for the first time (FormShow done).
    void formShown();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class WindowUi;

    void FormCreate();
    void FormCreateControllers();
    void FormShow();
    void FormDestroy();
    /// Restores the client area `client`, kept inside the available screen.
    void ApplyPlacement(const QRect& client);
    /// The client area in the normal state (also while maximised or minimised).
    QRect NormalPlacement() const;
    /// The panel's values as the scan job and the save command read them.
    scan::ScanSettings ReadScanPanel() const;
    void WriteScanPanel(const scan::ScanSettings& settings);
    output::PdfSaveSettings ReadPdfPanel() const;

    // TMainFmActions.cpp
    void BuildActions();
    void RetranslateActions();
    // TMainFmLayout.cpp
    void BuildMainBar();
    void BuildScanTab();
    QWidget* BuildPanel1();
    QWidget* BuildPanel2();
    void BuildScanmenu();
    void BuildThumbnailList();
    void BuildThumbStatusBar();
    QWidget* BuildScannerGroup();
    void AddScanSettings(QVBoxLayout* layout, QWidget* group);
    QLayout* BuildThumbSizeRow(QWidget* group);
    void AddScanOptions(QVBoxLayout* layout, QWidget* group);
    QWidget* BuildContrastTrackBar(QWidget* group);
    QWidget* BuildFrameGroup(QWidget* group);
    QWidget* BuildPdfGroup();
    QWidget* BuildOfficeNavigationBar();
    void BuildImageTab();
    QWidget* BuildPanel4();
    QWidget* BuildPanel3();
    void BuildStatusBar();
    // TMainFmTexts.cpp
    /// Shows the translation of `source` (context "TMainFm") through `apply` now and
    /// after every language change.
    void BindText(const char* source, std::function<void(const QString&)> apply);
    QLabel* NewLabel(const char* source, QWidget* parent);
    QCheckBox* NewCheckBox(const char* name, const char* caption, const char* hint,
                           QWidget* parent);
    void RetranslateUi();
    // TMainFmSettings.cpp
    void StoreProperties();
    void RestoreProperties();
    void StorePlacement();
    void StoreSplitterState();
    void RestoreSplitterState();

    std::unique_ptr<MessageBoxUiServices> m_messageBoxes;
    std::unique_ptr<WindowUi> m_ui;
    common::UiServices* m_uiOverride = nullptr;
    gui::JobGuard* m_guard = nullptr;
    pages::PagesController* m_pagesController = nullptr;
    pages::EditorController* m_editorController = nullptr;
    scan::ScanController* m_scanController = nullptr;
    output::SaveController* m_saveController = nullptr;
    output::PrintController* m_printController = nullptr;
    update::UpdateController* m_updateController = nullptr;
    pages::RecoveryController* m_recoveryController = nullptr;
    pages::PageHistory* m_history = nullptr;
    pages::PageJournal* m_journal = nullptr;
    gui::UndoShortcuts* m_undoKeys = nullptr;
    bool m_scanWanted = false;
    common::ScanRequestServer* m_scanRequests = nullptr;
    BusyState m_busyState = BusyState::Off;
    bool m_formShown = false;
    /// Every text the window shows: its German source and where it goes.
    struct TextBinding {
        const char* source;
        std::function<void(const QString&)> apply;
    };
    std::vector<TextBinding> m_texts;
    QLabel* m_thumbStatusPanels[3] = {};
    widgets::ElidedLabel* m_pathPanel = nullptr;
    int m_openPanelWidth = 241;
};

} // namespace shell
