/*
 * Turns SIGINT and SIGTERM into closing a window. The signal handler only writes one byte into one
 * end of a socket pair. A QSocketNotifier on the other end reads that byte in the event loop and
 * closes the attached window. The notifier stays disabled until closeOnSignal attaches a window,
 * so an early byte waits in the socket. The socket pair is a single file-scope global shared by
 * every instance. On other platforms only the window pointer is stored.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace ocr {

#ifdef Q_OS_UNIX

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop picks the byte up.
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals() {
    // If the socket pair cannot be made, no handlers are installed and m_notifier stays null, so
    // closeOnSignal only stores the window.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(g_pipe[0], &byte, 1);
        if (m_window) {
            m_window->close();
        }
    });
    // While disabled, bytes from earlier signals stay unread and fire as soon as closeOnSignal
    // enables the notifier.
    m_notifier->setEnabled(false);
}

TerminationSignals::~TerminationSignals() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

void TerminationSignals::closeOnSignal(QWidget* window) {
    m_window = window;
    if (m_notifier) {
        m_notifier->setEnabled(true);
    }
}

#else

TerminationSignals::TerminationSignals() = default;
TerminationSignals::~TerminationSignals() = default;
void TerminationSignals::closeOnSignal(QWidget* window) {
    m_window = window;
}

#endif

} // namespace ocr
