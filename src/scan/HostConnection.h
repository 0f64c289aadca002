#pragma once

#include "scan/HostProtocol.h"
#include "scan/ScanStatus.h"
#include "scan/WiaTypes.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace scan {

namespace internal {
class HostProcess;
}

/// Environment variable that makes SANE's virtual "test" scanners available beside
/// the machine's own scanners ("1", "true", "yes" or "on"; "0" and the like hide them).
inline constexpr char kVirtualScannersVariable[] = "FOLIONIX_VIRTUAL_SCANNERS";

/// True when the user asked for the virtual scanners: the variable, or the setting
/// `common::settings::VirtualScanners` (the variable wins). The driver host gets the
/// answer on its command line.
bool virtualScannersRequested();

/// Time limits for the driver host.
struct HostLimits {
    /// For any request but a transfer to be answered (listing can probe the network).
    std::chrono::milliseconds answer{30000};
    /// For a transfer's driver to send anything at all; then it is asked to cancel.
    std::chrono::milliseconds silence{60000};
    /// For a driver to end its transfer after a cancel; then its host is ended. Under
    /// 10 s, so that a window closing during a hang is gone within 10 s.
    std::chrono::milliseconds cancelAnswer{9500};
};

/// The program's connection to its scanner driver host (`folionix-scanner`): starts it
/// on first use and keeps it while the program runs. When the host crashes or a
/// driver in it stops answering, the request in progress fails with
/// ScanStatus::DriverCrashed or DriverHung, the host is ended, and the next request
/// starts a fresh one; `generation()` then counts up, so devices know they must be
/// opened again.
///
/// Threading: requests from any thread, one at a time (others wait); each request
/// blocks its thread (callers on the user-interface thread run it off that thread).
class HostConnection {
public:
    /// The process's connection. Ended (the host with it) when the program ends.
    static HostConnection& instance();

    /// The host program to start; by default `folionix-scanner` beside the running
    /// program, or in `../lib/folionix/` from it (the installed layout).
    static void setProgram(const QString& path);
    static QString program();

    void setLimits(const HostLimits& limits);
    HostLimits limits() const;

    /// Sends a request and waits for its Result; `reply` gets its payload. Good, or
    /// why it failed (DriverCrashed, DriverHung, NotConnected when no host could be
    /// started).
    ScanStatus call(host::Service service, host::Request request, const QByteArray& payload,
                    QByteArray* reply = nullptr);

    /// Runs a Transfer request for the device `handle`: every TransferData frame goes
    /// to `callback` as it arrives; a callback answering false, or asking through
    /// pollStop(), sends Cancel. `cancelRequested` is polled too (any thread may set
    /// it). Returns the transfer's outcome.
    wia::TransferResult transfer(host::Service service, std::uint32_t handle,
                                 const wia::TransferInfo& info, wia::DataCallback& callback,
                                 const std::atomic<bool>& cancelRequested);

    /// Counts the hosts started so far.
    std::uint64_t generation() const { return m_generation.load(); }
    /// The running host's process id, or -1.
    long long hostPid() const;

    /// Ends the host: it closes its devices and exits (ended after a short time limit
    /// when it does not).
    void shutdown();

    ~HostConnection();

private:
    HostConnection() = default;
    bool ensureStarted(ScanStatus& failure);
    /// Ends the host at once after a failure; the next request starts a fresh one.
    ScanStatus lose(ScanStatus why);

    mutable std::mutex m_mutex;
    std::unique_ptr<internal::HostProcess> m_process;
    HostLimits m_limits;
    std::atomic<std::uint64_t> m_generation{0};
    std::uint32_t m_transferSerial = 0;
};

} // namespace scan
