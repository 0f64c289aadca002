#pragma once

#include "OcrTask.h"
#include "RunOcrTask.h"
#include "ocr/OcrProtocol.h"

#include <QWidget>

#include <memory>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ocr {

/// The helper's only window: a small dialog with the job's state, a progress bar
/// and a cancel button. Built from the command line; runs one OCR job on a
/// background task and closes itself one second after the task has ended.
class TOcrMain : public QWidget {
    Q_OBJECT
public:
    /// `arguments`: the command-line arguments without the program path.
    /// `makeEngine` binds the engine for the task (the program's own by default).
    explicit TOcrMain(const QStringList& arguments, EngineFactory makeEngine = makeProgramEngine,
                      QWidget* parent = nullptr);
    ~TOcrMain() override;

    /// True when the caller was refused: the program ends without showing the window.
    bool terminateAtOnce() const { return m_terminate; }
    /// The program's exit code so far: 0, or 1 once an error was reported.
    int exitCode() const { return m_exitCode; }
    /// The last error text reported, for the log and for tests.
    const QString& lastError() const { return m_lastError; }
    /// True while a job's task runs.
    bool taskRunning() const { return FScanTask != nullptr; }

    QProgressBar* ProgressBar1 = nullptr;
    QLabel* DlgPanel = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    void FormCreate(const QStringList& arguments);
    void Button1Click();
    void TimerTimer();
    void OmniEventMonitorTaskMessage(quint16 id, const QVariant& value);
    void OmniEventMonitorTaskTerminated();
    void StopScanTask();
    void showError(const QString& text);

    EngineFactory m_makeEngine;
    std::unique_ptr<OcrTask> FScanTask;
    bool m_terminate = false;
    int m_exitCode = kHelperSucceeded;
    QString m_lastError;
};

} // namespace ocr
