/*
 * Frames a stream socket: each frame is a little-endian 32-bit length counting the type and
 * service bytes plus the payload, then the 16-bit type, the service byte and the payload. Sending
 * holds a mutex across the whole frame so that frames from several threads never interleave.
 * Receiving gathers bytes in m_buffer between m_start and m_end and hands out frames that point
 * into it; a frame handed out is dropped only at the next receive().
 */
#include "scan/internal/HostChannel.h"

#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace scan::internal {

namespace {

constexpr std::int64_t kReadChunk = std::int64_t(1) << 20;

using Clock = std::chrono::steady_clock;

} // namespace

HostChannel::HostChannel(int fd) : m_fd(fd) {
    // The buffer starts at 1 MiB and grows only for a frame larger than it.
    m_buffer.resize(kReadChunk);
}

HostChannel::~HostChannel() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool HostChannel::writeAll(const char* data, std::int64_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL: a host that has gone must not end the program with SIGPIPE.
        const ssize_t n = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL);
        // A signal retries the send; an error or a zero-byte send means the other side is gone.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool HostChannel::send(std::uint16_t type, host::Service service, const QByteArray& payload) {
    return send(type, service, payload, nullptr, 0);
}

bool HostChannel::send(std::uint16_t type, host::Service service, const QByteArray& head,
                       const char* data, std::int64_t size) {
    const std::int64_t length = 3 + std::int64_t(head.size()) + size;
    // A frame that is too long is refused before any byte is written, so the stream stays aligned
    // on frames.
    if (length > host::kMaxFrameBytes) {
        return false;
    }
    char header[host::kFrameHeaderBytes];
    qToLittleEndian<std::uint32_t>(std::uint32_t(length), header);
    qToLittleEndian<std::uint16_t>(type, header + 4);
    header[6] = char(service);
    // Held across all three writes: a frame from another thread can only follow a whole frame.
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return writeAll(header, sizeof header) && writeAll(head.constData(), head.size()) &&
           (size == 0 || writeAll(data, size));
}

bool HostChannel::frameReady(Frame& frame) {
    const std::int64_t available = m_end - m_start;
    if (available < host::kFrameHeaderBytes) {
        return false;
    }
    const char* at = m_buffer.constData() + m_start;
    const std::uint32_t length = qFromLittleEndian<std::uint32_t>(at);
    // A length below 3 cannot hold the type and service; the channel is marked broken for good.
    if (length < 3 || length > host::kMaxFrameBytes) {
        m_broken = true;
        return false;
    }
    const std::int64_t whole = 4 + std::int64_t(length);
    if (available < whole) {
        // For example, a 3 MiB frame against a 1 MiB buffer gets a 4 MiB buffer with the bytes
        // received so far at its front.
        if (whole > m_buffer.size()) {
            // A frame larger than the buffer: grow it, keeping what has arrived.
            QByteArray bigger(qsizetype(whole + kReadChunk), Qt::Uninitialized);
            std::memcpy(bigger.data(), at, size_t(available));
            m_buffer = std::move(bigger);
            m_end = available;
            m_start = 0;
        }
        return false;
    }
    frame.type = qFromLittleEndian<std::uint16_t>(at + 4);
    frame.service = host::Service(std::uint8_t(at[6]));
    frame.payload = at + host::kFrameHeaderBytes;
    frame.size = whole - host::kFrameHeaderBytes;
    // Only recorded here: m_start moves at the next receive(), which keeps frame.payload valid
    // until then.
    m_consumed = whole;
    return true;
}

HostChannel::Wait HostChannel::receive(Frame& frame, int timeoutMs) {
    // The frame handed out last is no longer needed.
    m_start += m_consumed;
    m_consumed = 0;
    // An emptied buffer starts again at its front, so no bytes have to be moved.
    if (m_start == m_end) {
        m_start = m_end = 0;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m_broken) {
            return Wait::Closed;
        }
        if (frameReady(frame)) {
            return Wait::Frame;
        }
        if (m_broken) {
            return Wait::Closed;
        }
        // Compacting waits until the buffer end is reached, so bytes are moved only when there is
        // no room to receive.
        if (m_end == m_buffer.size()) {
            // Room for more: move the partial frame to the front.
            std::memmove(m_buffer.data(), m_buffer.constData() + m_start, size_t(m_end - m_start));
            m_end -= m_start;
            m_start = 0;
        }
        // The time left is recomputed on each pass, so partial reads do not stretch the total wait
        // beyond timeoutMs.
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = int(std::max<std::int64_t>(0, left.count()));
        }
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            return Wait::TimedOut;
        }
        const ssize_t n = ::recv(m_fd, m_buffer.data() + m_end, size_t(m_buffer.size() - m_end), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Zero bytes means the other side closed; any other error closes the channel too.
        if (n <= 0) {
            m_broken = true;
            return Wait::Closed;
        }
        m_end += n;
    }
}

} // namespace scan::internal
