#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace scan::internal {

class HostChannel;

/// The driver host as a child process: started with one end of a private socket as
/// descriptor 3 and nothing else of ours (no other descriptor, the default signal
/// dispositions, its own session so a terminal's Ctrl+C does not reach it, "/" as its
/// working folder), and ended or waited for with a time limit. POSIX; a Windows build
/// puts CreateProcess with an explicit handle list behind the same class.
class HostProcess {
public:
    /// Starts `program` with `arguments`; null (and `error` says why) on failure.
    static std::unique_ptr<HostProcess> start(const QString& program, const QStringList& arguments,
                                              QString* error);
    /// Ends the process if it still runs (SIGKILL) and collects it.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    /// The program's end of the socket.
    HostChannel& channel() { return *m_channel; }
    long long pid() const { return m_pid; }

    /// Waits at most `timeoutMs` for the process to end by itself; true when it has.
    bool waitForExit(int timeoutMs);
    /// Ends it at once (SIGKILL) and collects it.
    void kill();
    /// Closes the program's end of the socket: a healthy host then ends by itself.
    void closeChannel();
    /// Whether it ended through a signal (a crash), once it has ended.
    bool crashed() const { return m_crashed; }

private:
    HostProcess() = default;
    bool reap(bool block);

    long long m_pid = -1;
    int m_pidfd = -1;
    std::unique_ptr<HostChannel> m_channel;
    bool m_reaped = false;
    bool m_crashed = false;
};

} // namespace scan::internal
