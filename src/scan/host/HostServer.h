#pragma once

#include "scan/HostProtocol.h"
#include "scan/WiaDevice.h"
#include "scan/internal/HostChannel.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace scan::host {

class TwainService;

/// The scanner driver host's loop. Two threads:
///
/// - the main thread reads the requests from the socket. Cancel is handled at once:
///   the running transfer's device is cancelled from this thread (SANE allows that to
///   break a blocking read). Every other request is queued. When the socket closes or
///   the parent process is gone, the host ends.
/// - the device thread answers the queued requests in order, one at a time; every
///   driver call happens there. A transfer's bands go out as they are read; while the
///   program does not read them, the socket fills and the driver waits.
///
/// A driver that hangs blocks only the device thread: the program notices its time
/// limit and ends this process.
class HostServer {
public:
    /// `virtualScanners`: what the program asked for, passed on to the TWAIN service.
    HostServer(int fd, std::unique_ptr<wia::DeviceManager> devices, bool virtualScanners = false);
    ~HostServer();

    /// Serves until the program goes; returns the exit code. When the device thread
    /// does not finish within a short time after that (a hanging driver), the process
    /// ends without waiting for it.
    int run();

private:
    struct Queued {
        std::uint16_t type = 0;
        Service service = Service::Host;
        QByteArray payload;
    };
    class TransferSink;

    void deviceLoop();
    void dispatch(const Queued& request);
    void serveWia(Request request, QDataStream& in);
    void serveTwain(Request request, QDataStream& in);
    void transfer(std::uint32_t handle, std::int32_t bufferSize, std::uint32_t serial,
                  std::int32_t stallMs);
    void cancel(const QByteArray& payload);
    wia::Device* device(std::uint32_t handle);
    void reply(const QByteArray& payload);

    internal::HostChannel m_channel;
    std::unique_ptr<wia::DeviceManager> m_manager;
    std::map<std::uint32_t, std::unique_ptr<wia::Device>> m_devices; ///< device thread only
    std::uint32_t m_nextHandle = 1;
    bool m_virtualScanners = false;
    std::unique_ptr<TwainService> m_twain; ///< made on first use; device thread only

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<Queued> m_queue;
    bool m_stopping = false;
    bool m_finished = false;

    std::mutex m_transferMutex; ///< guards m_transferDevice against closing
    wia::Device* m_transferDevice = nullptr;
    TwainService* m_transferTwain = nullptr; ///< the TWAIN service while it acquires
    std::uint32_t m_transferSerial = 0;      ///< of the running transfer; 0 when none runs
    std::uint32_t m_cancelledSerial = 0;     ///< the highest serial cancelled
    std::atomic<bool> m_cancelled{false};
};

} // namespace scan::host
