#include "shell/TMainFm.h"

#include "common/ClientRoutines.h"
#include "common/ScanRequestServer.h"
#include "common/Settings.h"
#include "pages/PageList.h"
#include "shell/Localizer.h"
#include "shell/MessageBoxUiServices.h"
#include "shell/PanelWidgets.h"
#include "shell/SkinController.h"
#include "shell/TDM.h"
#include "shell/TokenEditor.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>

namespace shell {

namespace {

constexpr int kUpdateTimerMs = 2000;
constexpr QSize kDesignClientSize(922, 690);
const QString kCaption = QStringLiteral("Tarnholts Folionix light 4.6");

QPixmap lightPixmap(const QColor& color) {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    if (color.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(color.darker(160));
        painter.setBrush(color);
        painter.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    }
    return pixmap;
}

} // namespace

TMainFm::TMainFm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainFm"));
    setWindowTitle(kCaption);
    setFont(DesignFont());
    setContextMenuPolicy(Qt::PreventContextMenu); // the bars are not customisable
    resize(kDesignClientSize);

    Pages = new pages::PageList(this);
    dxSkinController = new SkinController(this);
    dxSkinController->setObjectName(QStringLiteral("dxSkinController"));
    BuildActions();
    BuildMainBar();
    BuildScanTab();
    BuildImageTab();
    BuildStatusBar();
    cxPageControl = new QStackedWidget(this);
    cxPageControl->setObjectName(QStringLiteral("cxPageControl"));
    cxPageControl->addWidget(ScanTab);
    cxPageControl->addWidget(ImageTab);
    setCentralWidget(cxPageControl);
    connect(cxPageControl, &QStackedWidget::currentChanged, this, &TMainFm::cxPageControlChange);

    m_messageBoxes = std::make_unique<MessageBoxUiServices>(this, dxStatusBarNote);
    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    UpdateTimer->setInterval(kUpdateTimerMs);
    connect(UpdateTimer, &QTimer::timeout, this, &TMainFm::UpdateTimerTimer);

    // Enable rules run whenever the event loop has nothing left to do.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &TMainFm::UpdateActions);
    FormCreate();
    UpdateActions();
}

TMainFm::~TMainFm() {
    disconnect(QAbstractEventDispatcher::instance(), nullptr, this, nullptr);
    FormDestroy();
}

void TMainFm::FormCreate() {
    aScannerSource.clear();
    LayerCount = 0;
    LastProfileItemIndex = -1;
    LastScannerID = -1;
    ParamExit = false;
    FormCreatePages();
    FormCreateEditor();
    FormCreateOutput();
    FormCreateScan();
    FormCreateUpdate();
    DM = new TDM(this);
    common::settings::AppPath.write(QCoreApplication::applicationFilePath());
    m_scanRequests = new common::ScanRequestServer(this);
    if (m_scanRequests->listen()) {
        MyMsg = 1;
        connect(m_scanRequests, &common::ScanRequestServer::messageReceived, this,
                &TMainFm::HandleMsg);
    }
    if (const auto outer = common::LoadPlacement(objectName())) {
        ApplyPlacement(*outer);
    }
}

void TMainFm::FormShow() {
    setWindowTitle(windowTitle() + QStringLiteral(" x64"));
    setCursor(Qt::WaitCursor);
    RestoreProperties();
    UpdateTimer->start();
    RestoreSplitterState();
    ApplyBackgroundRule();
    SetLanguage(dxBarButtonGER->isChecked() ? Localizer::kGerman : Localizer::kEnglish);
}

void TMainFm::FormDestroy() {
    common::ClearCacheFolder();
    common::ReleaseInstanceCacheFolder();
    aScannerSource.clear();
}

void TMainFm::ApplyPlacement(const QRect& outer) {
    if (outer.width() <= 0 || outer.height() <= 0) {
        return;
    }
    // Outer bounds include the frame. Once the window exists its frame is known and
    // taken off; before that it counts as nothing.
    const QMargins frame(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    QRect inner = outer - frame;
    // A placement on a screen that is no longer attached would hide the window: then
    // the system chooses the position and only the size is kept.
    const auto screens = QGuiApplication::screens();
    const bool visible = std::any_of(screens.begin(), screens.end(), [&](const QScreen* screen) {
        return screen->availableGeometry().intersects(outer);
    });
    if (visible) {
        setGeometry(inner);
    } else {
        resize(inner.size());
    }
}

common::UiServices& TMainFm::Ui() const {
    return m_uiOverride ? *m_uiOverride : *m_messageBoxes;
}

void TMainFm::SetUiServices(common::UiServices* services) {
    m_uiOverride = services;
}

// ---- Services ----

void TMainFm::SetBusyIndicator(BusyState state) {
    m_busyState = state;
    switch (state) {
    case BusyState::Busy:
        dxStatusBarStateIndicator->setPixmap(lightPixmap(QColor(Qt::red)));
        NotDrag = true;
        break;
    case BusyState::Ready:
        dxStatusBarStateIndicator->setPixmap(lightPixmap(QColor(Qt::green)));
        NotDrag = false;
        break;
    case BusyState::Off:
        dxStatusBarStateIndicator->setPixmap(lightPixmap(QColor()));
        break;
    }
    QCoreApplication::processEvents();
}

void TMainFm::EnableScanAction(bool enabled) {
    acScanStart->setEnabled(enabled);
}

bool TMainFm::HandleMsg() {
    if (!acScanStart->isEnabled() || JetztNicht) {
        return false;
    }
    acScanStart->trigger();
    return true;
}

QString TMainFm::ThumbStatusPanel(int index) const {
    return index >= 0 && index < 4 ? m_thumbStatusPanels[index]->text() : QString();
}

void TMainFm::SetThumbStatusPanel(int index, const QString& text) {
    if (index >= 0 && index < 4) {
        m_thumbStatusPanels[index]->setText(text);
    }
}

QFont TMainFm::DesignFont() {
    // Tahoma is narrow; where it is missing a condensed face keeps the toolbars within
    // the window's design width.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QColor TMainFm::DesktopColor() {
    return QColor(Qt::black);
}

QColor TMainFm::WindowColor() {
    return QColor(Qt::white);
}

void TMainFm::SetSkin(const QString& skinName) {
    dxSkinController->setSkinName(skinName);
    ApplyBackgroundRule();
}

void TMainFm::ApplyBackgroundRule() {
    const QColor color =
        dxSkinController->skinName() == SkinController::kBlack ? DesktopColor() : WindowColor();
    for (QWidget* widget : {static_cast<QWidget*>(ImageEnMView), ImageEnView1}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, color);
        palette.setColor(QPalette::Window, color);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    }
    ImageEnMView->viewport()->update();
}

void TMainFm::SetLanguage(const QString& code) {
    Localizer::setLanguage(code);
    // Texts are re-set on the LanguageChange event; make sure they are also right when
    // the translators did not change (first call, or the same language again).
    RetranslateUi();
}

// ---- Handlers of the shell ----

void TMainFm::acCloseExecute() {
    close();
}

void TMainFm::acScanStartExecute() {
    setCursor(Qt::WaitCursor);
    JetztNicht = true;
    // Also after an error: the cursor and the not-now flag come back; the busy light
    // stays as it is until the next operation sets it.
    const auto restore = qScopeGuard([this] {
        unsetCursor();
        JetztNicht = false;
    });
    SetBusyIndicator(BusyState::Busy);
    QCoreApplication::processEvents();
    ScanPages();
    QCoreApplication::processEvents();
    SetBusyIndicator(BusyState::Ready);
}

void TMainFm::acSplitterExecute() {
    SetSplitterCollapsed(false);
}

void TMainFm::acClearKeyWordsExecute() {
    PdfTokens->clear();
    PdfTitle->clear();
    PdfSubject->clear();
    PdfAutor->clear();
}

void TMainFm::dxBarStyleButtonClick(int tag) {
    (tag == 1 ? dxBarButtonDark : dxBarButtonLight)->setChecked(true);
    dxSkinController->setSkinName(tag == 1 ? SkinController::kBlack : SkinController::kWhite);
    dxSkinController->setUseSkins(true);
    ApplyBackgroundRule();
}

void TMainFm::dxBarLngBtnClick(int tag) {
    (tag == 1 ? dxBarButtonGER : dxBarButtonENG)->setChecked(true);
    SetLanguage(tag == 1 ? Localizer::kGerman : Localizer::kEnglish);
}

void TMainFm::cxPageControlChange() {
    JetztNicht = cxPageControl->currentIndex() == 1;
}

void TMainFm::ScannerComboBoxPropertiesChange() {
    EnableScanAction(ScannerComboBox->currentIndex() > 0);
}

void TMainFm::ShowDialogPropertiesChange() {
    ColorComboBox->setEnabled(!ShowDialog->isChecked());
}

void TMainFm::PdfTokensPropertiesTokenAdd(const QString& token) {
    QStringList suggestions = PdfTokens->tokens();
    if (!suggestions.contains(token, Qt::CaseSensitive)) {
        suggestions << token;
        PdfTokens->setTokens(suggestions);
    }
}

QString TMainFm::KontrastTrackBarPropertiesGetPositionHint(int position) const {
    return QCoreApplication::translate("TMainFm", "Kontrast: %1").arg(position);
}

void TMainFm::ImageEnIOProgress(int /*percent*/) {
    QCoreApplication::processEvents();
}

void TMainFm::UpdateTimerTimer() {
    UpdateTimer->stop();
    setCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([this] { unsetCursor(); });
    FillScannerList();
    CreateUpdateWindow();
    if (RunSilentUpdateCheck()) {
        ShowUpdateWindowModal();
    }
}

bool TMainFm::FormCloseQuery() {
    StorePlacement();
    if (cxPageControl->currentIndex() == 1 &&
        !Ui().askYesNo(QCoreApplication::translate(
            "TMainFm",
            "Sie sind im Bearbeitungsmodus, möchten Sie die Anwendung wirklich schließen?"))) {
        return false;
    }
    if (ScannerComboBox->currentIndex() >= 0) {
        DM->SetLastScanner(ScannerComboBox->currentText());
    }
    Pages->clear();
    StoreProperties();
    StoreSplitterState();
    return true;
}

bool TMainFm::SplitterCollapsed() const {
    return cxSplitter->sizes().value(0) == 0;
}

void TMainFm::SetSplitterCollapsed(bool collapsed) {
    const int total = std::max(cxSplitter->width(), m_openPanelWidth + 1);
    cxSplitter->setSizes(collapsed ? QList<int>{0, total}
                                   : QList<int>{m_openPanelWidth, total - m_openPanelWidth});
    UpdateActions();
}

// ---- Events ----

void TMainFm::showEvent(QShowEvent* event) {
    if (!m_formShown) {
        m_formShown = true;
        FormShow();
        emit formShown();
    }
    QMainWindow::showEvent(event);
}

void TMainFm::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TMainFm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        RetranslateUi();
    }
    QMainWindow::changeEvent(event);
}

} // namespace shell
