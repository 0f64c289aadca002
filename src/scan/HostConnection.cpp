/*
 * Keeps one driver-host child process for the program and runs every request through it under one
 * mutex. call() and transfer() first start a host if none runs, checking its protocol version with
 * a Hello. A closed socket, timeout or out-of-step frame goes through lose(), which drops the
 * process so the next request starts a fresh host and generation() counts up. post() only sends,
 * and shutdown() closes the socket, killing a host that does not exit in time.
 */
#include "scan/HostConnection.h"

#include "common/ProgramFiles.h"

#include "common/Settings.h"
#include "scan/internal/HostChannel.h"
#include "scan/internal/HostProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QtEndian>

#include <atomic>

// Technical detail of the driver host for bug reports: QT_LOGGING_RULES=folionix.scan.host=true
Q_LOGGING_CATEGORY(lcScanHost, "folionix.scan.host", QtWarningMsg)

namespace scan {

using host::Reply;
using host::Request;
using host::Service;
using internal::HostChannel;
using Clock = std::chrono::steady_clock;

namespace {

/// How often a waiting transfer looks at its stop requests.
constexpr int kStopPollMs = 50;

// Guards only the path override; connection state uses m_mutex, so setProgram() and program()
// never wait for a running request.
QMutex g_programMutex;
QString& programOverride() {
    static QString path;
    return path;
}

// Takes a copy to trim and lower-case; any other text, including "0" or an empty value, is false,
// e.g. " Yes " becomes "yes" and is true.
bool isTrue(QByteArray text) {
    text = text.trimmed().toLower();
    return text == "1" || text == "true" || text == "yes" || text == "on";
}

// Clamps at zero, so a deadline 30 ms past gives a 0 ms wait rather than a negative one.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::max<long long>(0, left));
}

} // namespace

// A set variable decides alone, even when empty (then false); the stored setting is read only when
// the variable is unset.
bool virtualScannersRequested() {
    if (qEnvironmentVariableIsSet(kVirtualScannersVariable)) {
        return isTrue(qgetenv(kVirtualScannersVariable));
    }
    return common::settings::VirtualScanners.read();
}

HostConnection& HostConnection::instance() {
    static HostConnection connection;
    return connection;
}

HostConnection::~HostConnection() {
    shutdown();
}

void HostConnection::setProgram(const QString& path) {
    QMutexLocker lock(&g_programMutex);
    programOverride() = path;
}

// An override from setProgram() wins; otherwise the host is looked up beside the application
// directory, which is empty before a QCoreApplication exists.
QString HostConnection::program() {
    {
        QMutexLocker lock(&g_programMutex);
        if (!programOverride().isEmpty()) {
            return programOverride();
        }
    }
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    const QString host = common::privateFile(dir, QStringLiteral("folionix-scanner"));
    // An executable path is returned in canonical form with links resolved; otherwise the path is
    // returned unchanged.
    return QFileInfo(host).isExecutable() ? QFileInfo(host).canonicalFilePath() : host;
}

void HostConnection::setLimits(const HostLimits& limits) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_limits = limits;
}

HostLimits HostConnection::limits() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_limits;
}

long long HostConnection::hostPid() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_process ? m_process->pid() : -1;
}

// Runs with m_mutex held. An existing process is taken as running; a new host must answer Hello
// with a Result carrying the same version within the answer limit. A failed start reports
// NotConnected; a silent host or a wrong version is dropped through lose().
bool HostConnection::ensureStarted(ScanStatus& failure) {
    if (m_process) {
        return true;
    }
    QStringList arguments;
    if (virtualScannersRequested()) {
        arguments << QStringLiteral("--virtual-scanners");
    }
    QString error;
    m_process = internal::HostProcess::start(program(), arguments, &error);
    if (!m_process) {
        qCWarning(lcScanHost) << "cannot start the scanner driver host:" << error;
        failure = ScanStatus::NotConnected;
        return false;
    }
    // Counts up as soon as a process exists, so a host that then fails the handshake still counts
    // as a new generation.
    ++m_generation;
    QByteArray hello;
    {
        host::Writer stream(hello);
        stream << quint32(host::kProtocolVersion);
    }
    HostChannel& channel = m_process->channel();
    HostChannel::Frame frame;
    if (!channel.send(quint16(Request::Hello), Service::Host, hello) ||
        channel.receive(frame, int(m_limits.answer.count())) != HostChannel::Wait::Frame ||
        frame.type != quint16(Reply::Result)) {
        qCWarning(lcScanHost) << "the scanner driver host did not answer";
        failure = lose(ScanStatus::DriverCrashed);
        return false;
    }
    quint32 version = 0;
    {
        host::Reader stream(frame.bytes());
        stream >> version;
    }
    if (version != host::kProtocolVersion) {
        qCWarning(lcScanHost) << "the scanner driver host speaks protocol" << version;
        failure = lose(ScanStatus::NotConnected);
        return false;
    }
    return true;
}

// waitForExit(0) only checks whether the process has already ended, without waiting.
ScanStatus HostConnection::lose(ScanStatus why) {
    if (m_process) {
        // A crash shows as the socket closing; a host that is still there is ended.
        const bool crashed = m_process->waitForExit(0) && m_process->crashed();
        qCInfo(lcScanHost) << "scanner driver host" << m_process->pid()
                           << (crashed ? "crashed" : "ended") << "status" << int(why);
        // Leaves m_process null, so the next ensureStarted() starts a fresh host.
        m_process.reset();
    }
    return why;
}

// Holds m_mutex for the whole round trip, so requests from several threads run one at a time.
// Every failure after the start goes through lose(), since a host that missed one answer would
// leave the next request reading the wrong frame.
ScanStatus HostConnection::call(Service service, Request request, const QByteArray& payload,
                                QByteArray* reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ScanStatus failure = ScanStatus::Good;
    if (!ensureStarted(failure)) {
        return failure;
    }
    HostChannel& channel = m_process->channel();
    if (!channel.send(quint16(request), service, payload)) {
        return lose(ScanStatus::DriverCrashed);
    }
    HostChannel::Frame frame;
    switch (channel.receive(frame, int(m_limits.answer.count()))) {
    case HostChannel::Wait::Closed:
        return lose(ScanStatus::DriverCrashed);
    case HostChannel::Wait::TimedOut:
        return lose(ScanStatus::DriverHung);
    case HostChannel::Wait::Frame:
        break;
    }
    if (frame.type != quint16(Reply::Result)) {
        return lose(ScanStatus::DriverCrashed); // out of step: the host cannot be trusted
    }
    if (reply) {
        *reply = frame.bytes();
    }
    return ScanStatus::Good;
}

// For requests the protocol leaves unanswered: starts no host, so with none running nothing is
// sent.
void HostConnection::post(Service service, Request request, const QByteArray& payload) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_process && !m_process->channel().send(quint16(request), service, payload)) {
        lose(ScanStatus::DriverCrashed);
    }
}

// Each turn polls the stop requests, then waits at most kStopPollMs for a frame. The deadline is
// the silence limit until a Cancel is sent or Termination arrives, then the cancel-answer limit.
// With defaults, 60 s without a frame sends Cancel, and 9.5 s more without TransferEnd ends the
// host as DriverHung.
wia::TransferResult HostConnection::transfer(Service service, std::uint32_t handle,
                                             const wia::TransferInfo& info,
                                             wia::DataCallback& callback,
                                             const std::atomic<bool>& cancelRequested) {
    std::lock_guard<std::mutex> lock(m_mutex);
    wia::TransferResult result;
    if (!ensureStarted(result.status)) {
        return result;
    }
    // The serial ties a Cancel to this transfer, so a late Cancel cannot stop a later transfer.
    const std::uint32_t serial = ++m_transferSerial;
    QByteArray payload;
    {
        host::Writer stream(payload);
        stream << quint32(handle) << qint32(info.bufferSize) << quint32(serial)
               << qint32(info.stallLimitMs);
    }
    HostChannel& channel = m_process->channel();
    if (!channel.send(quint16(Request::Transfer), service, payload)) {
        result.status = lose(ScanStatus::DriverCrashed);
        return result;
    }
    QByteArray cancel;
    {
        host::Writer stream(cancel);
        stream << quint32(serial);
    }
    // Set once the host passed on Termination, so end() does not send a second one.
    bool terminated = false;
    // Ends the transfer on the program's side when the host could not: data of a sheet
    // the host did not finish is no page.
    auto end = [&](ScanStatus why) {
        result.status = why;
        if (!terminated) {
            callback.BandedDataCallback(wia::CallbackMessage::Termination, 0, 0, nullptr, 0);
        }
        return result;
    };
    bool cancelSent = false;
    bool silenceExceeded = false;
    Clock::time_point cancelDeadline;
    Clock::time_point silenceDeadline = Clock::now() + m_limits.silence;
    // Sends at most one Cancel per transfer and starts the cancel deadline when it goes out.
    auto sendCancel = [&] {
        if (!cancelSent) {
            cancelSent = true;
            cancelDeadline = Clock::now() + m_limits.cancelAnswer;
            channel.send(quint16(Request::Cancel), service, cancel);
        }
    };
    for (;;) {
        const wia::StopRequest stop = callback.pollStop();
        if (stop == wia::StopRequest::Abandon) {
            // Not a failure of the driver: the caller does not want to wait for it.
            return end(lose(ScanStatus::Cancelled));
        }
        if (stop == wia::StopRequest::Cancel || cancelRequested.load()) {
            sendCancel();
        }
        const Clock::time_point deadline = cancelSent ? cancelDeadline : silenceDeadline;
        HostChannel::Frame frame;
        const HostChannel::Wait wait =
            channel.receive(frame, std::min(kStopPollMs, millisecondsLeft(deadline)));
        if (wait == HostChannel::Wait::Closed) {
            return end(lose(ScanStatus::DriverCrashed));
        }
        if (wait == HostChannel::Wait::TimedOut) {
            if (Clock::now() < deadline) {
                continue;
            }
            if (cancelSent) {
                return end(lose(ScanStatus::DriverHung));
            }
            // Nothing for too long: the driver gets the cancel limit to give up.
            silenceExceeded = true;
            sendCancel();
            continue;
        }
        if (frame.type == quint16(Reply::TransferEnd)) {
            host::Reader in(frame.bytes());
            qint32 pages = 0;
            // A TransferEnd whose status or page count cannot be read ends the host.
            if (!host::readStatus(in, result.status) || (in >> pages).status() != QDataStream::Ok) {
                return end(lose(ScanStatus::DriverCrashed));
            }
            result.pages = pages;
            // A transfer cancelled for silence reports DriverHung whatever status the host sent.
            if (silenceExceeded) {
                result.status = ScanStatus::DriverHung;
            }
            return result;
        }
        // Any other frame type, or a TransferData shorter than its 13-byte head, is out of step.
        if (frame.type != quint16(Reply::TransferData) || frame.size < host::kTransferDataHead) {
            return end(lose(ScanStatus::DriverCrashed));
        }
        // The head is little-endian raw bytes, not QDataStream; the band follows at
        // kTransferDataHead.
        const auto message = std::uint8_t(frame.payload[0]);
        const auto percent = qFromLittleEndian<qint32>(frame.payload + 1);
        const auto offset = qFromLittleEndian<qint64>(frame.payload + 5);
        // Message numbers above Termination end the host, so none reaches the enum cast below.
        if (message > std::uint8_t(wia::CallbackMessage::Termination)) {
            return end(lose(ScanStatus::DriverCrashed));
        }
        if (message == std::uint8_t(wia::CallbackMessage::Termination)) {
            // Every sheet is in; the end itself gets the cancel limit.
            terminated = true;
            // Setting cancelSent directly reuses the cancel deadline and keeps sendCancel() from
            // sending a Cancel after the end.
            cancelSent = true;
            cancelDeadline = Clock::now() + m_limits.cancelAnswer;
        }
        const bool goOn = callback.BandedDataCallback(
            wia::CallbackMessage(message), percent, offset, frame.payload + host::kTransferDataHead,
            frame.size - host::kTransferDataHead);
        if (!goOn) {
            sendCancel();
        }
        // Silence counts from here: time spent in the callback (a full queue of sheets
        // waiting for the window) is not the driver's.
        silenceDeadline = Clock::now() + m_limits.silence;
    }
}

// Gives the host 2 s to exit after its socket closes, then kills it; with no host nothing happens.
void HostConnection::shutdown() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_process) {
        return;
    }
    // A healthy host closes its devices and ends when its socket closes.
    m_process->closeChannel();
    if (!m_process->waitForExit(2000)) {
        m_process->kill();
    }
    m_process.reset();
}

} // namespace scan
