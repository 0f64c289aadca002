// The component tree of the main window: main bar, scan page, image page, status bar.
#include "shell/TMainFm.h"

#include "pages/EditorController.h"
#include "pages/PageList.h"
#include "pages/PagesController.h"
#include "pages/ThumbnailView.h"
#include "shell/PanelWidgets.h"
#include "shell/TokenEditor.h"
#include "update/UpdateController.h"
#include "update/VendorLinks.h"
#include "widgets/ElidedLabel.h"
#include "widgets/StepTrackBar.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace shell {

namespace {

// This is panel 1's starting width in the splitter. BuildScanTab gives panel 2 the rest of 922,
// that is 922 - 241 = 681.
constexpr int kPanel1Width = 241;
// The splitter cannot shrink panel 1 below this width; it can only collapse it entirely.
constexpr int kPanel1MinWidth = 217;
// The image tab's left column uses this as a fixed width, so it never grows or shrinks with the
// window.
constexpr int kPanel4Width = 211;

// Bars built here stay docked because they can be neither moved nor floated. They show 16-pixel
// icons with text beside them.
QToolBar* newToolBar(const QString& name, QWidget* parent) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(name);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(16, 16));
    return bar;
}

/// Buttons of actions without a glyph show their text only, without an empty icon
/// space beside it.
void compactTextButtons(QToolBar* bar) {
    // Only actions already on the bar are visited, so this must run after a bar is fully filled.
    // Actions added later keep the text-beside-icon style.
    for (QAction* action : bar->actions()) {
        // Widgets that are not tool buttons give a null cast and are skipped.
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        if (button && action->icon().isNull()) {
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        }
    }
}

// InstantPopup opens the menu on the first click, with no separate arrow. The menu is parented to
// the button, so it is destroyed with it.
QToolButton* newSubmenu(const QString& name, QToolBar* bar) {
    auto* button = new QToolButton(bar);
    button->setObjectName(name);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMenu(new QMenu(button));
    bar->addWidget(button);
    return button;
}

// The new action joins the given group, which is exclusive by default, so checking one action
// unchecks its siblings. The tag value is stored as a dynamic "tag" property.
QAction* newCheckButton(const QString& name, int tag, QActionGroup* group) {
    auto* action = new QAction(group);
    action->setObjectName(name);
    action->setCheckable(true);
    action->setProperty("tag", tag);
    return action;
}

/// A page of a navigation bar: its controls in a scrollable column.
QScrollArea* scrollable(QWidget* content) {
    // widgetResizable stretches the content to the area's width. With the horizontal bar switched
    // off, a tall page can only scroll vertically.
    auto* area = new QScrollArea;
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

/// A column of link-like buttons for the actions of one navigation group.
QWidget* linkColumn(const QList<QAction*>& actions) {
    // setDefaultAction keeps each button's text, icon and enabled state in step with its action.
    // The trailing stretch pushes the buttons to the top.
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    for (QAction* action : actions) {
        auto* link = new QToolButton(column);
        link->setDefaultAction(action);
        link->setAutoRaise(true);
        link->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        link->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(link);
    }
    layout->addStretch(1);
    return column;
}

// The range is set before the value, so the value is checked against the new bounds; for example,
// 300 fits the range 100 to 300.
SpinEdit* newSpin(const QString& name, int minimum, int maximum, int value, QWidget* parent) {
    auto* spin = new SpinEdit(parent);
    spin->setObjectName(name);
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

// The item order becomes the combo's index order, and those indices are what ReadScanPanel
// reports.
QComboBox* newFixedList(const QString& name, const QStringList& items, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    return box;
}

} // namespace

// Each check action's tag matches the number its handler receives: Light 2, Dark 1, German 1,
// English 2. setChecked does not emit triggered, so the default checks made here run no handler.
void TMainFm::BuildMainBar() {
    Hauptmenu = newToolBar(QStringLiteral("Hauptmenu"), this);
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Hauptmenu"),
             [this](const QString& t) { Hauptmenu->setWindowTitle(t); });
    addToolBar(Qt::TopToolBarArea, Hauptmenu);
    Hauptmenu->addAction(acClose);

    dxBarSubItemDesign = newSubmenu(QStringLiteral("dxBarSubItemDesign"), Hauptmenu);
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Design"),
             [this](const QString& t) { dxBarSubItemDesign->setText(t); });
    // The style actions are exclusive among themselves only; the language actions get a group of
    // their own.
    auto* styles = new QActionGroup(this);
    dxBarButtonLight = newCheckButton(QStringLiteral("dxBarButtonLight"), 2, styles);
    dxBarButtonDark = newCheckButton(QStringLiteral("dxBarButtonDark"), 1, styles);
    dxBarButtonLight->setChecked(true);
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Light Style"),
             [this](const QString& t) { dxBarButtonLight->setText(t); });
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Dark Style"),
             [this](const QString& t) { dxBarButtonDark->setText(t); });
    dxBarSubItemDesign->menu()->addActions(styles->actions());
    connect(dxBarButtonLight, &QAction::triggered, this, [this] { dxBarStyleButtonClick(2); });
    connect(dxBarButtonDark, &QAction::triggered, this, [this] { dxBarStyleButtonClick(1); });

    dxBarSubItemHilfe = newSubmenu(QStringLiteral("dxBarSubItemHilfe"), Hauptmenu);
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Hilfe"),
             [this](const QString& t) { dxBarSubItemHilfe->setText(t); });
    dxBarSubItemHilfe->menu()->addActions({acYoutube, acShowUpdate, acShowInfo});

    dxBarSubItemLanguage = newSubmenu(QStringLiteral("dxBarSubItemLanguage"), Hauptmenu);
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Language"),
             [this](const QString& t) { dxBarSubItemLanguage->setText(t); });
    auto* languages = new QActionGroup(this);
    dxBarButtonGER = newCheckButton(QStringLiteral("dxBarButtonGER"), 1, languages);
    dxBarButtonENG = newCheckButton(QStringLiteral("dxBarButtonENG"), 2, languages);
    dxBarButtonGER->setChecked(true);
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Deutsch"),
             [this](const QString& t) { dxBarButtonGER->setText(t); });
    BindText(QT_TRANSLATE_NOOP("TMainFm", "English"),
             [this](const QString& t) { dxBarButtonENG->setText(t); });
    dxBarSubItemLanguage->menu()->addActions(languages->actions());
    connect(dxBarButtonGER, &QAction::triggered, this, [this] { dxBarLngBtnClick(1); });
    connect(dxBarButtonENG, &QAction::triggered, this, [this] { dxBarLngBtnClick(2); });
}

// The navigation bar loops over ScannerNavBar's pages, so BuildPanel1 has to run before
// BuildOfficeNavigationBar. Panel 1 can collapse but panel 2 cannot. With stretch factors 0 and 1,
// any window resize goes to panel 2.
void TMainFm::BuildScanTab() {
    ScanTab = new QWidget(this);
    ScanTab->setObjectName(QStringLiteral("ScanTab"));
    cxSplitter = new QSplitter(Qt::Horizontal, ScanTab);
    cxSplitter->setObjectName(QStringLiteral("cxSplitter"));
    cxSplitter->addWidget(BuildPanel1());
    cxSplitter->addWidget(BuildPanel2());
    cxSplitter->setCollapsible(0, true);
    cxSplitter->setCollapsible(1, false);
    cxSplitter->setStretchFactor(0, 0);
    cxSplitter->setStretchFactor(1, 1);
    cxSplitter->setSizes({kPanel1Width, 922 - kPanel1Width});
    // Every splitter drag runs UpdateActions, which lets action states depend on the panel layout.
    connect(cxSplitter, &QSplitter::splitterMoved, this, &TMainFm::UpdateActions);

    auto* layout = new QVBoxLayout(ScanTab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(cxSplitter, 1);
    layout->addWidget(BuildOfficeNavigationBar());
}

QWidget* TMainFm::BuildPanel1() {
    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumWidth(kPanel1MinWidth);
    ScannerNavBar = new QToolBox(Panel1);
    ScannerNavBar->setObjectName(QStringLiteral("ScannerNavBar"));
    // Page titles start empty and are then filled by index through BindText, so the indices 0 and
    // 1 must match this addItem order.
    ScannerNavBar->addItem(scrollable(BuildScannerGroup()), QString());
    ScannerNavBar->addItem(scrollable(BuildPdfGroup()), QString());
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Scanner"),
             [this](const QString& t) { ScannerNavBar->setItemText(0, t); });
    BindText(QT_TRANSLATE_NOOP("TMainFm", "PDF"),
             [this](const QString& t) { ScannerNavBar->setItemText(1, t); });
    auto* layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ScannerNavBar);
    return Panel1;
}

// The three parts are built before the layout adds them. The thumbnail view gets stretch 1, so it
// takes all spare height.
QWidget* TMainFm::BuildPanel2() {
    Panel2 = new QWidget;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    BuildScanmenu();
    BuildThumbnailList();
    BuildThumbStatusBar();
    auto* layout = new QVBoxLayout(Panel2);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Scanmenu);
    layout->addWidget(ImageEnMView, 1);
    layout->addWidget(ThumbStatusBar);
    return Panel2;
}

void TMainFm::BuildScanmenu() {
    Scanmenu = newToolBar(QStringLiteral("Scanmenu"), Panel2);
    // acImageLoad appears here under the shorter caption "Öffnen".
    auto* open = new QAction(acImageLoad->icon(), QString(), Scanmenu);
    open->setObjectName(QStringLiteral("acImageLoadButton"));
    // The proxy forwards its trigger to acImageLoad, and its enabled state follows acImageLoad
    // each time that action emits changed.
    connect(open, &QAction::triggered, acImageLoad, &QAction::trigger);
    connect(acImageLoad, &QAction::changed, open,
            [this, open] { open->setEnabled(acImageLoad->isEnabled()); });
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Öffnen"),
             [open](const QString& t) { open->setText(t); });
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Neues Bild oder PDF hinzufügen"),
             [open](const QString& t) { open->setToolTip(t); });
    // Each inner list is one group of the toolbar, and groups are separated. acSplitter is the
    // first group's first action, so no separator is placed before it.
    const QList<QList<QAction*>> groups{{acSplitter},
                                        {acScanStart},
                                        {open},
                                        {acSaveTo, acPrint, acEditImage},
                                        {acRotateLeft, acRotateRight, acRotate180, acPreview},
                                        {acDelete, acClear},
                                        {acPageUndo, acPageRedo}};
    for (const auto& group : groups) {
        if (group.first() != acSplitter) {
            Scanmenu->addSeparator();
        }
        Scanmenu->addActions(group);
    }
    // This runs after every group is added, so every text-only action on the bar gets the compact
    // style.
    compactTextButtons(Scanmenu);
}

void TMainFm::BuildThumbnailList() {
    // The view is made by the pages controller over the Pages model.
    ImageEnMView = pages::PagesController::CreateThumbnailView(Pages, Panel2);
    ImageEnMView->setObjectName(QStringLiteral("ImageEnMView"));
    PopupMenu = new QMenu(ImageEnMView);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addActions(
        {acSaveTo, acSelectSaveTo, acPreview, acRotateLeft, acRotateRight, acRotate180});
    PopupMenu->addSeparator();
    PopupMenu->addActions({acPageUndo, acPageRedo});
    // A ThumbnailView shows the menu itself. Any other widget falls back to Qt's custom context
    // menu signal below.
    if (auto* thumbnails = qobject_cast<pages::ThumbnailView*>(ImageEnMView)) {
        thumbnails->setContextMenu(PopupMenu); // a right click selects, then opens it
        return;
    }
    ImageEnMView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ImageEnMView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The request position is mapped from the viewport to screen coordinates, so the menu
        // opens at the mouse.
        PopupMenu->popup(ImageEnMView->viewport()->mapToGlobal(pos));
    });
}

void TMainFm::BuildThumbStatusBar() {
    ThumbStatusBar = new QStatusBar(Panel2);
    ThumbStatusBar->setObjectName(QStringLiteral("ThumbStatusBar"));
    ThumbStatusBar->setSizeGripEnabled(false);
    // Three panels get minimum widths of 80, none and 95 pixels. Panel 0 is the "Seitenanzahl"
    // caption, panel 1 the count, and panel 2 the "zuletzt geöffnet" caption. The path label
    // follows them with stretch 1.
    const int widths[3] = {80, 0, 95};
    for (int i = 0; i < 3; ++i) {
        m_thumbStatusPanels[i] = new QLabel(ThumbStatusBar);
        if (widths[i] > 0) {
            m_thumbStatusPanels[i]->setMinimumWidth(widths[i]);
        }
        ThumbStatusBar->addWidget(m_thumbStatusPanels[i]);
    }
    // The last file's full path: shortened in the middle when it is too long, the whole
    // path as the tooltip, never wider than the room the window gives it.
    m_pathPanel = new widgets::ElidedLabel(ThumbStatusBar);
    m_pathPanel->setObjectName(QStringLiteral("ThumbStatusPath"));
    ThumbStatusBar->addWidget(m_pathPanel, 1);
    // The count shows 0 until the pages controller, which receives this label as countPanel,
    // updates it.
    m_thumbStatusPanels[1]->setText(QStringLiteral("0"));
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Seitenanzahl"),
             [this](const QString& t) { m_thumbStatusPanels[0]->setText(t); });
    BindText(QT_TRANSLATE_NOOP("TMainFm", "zuletzt geöffnet"),
             [this](const QString& t) { m_thumbStatusPanels[2]->setText(t); });
}

// The column shows, from top to bottom: scanner settings, thumbnail size row, option check boxes,
// contrast, and the frame group, with a stretch at the bottom.
QWidget* TMainFm::BuildScannerGroup() {
    auto* group = new QWidget;
    auto* layout = new QVBoxLayout(group);
    AddScanSettings(layout, group);
    layout->addLayout(BuildThumbSizeRow(group));
    AddScanOptions(layout, group);
    layout->addWidget(NewLabel(QT_TRANSLATE_NOOP("TMainFm", "Scanner Kontrast"), group));
    layout->addWidget(BuildContrastTrackBar(group));
    layout->addWidget(BuildFrameGroup(group));
    layout->addStretch(1);
    return group;
}

void TMainFm::AddScanSettings(QVBoxLayout* layout, QWidget* group) {
    ScannerComboBox = new QComboBox(group);
    ScannerComboBox->setObjectName(QStringLiteral("ScannerComboBox"));
    // This is connected while the combo is still empty. Filling it later moves the current index
    // from -1 to 0, which fires the handler.
    connect(ScannerComboBox, &QComboBox::currentIndexChanged, this,
            &TMainFm::ScannerComboBoxPropertiesChange);
    layout->addWidget(ScannerComboBox);

    ColorComboBox = newFixedList(QStringLiteral("ColorComboBox"),
                                 {QStringLiteral("BW (1 Bit)"), QStringLiteral("Gray (8 Bit)"),
                                  QStringLiteral("Color (24 Bit)")},
                                 group);
    // Index 2, Color (24 Bit), is the default; ReadScanPanel reports it as colorIndex.
    ColorComboBox->setCurrentIndex(2);
    layout->addWidget(NewLabel(QT_TRANSLATE_NOOP("TMainFm", "Farbe"), group));
    layout->addWidget(ColorComboBox);

    // The range is 100 to 300 DPI with a default of 300. Arrows step by 10 and large steps by 50.
    // This spin also supplies the fallback DPI for the editor and for saving.
    ResolutionSpin = newSpin(QStringLiteral("ResolutionSpin"), 100, 300, 300, group);
    ResolutionSpin->setSingleStep(10);
    ResolutionSpin->setLargeStep(50);
    layout->addWidget(NewLabel(QT_TRANSLATE_NOOP("TMainFm", "Auflösung DPI"), group));
    layout->addWidget(ResolutionSpin);

    // The list is not in size order, so a paper index means a position in it; for example, index 3
    // is A3 and index 5 is A2.
    ScanSizeComboBox =
        newFixedList(QStringLiteral("ScanSizeComboBox"),
                     {QStringLiteral("Auto"), QStringLiteral("A4"), QStringLiteral("A5"),
                      QStringLiteral("A3"), QStringLiteral("A1"), QStringLiteral("A2"),
                      QStringLiteral("A0"), QStringLiteral("USLETTER"), QStringLiteral("USLEGAL"),
                      QStringLiteral("USLEDGER"), QStringLiteral("A6")},
                     group);
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Scanner Größe"),
             [this](const QString& t) { ScanSizeComboBox->setToolTip(t); });
    layout->addWidget(NewLabel(QT_TRANSLATE_NOOP("TMainFm", "Papier Größe"), group));
    layout->addWidget(ScanSizeComboBox);
}

QLayout* TMainFm::BuildThumbSizeRow(QWidget* group) {
    ThumbSizeTb = new TrackBar(group);
    ThumbSizeTb->setObjectName(QStringLiteral("ThumbSizeTb"));
    // Thumbnail size runs from 80 to 750 with a default of 270. The value is set before the
    // connect below, so building emits nothing to m_pagesController, which FormCreateControllers
    // creates later.
    ThumbSizeTb->setRange(80, 750);
    ThumbSizeTb->setValue(270);
    ThumbSizeTb->setTickPosition(QSlider::NoTicks);
    connect(ThumbSizeTb, &QSlider::valueChanged, this,
            [this] { m_pagesController->ThumbSizeTbPropertiesChange(); });
    ThumbSizeTb->setSingleStep(10);
    // The change buttons: the same track-bar-with-buttons as the rotate dialog's.
    auto* stepped = new widgets::StepTrackBar(group, ThumbSizeTb);
    auto* thumbRow = new QHBoxLayout;
    thumbRow->addWidget(NewLabel(QT_TRANSLATE_NOOP("TMainFm", "Vorschau"), group));
    thumbRow->addWidget(stepped, 1);
    return thumbRow;
}

void TMainFm::AddScanOptions(QVBoxLayout* layout, QWidget* group) {
    ShowDialog = NewCheckBox("ShowDialog", QT_TRANSLATE_NOOP("TMainFm", "Scanner Dialog öffnen"),
                             nullptr, group);
    // Only ShowDialog and OCRCheckBox are shown in bold, and both use this same font.
    QFont bold = ShowDialog->font();
    bold.setBold(true);
    ShowDialog->setFont(bold);
    connect(ShowDialog, &QCheckBox::toggled, this, &TMainFm::ShowDialogPropertiesChange);
    BoosterCB = NewCheckBox(
        "BoosterCB", QT_TRANSLATE_NOOP("TMainFm", "ADF Booster"),
        QT_TRANSLATE_NOOP("TMainFm",
                          "Kann die Bildübertragung bei einem Twain Treiber beschleunigen."),
        group);
    FeederCheckBox = NewCheckBox(
        "FeederCheckBox", QT_TRANSLATE_NOOP("TMainFm", "Automatischer Einzug"), nullptr, group);
    DuplexCheckBox =
        NewCheckBox("DuplexCheckBox", QT_TRANSLATE_NOOP("TMainFm", "Duplex Modus"), nullptr, group);
    ClearAfterSave =
        NewCheckBox("ClearAfterSave", QT_TRANSLATE_NOOP("TMainFm", "Automatisch leeren"),
                    QT_TRANSLATE_NOOP("TMainFm", "Leert die Anzeige nach dem Speichern"), group);
    OpenAfterSaveCheckBox =
        NewCheckBox("OpenAfterSaveCheckBox", QT_TRANSLATE_NOOP("TMainFm", "Automatisch öffnen"),
                    QT_TRANSLATE_NOOP("TMainFm", "Öffnet das PDF nach dem Speichern"), group);
    RemoveBlankPage = NewCheckBox("RemoveBlankPage",
                                  QT_TRANSLATE_NOOP("TMainFm", "Automatisch Leerseiten entfernen"),
                                  nullptr, group);
    OCRCheckBox = NewCheckBox("OCRCheckBox", QT_TRANSLATE_NOOP("TMainFm", "PDF durchsuchbar (OCR)"),
                              nullptr, group);
    OCRCheckBox->setFont(bold);
    // The check boxes appear in the column in this list order.
    for (QCheckBox* box : {ShowDialog, BoosterCB, FeederCheckBox, DuplexCheckBox, ClearAfterSave,
                           OpenAfterSaveCheckBox, RemoveBlankPage, OCRCheckBox}) {
        layout->addWidget(box);
    }
}

QWidget* TMainFm::BuildContrastTrackBar(QWidget* group) {
    KontrastTrackBar = new TrackBar(group);
    KontrastTrackBar->setObjectName(QStringLiteral("KontrastTrackBar"));
    // Contrast runs from -10 to 10 and starts at 0, with a tick at every step and page steps of 5.
    KontrastTrackBar->setRange(-10, 10);
    KontrastTrackBar->setValue(0);
    KontrastTrackBar->setTickPosition(QSlider::TicksBelow);
    KontrastTrackBar->setTickInterval(1);
    KontrastTrackBar->setPageStep(5);
    KontrastTrackBar->setNumberInterval(5);
    // The hint text for a position comes from KontrastTrackBarPropertiesGetPositionHint.
    KontrastTrackBar->setPositionHint(
        [this](int position) { return KontrastTrackBarPropertiesGetPositionHint(position); });
    return KontrastTrackBar;
}

QWidget* TMainFm::BuildFrameGroup(QWidget* group) {
    auto* frame = new QGroupBox(group);
    frame->setObjectName(QStringLiteral("FrameGroupBox"));
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Bereich scannen (mm)"),
             [frame](const QString& t) { frame->setTitle(t); });
    auto* grid = new QGridLayout(frame);
    // The four frame spins each run from 0 to 2000 and start at 0; the group title gives the unit
    // as millimetres.
    Frame_L = newSpin(QStringLiteral("Frame_L"), 0, 2000, 0, frame);
    Frame_R = newSpin(QStringLiteral("Frame_R"), 0, 2000, 0, frame);
    Frame_O = newSpin(QStringLiteral("Frame_O"), 0, 2000, 0, frame);
    Frame_U = newSpin(QStringLiteral("Frame_U"), 0, 2000, 0, frame);
    for (SpinEdit* spin : {Frame_L, Frame_R, Frame_O, Frame_U}) {
        spin->setLargeStep(50);
    }
    // Row 0 is the left–right label spanning both columns, row 1 holds L and R, rows 2 and 3
    // repeat this for O and U, and row 4 is the enable box.
    grid->addWidget(NewLabel(QT_TRANSLATE_NOOP("TMainFm", "Links - Rechts"), frame), 0, 0, 1, 2);
    grid->addWidget(Frame_L, 1, 0);
    grid->addWidget(Frame_R, 1, 1);
    grid->addWidget(NewLabel(QT_TRANSLATE_NOOP("TMainFm", "Oben - Unten"), frame), 2, 0, 1, 2);
    grid->addWidget(Frame_O, 3, 0);
    grid->addWidget(Frame_U, 3, 1);
    // FrameCheckBox is the only control that WriteScanPanel writes back.
    FrameCheckBox =
        NewCheckBox("FrameCheckBox", QT_TRANSLATE_NOOP("TMainFm", "Aktivieren"), nullptr, frame);
    grid->addWidget(FrameCheckBox, 4, 0, 1, 2);
    return frame;
}

QWidget* TMainFm::BuildPdfGroup() {
    auto* group = new QWidget;
    auto* layout = new QVBoxLayout(group);
    // Each field is passed as a reference to a pointer, so the lambda assigns the window's member.
    // The lambda captures layout and group by reference, so it must not outlive this call.
    const auto addField = [&](QLineEdit*& field, const char* name, const char* caption) {
        field = new QLineEdit(group);
        field->setObjectName(QLatin1String(name));
        layout->addWidget(NewLabel(caption, group));
        layout->addWidget(field);
    };
    addField(PdfTitle, "PdfTitle", QT_TRANSLATE_NOOP("TMainFm", "Titel"));
    addField(PdfSubject, "PdfSubject", QT_TRANSLATE_NOOP("TMainFm", "Subjekt"));
    addField(PdfAutor, "PdfAutor", QT_TRANSLATE_NOOP("TMainFm", "Autor"));

    PdfTokens = new TokenEditor(group);
    PdfTokens->setObjectName(QStringLiteral("PdfTokens"));
    // The editor starts out holding the single token "Test".
    PdfTokens->setTokens({QStringLiteral("Test")});
    connect(PdfTokens, &TokenEditor::tokenAdded, this, &TMainFm::PdfTokensPropertiesTokenAdd);
    cxButton2 = new QToolButton(group);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    // cxButton2 only shows acClearKeyWords as an icon; its enabled state follows that action.
    cxButton2->setDefaultAction(acClearKeyWords);
    cxButton2->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto* tokenRow = new QHBoxLayout;
    tokenRow->addWidget(PdfTokens, 1);
    tokenRow->addWidget(cxButton2);
    layout->addWidget(NewLabel(QT_TRANSLATE_NOOP("TMainFm", "Keywords"), group));
    layout->addLayout(tokenRow);

    // This spin is the JPEG quality that ReadPdfPanel reports, from 50 to 100 with a default of
    // 80.
    CompressionSpin = newSpin(QStringLiteral("CompressionSpin"), 50, 100, 80, group);
    layout->addWidget(NewLabel(QT_TRANSLATE_NOOP("TMainFm", "Kompressions Faktor"), group));
    layout->addWidget(CompressionSpin);
    PdfThumbnailsCheckBox =
        NewCheckBox("PdfThumbnailsCheckBox", QT_TRANSLATE_NOOP("TMainFm", "PDF mit Thumbnails"),
                    nullptr, group);
    layout->addWidget(PdfThumbnailsCheckBox);
    layout->addStretch(1);
    return group;
}

// One checkable button is made per ScannerNavBar page, with the page index as its button id.
// Clicking a button selects that page, and a page change checks the matching button, so both
// controls stay in step. Index 0 is captioned "Scanner" and every other index "PDF".
QWidget* TMainFm::BuildOfficeNavigationBar() {
    dxNavBarOfficeNavigationBar = new QWidget(ScanTab);
    dxNavBarOfficeNavigationBar->setObjectName(QStringLiteral("dxNavBarOfficeNavigationBar"));
    auto* layout = new QHBoxLayout(dxNavBarOfficeNavigationBar);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(6);
    auto* buttons = new QButtonGroup(dxNavBarOfficeNavigationBar);
    for (int index = 0; index < ScannerNavBar->count(); ++index) {
        auto* button = new QToolButton(dxNavBarOfficeNavigationBar);
        button->setCheckable(true);
        button->setAutoRaise(true);
        // Only the button for the toolbox's current page starts checked; the group being exclusive
        // keeps it the only one.
        button->setChecked(index == ScannerNavBar->currentIndex());
        buttons->addButton(button, index);
        layout->addWidget(button);
        connect(button, &QToolButton::clicked, ScannerNavBar,
                [this, index] { ScannerNavBar->setCurrentIndex(index); });
        BindText(index == 0 ? QT_TRANSLATE_NOOP("TMainFm", "Scanner")
                            : QT_TRANSLATE_NOOP("TMainFm", "PDF"),
                 [button](const QString& t) { button->setText(t); });
    }
    connect(ScannerNavBar, &QToolBox::currentChanged, buttons,
            [buttons](int index) { buttons->button(index)->setChecked(true); });
    layout->addStretch(1);
    return dxNavBarOfficeNavigationBar;
}

// Panel 4 keeps its fixed width on the left, and panel 3 takes all the remaining width.
void TMainFm::BuildImageTab() {
    ImageTab = new QWidget(this);
    ImageTab->setObjectName(QStringLiteral("ImageTab"));
    auto* layout = new QHBoxLayout(ImageTab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildPanel4());
    layout->addWidget(BuildPanel3(), 1);
}

QWidget* TMainFm::BuildPanel4() {
    Panel4 = new QWidget(ImageTab);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFixedWidth(kPanel4Width);
    ImageNavBar = new QToolBox(Panel4);
    ImageNavBar->setObjectName(QStringLiteral("ImageNavBar"));
    // Each link column holds buttons for the listed actions. The two pages are titled by index
    // through BindText below.
    ImageNavBar->addItem(linkColumn({acRotateLeft, acRotateRight, acRotate180, acRotateDlg}),
                         QString());
    ImageNavBar->addItem(linkColumn({acCrop, acGradation}), QString());
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Drehen"),
             [this](const QString& t) { ImageNavBar->setItemText(0, t); });
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Bearbeiten"),
             [this](const QString& t) { ImageNavBar->setItemText(1, t); });
    auto* layout = new QVBoxLayout(Panel4);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ImageNavBar);
    return Panel4;
}

QWidget* TMainFm::BuildPanel3() {
    Panel3 = new QWidget(ImageTab);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Bildbearbeitungmenu = newToolBar(QStringLiteral("Bildbearbeitungmenu"), Panel3);
    // The back submenu holds acBack and acCopyBack.
    dxBarSubItemZurueck = newSubmenu(QStringLiteral("dxBarSubItemZurueck"), Bildbearbeitungmenu);
    dxBarSubItemZurueck->menu()->addActions({acBack, acCopyBack});
    BindText(QT_TRANSLATE_NOOP("TMainFm", "Zurück"),
             [this](const QString& t) { dxBarSubItemZurueck->setText(t); });
    Bildbearbeitungmenu->addAction(acPaintAbbrechen);
    Bildbearbeitungmenu->addSeparator();
    Bildbearbeitungmenu->addActions({acZoom100, acZoomFit});
    Bildbearbeitungmenu->addSeparator();
    Bildbearbeitungmenu->addAction(acUndo);
    Bildbearbeitungmenu->addSeparator();
    // The bar runs from 0 to 100 without text and is at most 150 pixels wide.
    // FormCreateControllers passes it to the editor controller.
    dxBarProgressItem1 = new QProgressBar(Bildbearbeitungmenu);
    dxBarProgressItem1->setObjectName(QStringLiteral("dxBarProgressItem1"));
    dxBarProgressItem1->setRange(0, 100);
    dxBarProgressItem1->setValue(0);
    dxBarProgressItem1->setTextVisible(false);
    dxBarProgressItem1->setMaximumWidth(150);
    Bildbearbeitungmenu->addWidget(dxBarProgressItem1);
    // This runs after the progress bar is added, so every text-only action on this toolbar is
    // compacted.
    compactTextButtons(Bildbearbeitungmenu);

    // The editor widget comes from the editor controller. FormCreateControllers later casts it to
    // ImageEditorView without a check.
    ImageEnView1 = pages::EditorController::CreateImageEditor(Panel3);
    ImageEnView1->setObjectName(QStringLiteral("ImageEnView1"));
    auto* layout = new QVBoxLayout(Panel3);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Bildbearbeitungmenu);
    layout->addWidget(ImageEnView1, 1);
    return Panel3;
}

void TMainFm::BuildStatusBar() {
    // QMainWindow::statusBar() creates the window's status bar on first use and returns it.
    dxStatusBar = statusBar();
    dxStatusBar->setObjectName(QStringLiteral("dxStatusBar"));
    dxStatusBarStateIndicator = new QLabel(dxStatusBar);
    dxStatusBarStateIndicator->setObjectName(QStringLiteral("dxStatusBarStateIndicator"));
    // The state indicator is a fixed 26-pixel centred cell, and the note beside it takes the
    // remaining stretch.
    dxStatusBarStateIndicator->setFixedWidth(26);
    dxStatusBarStateIndicator->setAlignment(Qt::AlignCenter);
    dxStatusBarNote = new QLabel(dxStatusBar);
    dxStatusBarNote->setObjectName(QStringLiteral("dxStatusBarNote"));
    dxStatusBarLink = new ClickableLabel(dxStatusBar);
    dxStatusBarLink->setObjectName(QStringLiteral("dxStatusBarLink"));
    dxStatusBarLink->setText(update::VendorLinks::homePageText());
    dxStatusBarLink->setMinimumWidth(80);
    dxStatusBarLink->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    dxStatusBarLink->setCursor(Qt::PointingHandCursor);
    QFont underlined = dxStatusBarLink->font();
    underlined.setUnderline(true);
    dxStatusBarLink->setFont(underlined);
    // The lambda reads m_updateController at click time, so clicks reach the controller that
    // FormCreateControllers created.
    connect(dxStatusBarLink, &ClickableLabel::clicked, this,
            [this] { m_updateController->dxStatusBarPanels2Click(); });
    dxStatusBar->addWidget(dxStatusBarStateIndicator);
    dxStatusBar->addWidget(dxStatusBarNote, 1);
    // A permanent widget sits on the right and temporary status messages do not hide it, so the
    // link stays visible.
    dxStatusBar->addPermanentWidget(dxStatusBarLink);
}

} // namespace shell
