#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace ocr {

/// Turns SIGINT and SIGTERM into closing the window, as if the user had closed it:
/// a running job is cancelled and cleans up (input files, partial PDF) before the
/// program ends. A signal that arrives before a window is attached closes it as soon
/// as it is. Without POSIX signals this does nothing.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    TerminationSignals();
    ~TerminationSignals() override;

    void closeOnSignal(QWidget* window);

private:
    QSocketNotifier* m_notifier = nullptr;
    QWidget* m_window = nullptr;
};

} // namespace ocr
