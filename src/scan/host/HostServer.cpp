/*
 * Runs the driver host's side of the channel. The main thread receives frames: it handles Cancel
 * at once and queues every other request. The device thread, deviceLoop, takes requests one at a
 * time and serves the Host, Wia and Twain services, answering with Result frames. A transfer
 * instead streams TransferData frames and ends with TransferEnd. The queue is guarded by
 * m_queueMutex and m_queueChanged, and the running transfer's device, TWAIN service and serial by
 * m_transferMutex. Shutdown begins when the channel closes or the parent process changes.
 */
#include "scan/host/HostServer.h"

#include "platform/DriverFactory.h"
#include "scan/host/TwainService.h"

#include <QtEndian>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace scan::host {

namespace {

/// How often the main thread looks whether the parent process is still there.
constexpr int kParentCheckMs = 1000;
/// How long the device thread gets to close its devices when the program has gone.
constexpr auto kCloseLimit = std::chrono::seconds(2);

} // namespace

/// Sends every callback message of a transfer to the program as a TransferData frame.
class HostServer::TransferSink : public wia::DataCallback {
public:
    explicit TransferSink(HostServer& server) : m_server(server) {}

    // The head holds the message byte, then the int32 percent at 1 and the int64 offset at 5. The
    // data itself goes out as a separate part of the same frame.
    bool BandedDataCallback(wia::CallbackMessage message, int percent, std::int64_t offset,
                            const char* data, std::int64_t length) override {
        char head[kTransferDataHead];
        head[0] = char(message);
        qToLittleEndian<qint32>(percent, head + 1);
        qToLittleEndian<qint64>(offset, head + 5);
        const bool sent =
            m_server.m_channel.send(quint16(Reply::TransferData), Service::Wia,
                                    QByteArray::fromRawData(head, sizeof head), data, length);
        // A failed send or a Cancel makes this return false, which asks the device to stop the
        // transfer.
        return sent && !m_server.m_cancelled.load();
    }

    wia::StopRequest pollStop() override {
        // Lets a transfer that is waiting on a silent device notice a Cancel without any data
        // coming.
        return m_server.m_cancelled.load() ? wia::StopRequest::Cancel : wia::StopRequest::None;
    }

private:
    HostServer& m_server;
};

HostServer::HostServer(int fd, std::unique_ptr<wia::DeviceManager> devices, bool virtualScanners)
    : m_channel(fd), m_manager(std::move(devices)), m_virtualScanners(virtualScanners) {}

HostServer::~HostServer() = default;

int HostServer::run() {
    // Started before the receive loop so requests can be served while this thread keeps reading
    // frames.
    std::thread worker([this] { deviceLoop(); });
    // A process whose parent exits is given a new parent, so a changed getppid() shows the program
    // has gone.
    const pid_t parent = ::getppid();
    for (;;) {
        internal::HostChannel::Frame frame;
        const auto wait = m_channel.receive(frame, kParentCheckMs);
        if (wait == internal::HostChannel::Wait::Closed) {
            break;
        }
        if (wait == internal::HostChannel::Wait::TimedOut) {
            if (::getppid() != parent) {
                break; // the program has gone without closing its end
            }
            continue;
        }
        // Handled here rather than queued, because the device thread may be blocked inside the
        // very transfer being cancelled.
        if (frame.type == quint16(Request::Cancel)) {
            cancel(frame.bytes());
            continue;
        }
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back({frame.type, frame.service, frame.bytes()});
        m_queueChanged.notify_all();
    }
    // The program has gone: stop what runs and close the devices, within a limit.
    m_cancelled = true;
    {
        // Under the transfer lock, so the pointers cannot be cleared by the device thread while
        // they are used here.
        std::lock_guard<std::mutex> lock(m_transferMutex);
        if (m_transferDevice) {
            m_transferDevice->cancel();
        }
        if (m_transferTwain) {
            m_transferTwain->cancel();
        }
    }
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // m_stopping makes deviceLoop leave after its current request, and clearing the queue drops
    // the requests not yet served.
    m_stopping = true;
    m_queue.clear();
    m_queueChanged.notify_all();
    // Waits up to kCloseLimit (2 s) for deviceLoop to set m_finished. If it does not, the process
    // exits with _exit, running no destructors or joins.
    if (!m_queueChanged.wait_for(lock, kCloseLimit, [this] { return m_finished; })) {
        // A driver does not come back: nothing more can be closed properly.
        ::_exit(0);
    }
    lock.unlock();
    worker.join();
    // Runs only after the device thread has closed every device.
    platform::shutdownDrivers();
    return 0;
}

void HostServer::deviceLoop() {
    for (;;) {
        Queued request;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            // Wakes for new work or for shutdown; m_stopping is tested first, so shutdown wins
            // over queued work.
            m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) {
                break;
            }
            request = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Called outside the queue lock, so the main thread can go on queuing frames and taking
        // Cancels during a long request.
        dispatch(request);
    }
    // Devices and the TWAIN service are destroyed on the thread that used them.
    m_devices.clear();
    m_twain.reset(); // closes the DSM on this thread, where it was used
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_finished = true;
    m_queueChanged.notify_all();
}

void HostServer::reply(const QByteArray& payload) {
    m_channel.send(quint16(Reply::Result), Service::Host, payload);
}

wia::Device* HostServer::device(std::uint32_t handle) {
    const auto it = m_devices.find(handle);
    return it == m_devices.end() ? nullptr : it->second.get();
}

void HostServer::dispatch(const Queued& request) {
    Reader in(request.payload);
    // Hello answers with this host's protocol version and process id.
    if (request.service == Service::Host && request.type == quint16(Request::Hello)) {
        quint32 version = 0;
        in >> version;
        QByteArray out;
        {
            Writer stream(out);
            stream << quint32(kProtocolVersion) << qint64(::getpid());
        }
        reply(out);
        return;
    }
    if (request.service == Service::Wia) {
        serveWia(Request(request.type), in);
        return;
    }
    if (request.service == Service::Twain) {
        serveTwain(Request(request.type), in);
        return;
    }
    // Any other service gets an empty Result.
    reply({}); // a service this host does not have: an empty answer
}

void HostServer::serveWia(Request request, QDataStream& in) {
    QByteArray out;
    Writer answer(out);
    quint32 handle = 0;
    // Every request except listing and opening carries a handle first; an unknown handle leaves d
    // null, and the case then answers with defaults.
    if (request != Request::ListDevices && request != Request::OpenDevice) {
        in >> handle;
    }
    wia::Device* d = device(handle);
    switch (request) {
    case Request::ListDevices: {
        const std::vector<wia::DeviceInfo> list = m_manager->devices();
        answer << QList<wia::DeviceInfo>(list.begin(), list.end());
        break;
    }
    case Request::OpenDevice: {
        QString id;
        in >> id;
        ScanStatus status = ScanStatus::Good;
        std::unique_ptr<wia::Device> opened = m_manager->createDevice(id, &status);
        wia::DeviceInfo info;
        std::uint32_t number = 0;
        if (opened) {
            // Handles come from a counter and are not reused after CloseDevice. A failed open
            // answers handle 0 with an empty DeviceInfo.
            number = m_nextHandle++;
            info = opened->info();
            m_devices[number] = std::move(opened);
        } else if (status == ScanStatus::Good) {
            status = ScanStatus::NotConnected;
        }
        answer << quint8(status) << quint32(number) << info;
        break;
    }
    case Request::CloseDevice:
        m_devices.erase(handle);
        return; // no answer
    case Request::ReadProperty: {
        bool root = false;
        quint32 id = 0;
        in >> root >> id;
        std::optional<QVariant> value;
        if (d) {
            // The root flag chooses the root item (device properties); otherwise the first child,
            // the image item, is used.
            const wia::ItemRef item = root ? d->root() : d->root()->children.at(0);
            value = d->readProperty(*item, wia::PropId(id));
        }
        // A presence flag and then the value (an invalid QVariant when absent), so the client can
        // rebuild the optional.
        answer << value.has_value() << value.value_or(QVariant());
        break;
    }
    case Request::WriteProperty: {
        bool root = false;
        quint32 id = 0;
        QVariant value;
        in >> root >> id >> value;
        bool taken = false;
        if (d) {
            const wia::ItemRef item = root ? d->root() : d->root()->children.at(0);
            taken = d->writeProperty(*item, wia::PropId(id), value);
        }
        answer << taken;
        break;
    }
    case Request::SyncFromDevice:
        if (d) {
            d->syncFromDevice();
        }
        break;
    case Request::CommitProperties:
        if (d) {
            d->commitItemProperties();
        }
        break;
    case Request::GetOptions: {
        QList<wia::DeviceOption> list;
        QByteArray domain;
        if (d) {
            // Reloaded first so the list reflects the device's current state.
            d->options().reload();
            domain = d->options().textDomain();
            for (int i = 0; i < d->options().count(); ++i) {
                list << *d->options().option(i);
            }
        }
        answer << domain << list;
        break;
    }
    case Request::SetOption: {
        qint32 index = 0;
        quint8 how = 0;
        QVariant value;
        in >> index >> how >> value;
        bool taken = false;
        QList<wia::DeviceOption> list;
        if (d) {
            wia::DeviceOptions& options = d->options();
            switch (OptionWrite(how)) {
            case OptionWrite::Value:
                taken = options.setValue(index, value);
                break;
            case OptionWrite::Automatic:
                taken = options.setAuto(index);
                break;
            case OptionWrite::Press:
                taken = options.press(index);
                break;
            }
            // The whole option list is returned after the write, so the client's copy shows
            // whatever the write changed.
            for (int i = 0; i < options.count(); ++i) {
                list << *options.option(i);
            }
        }
        answer << taken << list;
        break;
    }
    case Request::Transfer: {
        qint32 bufferSize = 0;
        quint32 serial = 0;
        qint32 stallMs = 0;
        in >> bufferSize >> serial >> stallMs;
        transfer(handle, bufferSize, serial, stallMs);
        return; // answered by TransferEnd
    }
    default:
        break; // an unknown request gets an empty answer
    }
    reply(out);
}

void HostServer::serveTwain(Request request, QDataStream& in) {
    if (!m_twain) {
        // Created on the first TWAIN request and on this thread, where it is later destroyed.
        m_twain = std::make_unique<TwainService>(m_channel, m_virtualScanners);
    }
    if (request == Request::TwainOperation) {
        reply(m_twain->serve(in));
        return;
    }
    if (request != Request::Transfer) {
        reply({});
        return;
    }
    quint32 handle = 0;
    qint32 bufferSize = 0;
    quint32 serial = 0;
    qint32 stallMs = 0;
    in >> handle >> bufferSize >> serial >> stallMs;
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> lock(m_transferMutex);
        m_transferTwain = m_twain.get();
        m_transferSerial = serial;
        // A Cancel for this serial or a later one that came before the transfer began makes it
        // start cancelled.
        cancelled = m_cancelledSerial >= serial;
    }
    // Blocks on this thread; TwainService has the channel and sends the transfer's frames itself.
    m_twain->transfer(cancelled);
    // Cleared under the lock, so a later Cancel no longer reaches this service.
    std::lock_guard<std::mutex> lock(m_transferMutex);
    m_transferTwain = nullptr;
    m_transferSerial = 0;
}

void HostServer::transfer(std::uint32_t handle, std::int32_t bufferSize, std::uint32_t serial,
                          std::int32_t stallMs) {
    wia::TransferResult result;
    wia::Device* d = device(handle);
    if (!d) {
        result.status = ScanStatus::NotConnected;
    } else {
        {
            std::lock_guard<std::mutex> lock(m_transferMutex);
            m_transferDevice = d;
            m_transferSerial = serial;
            // A Cancel that came before its transfer started counts.
            m_cancelled = m_cancelledSerial >= serial;
        }
        TransferSink sink(*this);
        wia::TransferInfo info;
        info.bufferSize = bufferSize;
        // A stall limit of zero or less keeps the default of 60000 ms.
        info.stallLimitMs = stallMs > 0 ? stallMs : info.stallLimitMs;
        result = d->bandedTransfer(*d->root()->children.at(0), info, sink);
        // Cleared under the lock, so a late Cancel on the main thread cannot call cancel() on a
        // device that is no longer transferring.
        std::lock_guard<std::mutex> lock(m_transferMutex);
        m_transferDevice = nullptr;
        m_transferSerial = 0;
    }
    QByteArray out;
    {
        Writer stream(out);
        stream << quint8(result.status) << qint32(result.pages);
    }
    // The transfer's answer: the status byte and the pages completed, as a TransferEnd frame
    // instead of a Result.
    m_channel.send(quint16(Reply::TransferEnd), Service::Wia, out);
}

void HostServer::cancel(const QByteArray& payload) {
    quint32 serial = 0;
    {
        Reader stream(payload);
        stream >> serial;
    }
    std::lock_guard<std::mutex> lock(m_transferMutex);
    // Keeps the highest serial cancelled so far, so a Cancel that arrives before its transfer is
    // still honoured.
    m_cancelledSerial = std::max(m_cancelledSerial, serial);
    // Only a Cancel whose serial matches the running transfer stops it; one for an earlier
    // transfer leaves it running.
    if (m_transferDevice && serial == m_transferSerial) {
        m_cancelled = true;
        // From this thread, while the device thread may block in the driver's read.
        m_transferDevice->cancel();
    }
    if (m_transferTwain && serial == m_transferSerial) {
        m_transferTwain->cancel();
    }
}

} // namespace scan::host
