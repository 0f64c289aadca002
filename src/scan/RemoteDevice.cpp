/*
 * Stands in for a local device layer by turning each call into a request to the driver host over
 * HostConnection, run through awayFromUi so the user-interface thread never waits itself. Each
 * RemoteDevice remembers the connection generation its handle belongs to. ensureOpen() reopens the
 * device by its ID when the host has restarted. RemoteOptions keeps a copy of the option list, and
 * every write replaces that copy from the reply.
 */
#include "scan/RemoteDevice.h"

#include "common/TaskRunner.h"

namespace scan {

using host::Request;
using host::Service;

namespace {

/// Runs `work` where it may block: off the user-interface thread when called there
/// (that thread keeps handling its events meanwhile).
void awayFromUi(const std::function<void()>& work) {
    common::runBlockingOrThrow([&work](common::TaskContext&) { work(); });
}

/// Opens a device in the host: its handle and description, or why not.
ScanStatus openInHost(HostConnection& connection, const QString& id, std::uint32_t& handle,
                      wia::DeviceInfo& info) {
    QByteArray payload;
    {
        host::Writer stream(payload);
        stream << id;
    }
    QByteArray reply;
    ScanStatus status = ScanStatus::Good;
    awayFromUi(
        [&] { status = connection.call(Service::Wia, Request::OpenDevice, payload, &reply); });
    if (status != ScanStatus::Good) {
        return status;
    }
    host::Reader in(reply);
    quint32 number = 0;
    // The reply starts with the host's own status; a reply that cannot be read is reported as
    // DriverCrashed, like a malformed one below.
    if (!host::readStatus(in, status)) {
        return ScanStatus::DriverCrashed;
    }
    in >> number >> info;
    if (in.status() != QDataStream::Ok) {
        return ScanStatus::DriverCrashed;
    }
    // The handle is taken even when the host status is not Good; createDevice() then returns no
    // device.
    handle = number;
    return status;
}

} // namespace

// ---- RemoteDeviceManager ------------------------------------------------------------

RemoteDeviceManager::RemoteDeviceManager(HostConnection& connection) : m_connection(connection) {}

std::vector<wia::DeviceInfo> RemoteDeviceManager::devices() {
    QByteArray reply;
    ScanStatus status = ScanStatus::Good;
    awayFromUi([&] { status = m_connection.call(Service::Wia, Request::ListDevices, {}, &reply); });
    QList<wia::DeviceInfo> list;
    // A failed call or an unreadable list gives an empty vector, never a partial one.
    if (status == ScanStatus::Good) {
        host::Reader in(reply);
        in >> list;
        if (in.status() != QDataStream::Ok) {
            list.clear();
        }
    }
    return {list.begin(), list.end()};
}

std::unique_ptr<wia::Device> RemoteDeviceManager::createDevice(const QString& id,
                                                               ScanStatus* status) {
    std::uint32_t handle = 0;
    wia::DeviceInfo info;
    const ScanStatus opened = openInHost(m_connection, id, handle, info);
    // `status` is optional and receives the open result, Good or not.
    if (status) {
        *status = opened;
    }
    if (opened != ScanStatus::Good) {
        return nullptr;
    }
    return std::make_unique<RemoteDevice>(m_connection, handle, info);
}

// ---- RemoteDevice -------------------------------------------------------------------

RemoteDevice::RemoteDevice(HostConnection& connection, std::uint32_t handle, wia::DeviceInfo info)
    : m_connection(connection), m_handle(handle), m_generation(connection.generation()),
      m_info(std::move(info)) {
    // Builds the item tree locally, then fetches the options, which is already a host request
    // using the new handle.
    readItemTree();
    m_options.reload();
}

RemoteDevice::~RemoteDevice() {
    // A handle from an earlier host generation means nothing to a restarted host, so close is sent
    // only for the current one.
    if (m_connection.generation() == m_generation) {
        QByteArray payload;
        {
            host::Writer stream(payload);
            stream << quint32(m_handle);
        }
        awayFromUi([&] { m_connection.call(Service::Wia, Request::CloseDevice, payload); });
    }
}

void RemoteDevice::readItemTree() {
    // The same tree as the layer in the host builds: the root and one image item.
    auto image = std::make_shared<wia::Item>();
    // The root carries the device name; only the image item is a transfer target, which
    // bandedTransfer() checks.
    image->type = wia::kItemImage | wia::kItemFile | wia::kItemTransfer;
    image->name = QStringLiteral("Scan");
    m_root = std::make_shared<wia::Item>();
    m_root->type = wia::kItemRoot | wia::kItemFolder | wia::kItemDevice;
    m_root->name = m_info.Name;
    m_root->children.push_back(image);
}

bool RemoteDevice::ensureOpen() {
    if (m_connection.generation() == m_generation) {
        return true;
    }
    wia::DeviceInfo info;
    std::uint32_t handle = 0;
    // Reopens by the stored ID; the new description is discarded and m_info is kept.
    if (openInHost(m_connection, m_info.ID, handle, info) != ScanStatus::Good) {
        return false;
    }
    m_handle = handle;
    m_generation = m_connection.generation();
    return true;
}

bool RemoteDevice::request(Request request, const std::function<void(QDataStream&)>& fill,
                           QByteArray* reply) {
    bool answered = false;
    awayFromUi([&] {
        // ensureOpen() runs inside the blocking work, so a reopen also waits away from the
        // user-interface thread.
        if (!ensureOpen()) {
            return;
        }
        QByteArray payload;
        host::Writer out(payload);
        out << quint32(m_handle);
        if (fill) {
            fill(out);
        }
        // answered stays false when the reopen fails or the call does not return Good.
        answered = m_connection.call(Service::Wia, request, payload, reply) == ScanStatus::Good;
    });
    return answered;
}

std::optional<QVariant> RemoteDevice::readProperty(const wia::Item& item, wia::PropId id) {
    QByteArray reply;
    // The root flag tells the host whether the property belongs to the device root or to the image
    // item.
    if (!request(
            Request::ReadProperty,
            [&](QDataStream& out) { out << bool(item.type & wia::kItemRoot) << quint32(id); },
            &reply)) {
        return std::nullopt;
    }
    host::Reader in(reply);
    bool has = false;
    QVariant value;
    in >> has >> value;
    // A reply whose flag says the property is absent gives no value, just like an unreadable
    // reply.
    if (in.status() != QDataStream::Ok || !has) {
        return std::nullopt;
    }
    return value;
}

bool RemoteDevice::doWriteProperty(const wia::Item& item, wia::PropId id, const QVariant& value) {
    QByteArray reply;
    if (!request(
            Request::WriteProperty,
            [&](QDataStream& out) {
                out << bool(item.type & wia::kItemRoot) << quint32(id) << value;
            },
            &reply)) {
        return false;
    }
    // Anything but a true flag in the reply counts as refused.
    bool taken = false;
    {
        host::Reader stream(reply);
        stream >> taken;
    }
    return taken;
}

void RemoteDevice::syncFromDevice() {
    // The reply, and whether the host answered at all, are ignored.
    request(Request::SyncFromDevice, nullptr);
}

void RemoteDevice::commitItemProperties() {
    request(Request::CommitProperties, nullptr);
}

wia::TransferResult RemoteDevice::bandedTransfer(const wia::Item& item,
                                                 const wia::TransferInfo& info,
                                                 wia::DataCallback& callback) {
    wia::TransferResult result;
    if (!(item.type & wia::kItemImage)) {
        result.status = ScanStatus::Invalid;
        return result;
    }
    // The flag is cleared first so that a cancel() made before this transfer does not abort it;
    // cancel() during the transfer sets the atomic, which goes by reference into
    // HostConnection::transfer.
    m_cancelRequested = false;
    awayFromUi([&] {
        if (!ensureOpen()) {
            result.status = ScanStatus::NotConnected;
            return;
        }
        result = m_connection.transfer(Service::Wia, m_handle, info, callback, m_cancelRequested);
    });
    return result;
}

// ---- RemoteOptions ------------------------------------------------------------------

const wia::DeviceOption* RemoteOptions::option(int index) const {
    return index >= 0 && index < count() ? &m_list[size_t(index)] : nullptr;
}

bool RemoteOptions::take(QDataStream& in) {
    QList<wia::DeviceOption> list;
    in >> list;
    // The list is replaced only after a complete read; on failure the previous copy stays.
    if (in.status() != QDataStream::Ok) {
        return false;
    }
    m_list.assign(list.begin(), list.end());
    return true;
}

void RemoteOptions::reload() {
    QByteArray reply;
    if (!m_device.request(Request::GetOptions, nullptr, &reply)) {
        m_list.clear();
        return;
    }
    // The text domain is read before the list; on any failure the list is emptied while the domain
    // is left as it was or as read.
    host::Reader in(reply);
    in >> m_domain;
    if (!take(in)) {
        m_list.clear();
    }
}

bool RemoteOptions::write(int index, host::OptionWrite how, const QVariant& value) {
    QByteArray reply;
    if (!m_device.request(
            Request::SetOption,
            [&](QDataStream& out) { out << qint32(index) << quint8(how) << value; }, &reply)) {
        return false;
    }
    // The reply carries the accepted flag and then the full option list, so the copy is refreshed
    // even after a refused write; an unreadable list keeps the old copy.
    host::Reader in(reply);
    bool taken = false;
    in >> taken;
    take(in);
    return taken;
}

bool RemoteOptions::setValue(int index, const QVariant& value) {
    return write(index, host::OptionWrite::Value, value);
}

bool RemoteOptions::setAuto(int index) {
    return write(index, host::OptionWrite::Automatic, {});
}

bool RemoteOptions::press(int index) {
    return write(index, host::OptionWrite::Press, {});
}

} // namespace scan
