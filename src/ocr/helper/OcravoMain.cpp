/*
 * Builds the helper's fixed-size progress dialog, reads the job from the command line and, when
 * the caller identification matches, starts one OcrTask that runs RunOcrTask. The task reports
 * through queued messages that set the caption, the progress, an error and the cancel button. Its
 * end notification drops the task and starts a one-second timer that closes the window. Cancel,
 * close and destruction all go through StopScanTask, which stops, joins and drains the task before
 * the exit code is read. m_exitCode starts as success, and only showError changes it.
 */
#include "OcravoMain.h"

#include "ocr/OcrProtocol.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace ocr {

namespace {

// Sizes in pixels. The two panels stack to the client height (74 + 41 = 115), and the progress bar
// lies inside the upper panel's bottom edge.
constexpr int kClientWidth = 273;
constexpr int kClientHeight = 115;
constexpr int kDlgPanelHeight = 74;
constexpr int kPanel2Height = 41;
constexpr int kProgressHeight = 17;
// Delay from the task's end, or from an argument error, until the window closes itself.
constexpr int kCloseDelayMs = 1000;
constexpr unsigned long kCloseQueryDelayMs = 100;

QFont tahoma(int pixelSize) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    return font;
}

/// Offscreen and minimal platforms have nobody to dismiss a message box.
bool interactive() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

TOcrMain::TOcrMain(const QStringList& arguments, EngineFactory makeEngine, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      m_makeEngine(std::move(makeEngine)) {
    buildForm();
    // FormCreate needs the widgets from buildForm: it disables Button1, may set DlgPanel's text
    // and may start Timer.
    FormCreate(arguments);
}

TOcrMain::~TOcrMain() {
    StopScanTask();
}

void TOcrMain::buildForm() {
    setObjectName(QStringLiteral("OcrMain"));
    setWindowTitle(QStringLiteral("Tarnholt Software OCR"));
    setFont(tahoma(11));
    setFixedSize(kClientWidth, kClientHeight);

    DlgPanel = new QLabel(tr("Starten Sie Folionix"), this);
    DlgPanel->setObjectName(QStringLiteral("DlgPanel"));
    DlgPanel->setGeometry(0, 0, kClientWidth, kDlgPanelHeight);
    DlgPanel->setAlignment(Qt::AlignCenter);
    DlgPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    DlgPanel->setFont(tahoma(13));

    ProgressBar1 = new QProgressBar(DlgPanel);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    // y = 74 - 17 = 57 inside DlgPanel, so the bar covers the panel's lowest 17 pixels.
    ProgressBar1->setGeometry(0, kDlgPanelHeight - kProgressHeight, kClientWidth, kProgressHeight);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, kDlgPanelHeight, kClientWidth, kPanel2Height);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);

    Button1 = new QPushButton(tr("Abbrechen"), Panel2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(99, 8, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TOcrMain::Button1Click);

    Timer = new QTimer(this);
    Timer->setInterval(kCloseDelayMs);
    connect(Timer, &QTimer::timeout, this, &TOcrMain::TimerTimer);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the window on the usable screen area. Without a primary screen it keeps its
        // default place.
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TOcrMain::FormCreate(const QStringList& arguments) {
    // Stays disabled until the task sends kMsgButton with true.
    Button1->setEnabled(false);
    const ParsedHelperJob parsed = parseHelperArguments(arguments);
    OcrTaskParams params;
    params.Source = parsed.job.source;
    params.Destination = parsed.job.destination;
    params.Info = parsed.job.info;
    params.Override = parsed.job.override;
    params.PDFFORMAT = parsed.job.pdfFormat;
    // With no arguments, the window keeps its start hint and no timer starts. It stays open until
    // closed, and the exit code stays success.
    if (parsed.empty) {
        return;
    }
    if (parsed.job.callerId != QLatin1String(kCallerId)) {
        // Not started by Folionix: no job, no file touched, and no success reported.
        m_terminate = true;
        m_exitCode = kHelperFailed;
        return;
    }
    if (!parsed.pdfFormatValid) {
        showError(tr("'%1' ist kein gültiger Integerwert").arg(parsed.pdfFormatText));
        // No task runs after this error, so only the timer closes the window. showError has
        // already set the failure exit code.
        Timer->start();
        return;
    }
    DlgPanel->setText(tr("OCR Erkennung... Bitte etwas Geduld"));
    if (!FScanTask) {
        // The handlers capture this. That holds because the destructor's StopScanTask joins and
        // destroys the task before the widget is gone.
        FScanTask = std::make_unique<OcrTask>(
            this,
            [this](quint16 id, const QVariant& value) { OmniEventMonitorTaskMessage(id, value); },
            [this] { OmniEventMonitorTaskTerminated(); });
        // The body captures params and the factory by value, so the thread reads no member of the
        // window.
        FScanTask->start([params, makeEngine = m_makeEngine](TaskChannel& channel) {
            RunOcrTask(params, channel, makeEngine);
        });
    }
}

void TOcrMain::OmniEventMonitorTaskMessage(quint16 id, const QVariant& value) {
    switch (id) {
    case kMsgCaption:
        setWindowTitle(value.toString());
        break;
    case kMsgError:
        showError(value.toString());
        break;
    case kMsgProgress:
        ProgressBar1->setValue(value.toInt());
        break;
    case kMsgButton:
        Button1->setEnabled(value.toBool());
        break;
    default:
        break;
    }
}

void TOcrMain::showError(const QString& text) {
    // Set before the interactive check, so a run without a display still ends with the failure
    // code.
    m_exitCode = kHelperFailed;
    m_lastError = text;
    std::fprintf(stderr, "Ocravo64: %s\n", text.toLocal8Bit().constData());
    if (!interactive()) {
        return;
    }
    // Not modal and without parent: it stays open after the window has closed, and
    // the program ends once the user has read and dismissed it.
    auto* box = new QMessageBox(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// When this end notification is delivered from StopScanTask's sendPostedEvents, it already resets
// the task, so the reset there finds nothing to do.
void TOcrMain::OmniEventMonitorTaskTerminated() {
    ProgressBar1->setValue(0);
    FScanTask.reset();
    Timer->start();
}

void TOcrMain::TimerTimer() {
    // Stopping first makes the timer fire only once, even if closing is delayed.
    Timer->stop();
    close();
}

void TOcrMain::Button1Click() {
    // Blocks the UI thread until the job has unwound. The drained end notification then starts the
    // timer, which closes the window a second later.
    StopScanTask();
}

void TOcrMain::closeEvent(QCloseEvent* event) {
    StopScanTask();
    // This pause runs on every close, even when no task was running.
    QThread::msleep(kCloseQueryDelayMs);
    event->accept();
}

void TOcrMain::StopScanTask() {
    // No task exists before a job starts, after it ended, or when it was refused or never started.
    if (!FScanTask) {
        return;
    }
    FScanTask->requestStop();
    FScanTask->wait();
    // Deliver what the task sent before it ended (its error text, its end) now, so
    // the exit code is right even when the window closes next.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    FScanTask.reset();
}

} // namespace ocr
