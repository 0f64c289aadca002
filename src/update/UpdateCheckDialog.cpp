/*
 * A frameless, fixed-size dialog that hosts UpdateCheck and implements UpdateHost over a log box
 * and a progress bar. Three actions drive it: search, update and close. Two of the buttons mirror
 * their actions through bindButton, and the running and download signals from UpdateCheck switch
 * the actions on and off. Closing goes through a one-second single-shot timer that ends in reject,
 * and done() aborts any running transfer on every close path.
 */
#include "update/UpdateCheckDialog.h"

#include "common/UiServices.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace update {

namespace {

/// A push button that shows and triggers an action, as the form's buttons do.
void bindButton(QPushButton* button, QAction* action) {
    // Copies the action's text and enabled state onto the button. Called once now and again on
    // every change, so a text set later by retranslateUi also reaches the button.
    auto sync = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
    };
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    sync();
}

} // namespace

// The dialog is both UpdateCheck's host and its parent, so the check always reports into this
// object's widgets.
TfmUpdateCheck::TfmUpdateCheck(common::UiServices& ui, QWidget* owner, ClientOptions options)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_ui(ui),
      m_check(new UpdateCheck(*this, std::move(options), this)) {
    setObjectName(QStringLiteral("fmUpdateCheck"));
    setFixedSize(kClientWidth, kClientHeight);
    buildUi();
    retranslateUi();

    connect(acSearchForUpdates, &QAction::triggered, m_check, &UpdateCheck::SearchForUpdates);
    connect(acDownload, &QAction::triggered, m_check, &UpdateCheck::acDownloadExecute);
    connect(acClose, &QAction::triggered, this, &TfmUpdateCheck::closeAfterPause);
    connect(btnCancel, &QPushButton::clicked, this, &TfmUpdateCheck::closeAfterPause);
    // Disabled during a download as well as a search, since runningChanged covers both.
    connect(m_check, &UpdateCheck::runningChanged, acSearchForUpdates,
            [this](bool running) { acSearchForUpdates->setEnabled(!running); });
    connect(m_check, &UpdateCheck::downloadEnabledChanged, acDownload, &QAction::setEnabled);

    // Single-shot timer: the pause before closing, which ends in reject.
    m_closeTimer = new QTimer(this);
    m_closeTimer->setSingleShot(true);
    m_closeTimer->setInterval(kCloseDelayMs);
    connect(m_closeTimer, &QTimer::timeout, this, &QDialog::reject);
}

TfmUpdateCheck::~TfmUpdateCheck() {
    // Without this, the QObject child cleanup would destroy UpdateCheck only after this dialog's
    // own part is gone.
    delete m_check; // ends a transfer quietly while this host is still whole
    m_check = nullptr;
}

void TfmUpdateCheck::buildUi() {
    // Fixed positions, as the form places them; the panel's 5-pixel border is the gap
    // around the group box.
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(0, 0, kClientWidth, kClientHeight);
    // Without a window border, the panel's raised edge shows where the dialog ends.
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    cxGroupBox1 = new QGroupBox(panel);
    cxGroupBox1->setObjectName(QStringLiteral("cxGroupBox1"));
    cxGroupBox1->setGeometry(5, 5, kClientWidth - 10, kClientHeight - 10);

    ConnectLogBox = new QPlainTextEdit(cxGroupBox1);
    ConnectLogBox->setObjectName(QStringLiteral("ConnectLogBox"));
    ConnectLogBox->setReadOnly(true);
    // Right edge at 19 + 386 = 405, the same as the Cancel button's 330 + 75, so the log, the bar
    // and the buttons line up.
    ConnectLogBox->setGeometry(19, 24, 386, 97);

    cxProgressBar = new QProgressBar(cxGroupBox1);
    cxProgressBar->setObjectName(QStringLiteral("cxProgressBar"));
    cxProgressBar->setGeometry(19, 127, 386, 21);
    cxProgressBar->setRange(0, 100);
    cxProgressBar->setValue(0);

    acSearchForUpdates = new QAction(this);
    acSearchForUpdates->setObjectName(QStringLiteral("acSearchForUpdates"));
    acDownload = new QAction(this);
    acDownload->setObjectName(QStringLiteral("acDownload"));
    acDownload->setEnabled(false); // until a search finds a newer build
    acClose = new QAction(this);
    acClose->setObjectName(QStringLiteral("acClose"));
    // Ctrl+Q works only while this window is active, and addAction makes that shortcut live
    // without a menu.
    acClose->setShortcut(Qt::CTRL | Qt::Key_Q);
    acClose->setShortcutContext(Qt::WindowShortcut);
    addAction(acClose);

    cxButton1 = new QPushButton(cxGroupBox1);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    cxButton1->setGeometry(19, 157, 137, 25);
    // Not auto-default, so Enter does not press any of the three buttons.
    cxButton1->setAutoDefault(false);
    btnUpdate = new QPushButton(cxGroupBox1);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnUpdate->setGeometry(162, 157, 114, 25);
    btnUpdate->setAutoDefault(false);
    btnCancel = new QPushButton(cxGroupBox1);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(330, 157, 75, 25);
    btnCancel->setAutoDefault(false);
    // Bound while the actions still have no text; retranslateUi sets the text, and each button
    // follows through the changed signal.
    bindButton(cxButton1, acSearchForUpdates);
    bindButton(btnUpdate, acDownload);
}

void TfmUpdateCheck::retranslateUi() {
    setWindowTitle(tr("Folionix Updates"));
    cxGroupBox1->setTitle(tr("Status"));
    acSearchForUpdates->setText(tr("Nach Updates Suchen"));
    acDownload->setText(tr("Update"));
    // Cancel is not bound to an action, so its text is set here directly.
    btnCancel->setText(tr("Abbrechen"));
}

void TfmUpdateCheck::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslateUi();
    }
    QDialog::changeEvent(event);
}

int TfmUpdateCheck::ShowEx(bool ShowSilent) {
    // A silent search shows no window, so showEvent does not run and NewUpdateExist is not reset.
    // The result is 0.
    if (ShowSilent) {
        m_check->SearchForUpdates();
        return 0;
    }
    return exec();
}

void TfmUpdateCheck::showEvent(QShowEvent* event) {
    // Every time the dialog appears, the last search no longer counts and the bar starts empty and
    // determinate.
    m_check->resetNewUpdateExist();
    cxProgressBar->setRange(0, 100);
    cxProgressBar->setValue(0);
    // Placed before the base class shows the window, then raised and activated so it comes up in
    // front.
    placeOnOwner();
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

void TfmUpdateCheck::placeOnOwner() {
    const QWidget* owner = parentWidget();
    if (owner) {
        // Centres on the owner's top-level frame. Without an owner, the window system decides the
        // position.
        const QRect frame = owner->window()->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
}

void TfmUpdateCheck::closeAfterPause() {
    // The form has always paused a second before closing; a timer keeps the window
    // responsive meanwhile, and a second click while it runs changes nothing.
    if (isVisible() && !m_closeTimer->isActive()) {
        m_closeTimer->start();
    }
}

void TfmUpdateCheck::done(int result) {
    // Every close path ends here (accept, reject, Escape, the timer): a pending pause stops and
    // any transfer is aborted.
    m_closeTimer->stop();
    m_check->abort();
    QDialog::done(result);
}

void TfmUpdateCheck::clearLog() {
    ConnectLogBox->clear();
}

void TfmUpdateCheck::addLogLine(const QString& line) {
    ConnectLogBox->appendPlainText(line);
}

void TfmUpdateCheck::setProgress(int percent) {
    if (percent < 0) {
        // A range of 0 to 0 shows the busy indicator.
        cxProgressBar->setRange(0, 0); // busy: the size is not known
        return;
    }
    cxProgressBar->setRange(0, 100);
    // Values above 100 are clamped; negative values were handled above.
    cxProgressBar->setValue(std::min(percent, 100));
}

common::UiServices& TfmUpdateCheck::ui() {
    return m_ui;
}

void TfmUpdateCheck::openUrl(const QUrl& url) {
    m_ui.openDocument(url);
}

void TfmUpdateCheck::closeProgram() {
    // accept ends a running exec; closeProgramRequested is emitted even after a silent search,
    // when the dialog was never shown.
    if (isVisible()) {
        accept();
    }
    emit closeProgramRequested();
}

} // namespace update
