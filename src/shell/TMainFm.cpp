#include "shell/TMainFm.h"

#include "common/ClientRoutines.h"
#include "common/ScanRequestServer.h"
#include "common/Settings.h"
#include "gui/JobGuard.h"
#include "gui/UndoShortcuts.h"
#include "output/PrintController.h"
#include "output/SaveController.h"
#include "output/TIEWPCubedPDF.h"
#include "pages/EditorController.h"
#include "pages/PageHistory.h"
#include "pages/PageJournal.h"
#include "pages/PageList.h"
#include "pages/PagesController.h"
#include "pages/RecoveryController.h"
#include "pages/ThumbnailView.h"
#include "scan/ScanController.h"
#include "shell/Localizer.h"
#include "shell/MessageBoxUiServices.h"
#include "shell/PanelWidgets.h"
#include "shell/SkinController.h"
#include "shell/TDM.h"
#include "shell/TokenEditor.h"
#include "update/UpdateController.h"
#include "widgets/ElidedLabel.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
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

/// The window's one way to the user, as every controller keeps it: passes each call on
/// to the message boxes or to the services a test installed, and tells the job guard
/// while a question or dialog is open.
class TMainFm::WindowUi : public common::UiServices {
public:
    explicit WindowUi(TMainFm& window) : m_window(window) {}

    bool askYesNo(const QString& text) override {
        const gui::JobGuard::ModalScope modal(m_window.Guard());
        return target().askYesNo(text);
    }
    void showMessage(const QString& text) override {
        const gui::JobGuard::ModalScope modal(m_window.Guard());
        target().showMessage(text);
    }
    void showError(const QString& text) override {
        const gui::JobGuard::ModalScope modal(m_window.Guard());
        target().showError(text);
    }
    void showErrorDetails(const QString& text, const QString& details) override {
        const gui::JobGuard::ModalScope modal(m_window.Guard());
        target().showErrorDetails(text, details);
    }
    std::optional<QString> askText(const QString& title, const QString& prompt) override {
        const gui::JobGuard::ModalScope modal(m_window.Guard());
        return target().askText(title, prompt);
    }
    void showStatus(const QString& text) override { target().showStatus(text); }
    void showResult(const QString& text) override { target().showResult(text); }
    QStringList chooseOpenFiles(const common::FileRequest& request) override {
        const gui::JobGuard::ModalScope modal(m_window.Guard());
        return target().chooseOpenFiles(request);
    }
    QString chooseSaveFile(const common::FileRequest& request) override {
        const gui::JobGuard::ModalScope modal(m_window.Guard());
        return target().chooseSaveFile(request);
    }
    void openDocument(const QUrl& url) override { target().openDocument(url); }
    int askChoice(const QString& text, const QStringList& buttons) override {
        const gui::JobGuard::ModalScope modal(m_window.Guard());
        return target().askChoice(text, buttons);
    }

private:
    common::UiServices& target() const {
        return m_window.m_uiOverride ? *m_window.m_uiOverride : *m_window.m_messageBoxes;
    }
    TMainFm& m_window;
};

TMainFm::TMainFm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainFm"));
    setWindowTitle(kCaption);
    setFont(DesignFont());
    setContextMenuPolicy(Qt::PreventContextMenu); // the bars are not customisable
    resize(kDesignClientSize);

    Pages = new pages::PageList(this);
    // The list is durable in this instance's cache folder from the first page on, and
    // every change to it can be taken back.
    m_journal = new pages::PageJournal(*Pages, this);
    m_history = new pages::PageHistory(*Pages, pages::PageHistory::kDefaultLimit, this);
    m_guard = new gui::JobGuard(this);
    m_guard->setObjectName(QStringLiteral("JobGuard"));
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
    m_undoKeys = new gui::UndoShortcuts(this, cxPageControl);

    m_messageBoxes = std::make_unique<MessageBoxUiServices>(this, dxStatusBarNote);
    m_ui = std::make_unique<WindowUi>(*this);
    connect(m_guard, &gui::JobGuard::busyChanged, this,
            [this](bool busy) { SetBusyIndicator(busy ? BusyState::Busy : BusyState::Ready); });
    connect(m_guard, &gui::JobGuard::jobsChanged, this, &TMainFm::UpdateActions);
    // A close asked for while jobs ran runs its sequence once the last has ended.
    connect(m_guard, &gui::JobGuard::closeReady, this, &QWidget::close, Qt::QueuedConnection);
    // A full disk ends journaling with one note; everything else works on as before.
    connect(m_journal, &pages::PageJournal::failed, this, [this] {
        Ui().showStatus(QCoreApplication::translate(
            "TMainFm", "Kein Platz mehr im Cache-Ordner: Die Seiten werden ab jetzt nicht mehr "
                       "für eine Wiederherstellung nach einem Absturz gesichert."));
    });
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
    FormCreateControllers();
    // The PDF import plug-in is bound and registered before the data module is made;
    // without its library PDF files say so when opened and are not offered.
    output::setUpPdfImport();
    DM = new TDM(this);
    m_messageBoxes->setDialogProvider([this](const QString& name) -> QFileDialog* {
        return name == QLatin1String("SaveDialogPdf") ? DM->SaveDialogPdf() : nullptr;
    });
    common::settings::AppPath.write(QCoreApplication::applicationFilePath());
    m_scanRequests = new common::ScanRequestServer(this);
    if (m_scanRequests->listen()) {
        MyMsg = 1;
        connect(m_scanRequests, &common::ScanRequestServer::messageReceived, this,
                &TMainFm::HandleMsg);
    }
    m_guard->setScanRequestHandler([this] { return m_scanWanted && !JetztNicht; },
                                   [this] {
                                       UpdateActions();
                                       if (acScanStart->isEnabled()) {
                                           acScanStart->trigger();
                                       }
                                   });
    if (const auto client = common::LoadPlacement(objectName())) {
        ApplyPlacement(*client);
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
    // Jobs end first (a file load is cancelled and its worker joined), then the pages
    // go with their spilled pixels, and only then the cache folder is released.
    delete m_pagesController;
    delete m_scanController;
    delete m_saveController;
    delete m_printController;
    delete m_editorController;
    delete m_updateController;
    delete m_recoveryController;
    m_recoveryController = nullptr;
    m_pagesController = nullptr;
    m_scanController = nullptr;
    m_saveController = nullptr;
    m_printController = nullptr;
    m_editorController = nullptr;
    m_updateController = nullptr;
    delete ImageEnMView;
    ImageEnMView = nullptr;
    // The history's pages and the list's go, then the journal with its files: a normal
    // end leaves nothing to recover.
    delete m_history;
    m_history = nullptr;
    delete Pages;
    Pages = nullptr;
    delete m_journal;
    m_journal = nullptr;
    common::ClearCacheFolder();
    common::ReleaseInstanceCacheFolder();
    aScannerSource.clear();
}

void TMainFm::ApplyPlacement(const QRect& client) {
    if (client.width() <= 0 || client.height() <= 0) {
        return;
    }
    // The placement is the client area, which the window system keeps as asked whatever
    // frame a window manager draws around it. A placement on a screen that is no longer
    // attached would hide the window: then the system chooses the position. In both
    // cases the window is kept inside the screen's available area.
    const QScreen* screen = nullptr;
    int best = 0;
    for (const QScreen* candidate : QGuiApplication::screens()) {
        const QRect common = candidate->availableGeometry().intersected(client);
        if (common.width() * common.height() > best) {
            best = common.width() * common.height();
            screen = candidate;
        }
    }
    const QScreen* target = screen ? screen : QGuiApplication::primaryScreen();
    const QRect area = target ? target->availableGeometry() : QRect();
    // The frame, where it is known already, must fit as well.
    const QMargins frame(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    QRect placed = client;
    if (area.isValid()) {
        const QRect room = area - frame;
        placed.setSize(placed.size().boundedTo(room.size()));
        placed.moveLeft(std::clamp(placed.left(), room.left(), room.right() - placed.width() + 1));
        placed.moveTop(std::clamp(placed.top(), room.top(), room.bottom() - placed.height() + 1));
    }
    if (screen) {
        setGeometry(placed);
    } else {
        resize(placed.size());
    }
}

QRect TMainFm::NormalPlacement() const {
    return isMaximized() || isMinimized() ? normalGeometry() : geometry();
}

common::UiServices& TMainFm::Ui() const {
    return *m_ui;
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
    // Shown at once; no other events are handled here, so nothing else can start
    // half-way through the caller.
    dxStatusBarStateIndicator->repaint();
}

void TMainFm::EnableScanAction(bool enabled) {
    m_scanWanted = enabled;
    acScanStart->setEnabled(enabled && m_guard->allows(gui::Request::ScanStart));
}

bool TMainFm::HandleMsg() {
    return m_guard->scanRequest() == gui::Verdict::Allowed;
}

QString TMainFm::ThumbStatusPanel(int index) const {
    if (index == 3) {
        return m_pathPanel->text();
    }
    return index >= 0 && index < 3 ? m_thumbStatusPanels[index]->text() : QString();
}

void TMainFm::SetThumbStatusPanel(int index, const QString& text) {
    if (index == 3) {
        m_pathPanel->setText(text);
    } else if (index >= 0 && index < 3) {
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
    m_scanController->FillScannerList();
    m_updateController->CreateUpdateWindow();
    // The search runs on while the window is in use; a newer build opens the update
    // dialog when no job runs and no dialog is open (UpdateController).
    m_updateController->RunSilentUpdateCheck();
}

int TMainFm::UnsavedPageCount() const {
    return static_cast<int>(std::count_if(Pages->pages().begin(), Pages->pages().end(),
                                          [](const pages::PageRef& p) { return !p->isSaved(); }));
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
        // Once the window is on the screen: pages a crashed session left are offered.
        QTimer::singleShot(0, this, [this] {
            if (m_recoveryController) {
                m_recoveryController->OfferRecovery();
            }
        });
    }
    QMainWindow::showEvent(event);
}

void TMainFm::closeEvent(QCloseEvent* event) {
    // A running job is cancelled or awaited first; the close comes back when the last
    // job has ended (JobGuard::closeReady).
    const gui::JobGuard::CloseAnswer answer = m_guard->requestClose();
    if (answer.verdict != gui::Verdict::Allowed) {
        Ui().showStatus(answer.notice);
        event->ignore();
        return;
    }
    // Pages never saved would be gone with the window: the user decides first.
    const int unsaved = UnsavedPageCount();
    if (unsaved > 0 &&
        Ui().askChoice(
            QCoreApplication::translate(
                "TMainFm",
                "Es gibt %1 Seiten, die noch nicht gespeichert wurden. Trotzdem beenden?")
                .arg(unsaved),
            {QCoreApplication::translate("TMainFm", "Beenden"),
             QCoreApplication::translate("TMainFm", "Abbrechen")}) != 0) {
        event->ignore();
        return;
    }
    if (FormCloseQuery()) {
        m_updateController->windowClosing();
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
