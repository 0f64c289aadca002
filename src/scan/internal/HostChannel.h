#pragma once

#include "scan/HostProtocol.h"

#include <QByteArray>

#include <cstdint>
#include <mutex>

namespace scan::internal {

/// One end of the stream socket between a program and its driver host, in frames
/// (HostProtocol.h). POSIX descriptors; a Windows build puts a pipe pair behind the
/// same class.
///
/// Threading: send() may be called from several threads (one frame at a time goes
/// out whole); receive() from one thread at a time.
class HostChannel {
public:
    /// Takes over `fd` (closed by the destructor).
    explicit HostChannel(int fd);
    ~HostChannel();
    HostChannel(const HostChannel&) = delete;
    HostChannel& operator=(const HostChannel&) = delete;

    /// A received frame; `payload` points into the channel's buffer and stays valid
    /// until the next receive().
    struct Frame {
        std::uint16_t type = 0;
        host::Service service = host::Service::Host;
        const char* payload = nullptr;
        std::int64_t size = 0;
        QByteArray bytes() const { return QByteArray(payload, qsizetype(size)); }
    };
    enum class Wait { Frame, TimedOut, Closed };

    /// Sends one frame, waiting while the other side is not reading (that is the
    /// back-pressure of a transfer). False when the other side is gone.
    bool send(std::uint16_t type, host::Service service, const QByteArray& payload);
    /// Sends a frame whose payload is `head` followed by `data` without copying them
    /// together first (image bands).
    bool send(std::uint16_t type, host::Service service, const QByteArray& head, const char* data,
              std::int64_t size);
    /// Waits at most `timeoutMs` (negative: without limit) for the next frame. Closed
    /// when the other side has gone, or sent a frame that cannot be read.
    Wait receive(Frame& frame, int timeoutMs);

    /// The descriptor, for waiting on it together with others.
    int fd() const { return m_fd; }

private:
    bool writeAll(const char* data, std::int64_t size);
    bool frameReady(Frame& frame);

    int m_fd;
    std::mutex m_sendMutex;
    QByteArray m_buffer;
    std::int64_t m_start = 0;    ///< first unread byte of m_buffer
    std::int64_t m_end = 0;      ///< one past the last received byte
    std::int64_t m_consumed = 0; ///< bytes of the frame handed out last
    bool m_broken = false;
};

} // namespace scan::internal
