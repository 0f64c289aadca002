#pragma once

#include "scan/HostConnection.h"
#include "scan/WiaDevice.h"

#include <atomic>
#include <memory>
#include <vector>

namespace scan {

/// The image-acquisition layer of the driver host, as seen from the program: every
/// call becomes a request to the host (HostConnection) and gives the answer the
/// layer gives there. When the host had to be started afresh since a device was
/// opened, the device is opened again in the new host on its next use.
///
/// Calls made on the user-interface thread wait off that thread, so its events keep
/// flowing while a driver takes its time.
class RemoteDeviceManager : public wia::DeviceManager {
public:
    explicit RemoteDeviceManager(HostConnection& connection = HostConnection::instance());

    std::vector<wia::DeviceInfo> devices() override;
    std::unique_ptr<wia::Device> createDevice(const QString& id,
                                              ScanStatus* status = nullptr) override;

private:
    HostConnection& m_connection;
};

/// The options of a device in the driver host: a copy of the host's list, taken
/// again after every write.
class RemoteOptions : public wia::DeviceOptions {
public:
    explicit RemoteOptions(class RemoteDevice& device) : m_device(device) {}

    int count() const override { return int(m_list.size()); }
    const wia::DeviceOption* option(int index) const override;
    bool setValue(int index, const QVariant& value) override;
    bool setAuto(int index) override;
    bool press(int index) override;
    void reload() override;
    QByteArray textDomain() const override { return m_domain; }

private:
    friend class RemoteDevice;
    bool write(int index, host::OptionWrite how, const QVariant& value);
    bool take(QDataStream& in);

    RemoteDevice& m_device;
    QByteArray m_domain;
    std::vector<wia::DeviceOption> m_list;
};

/// A device opened in the driver host.
class RemoteDevice : public wia::Device {
public:
    RemoteDevice(HostConnection& connection, std::uint32_t handle, wia::DeviceInfo info);
    ~RemoteDevice() override;

    const wia::DeviceInfo& info() const override { return m_info; }
    wia::ItemRef root() const override { return m_root; }
    void readItemTree() override;
    std::optional<QVariant> readProperty(const wia::Item& item, wia::PropId id) override;
    wia::TransferResult bandedTransfer(const wia::Item& item, const wia::TransferInfo& info,
                                       wia::DataCallback& callback) override;
    void cancel() override { m_cancelRequested = true; }
    wia::DeviceOptions& options() override { return m_options; }
    void syncFromDevice() override;
    void commitItemProperties() override;

    /// Sends a request about this device (its handle first in the payload, followed by
    /// what `fill` writes); false when the host could not answer.
    bool request(host::Request request, const std::function<void(QDataStream&)>& fill,
                 QByteArray* reply = nullptr);

protected:
    bool doWriteProperty(const wia::Item& item, wia::PropId id, const QVariant& value) override;

private:
    /// Opens the device again when the host was started afresh since it was opened.
    bool ensureOpen();

    HostConnection& m_connection;
    std::uint32_t m_handle;
    std::uint64_t m_generation;
    wia::DeviceInfo m_info;
    wia::ItemRef m_root;
    RemoteOptions m_options{*this};
    std::atomic<bool> m_cancelRequested{false};
};

} // namespace scan
