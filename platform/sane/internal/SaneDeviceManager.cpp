/*
 * Turns the SANE backend's device listing into DeviceInfo records and opens listed devices as
 * SaneDevice objects. devices() asks the backend for a fresh listing, keeps it in m_entries and
 * returns the entries that have a name. createDevice() reuses that stored listing to describe the
 * device it opens, so vendor, model and type are filled in only when devices() ran before and saw
 * the id. The backend is held by reference, not owned, and must outlive the manager.
 */
#include "platform/sane/internal/SaneDeviceManager.h"

#include "platform/sane/internal/SaneDevice.h"
#include "platform/sane/internal/SaneStatus.h"

namespace wia::internal {

namespace {

// Matches on the lowercased type, so "Still Camera" counts as a camera; any other type, such as
// "flatbed scanner" or "virtual device", is taken as a scanner.
DeviceKind kindOf(const QByteArray& saneType) {
    const QByteArray type = saneType.toLower();
    if (type.contains("still camera")) {
        return DeviceKind::Camera;
    }
    if (type.contains("video")) {
        return DeviceKind::Video;
    }
    return DeviceKind::Scanner;
}

DeviceInfo infoOf(const SaneDeviceEntry& entry, const QByteArray& version) {
    DeviceInfo info;
    info.ID = QString::fromUtf8(entry.name);
    info.Vendor = QString::fromUtf8(entry.vendor).trimmed();
    info.Model = QString::fromUtf8(entry.model).trimmed();
    info.Name = displayName(info.Vendor, info.Model, info.ID);
    info.DeviceType = deviceTypeValue(kindOf(entry.type));
    info.TypeName = QString::fromUtf8(entry.type);
    info.DriverVersion = QString::fromLatin1(version);
    // The port is the part of the name before the first colon, e.g. "test:0" gives "test".
    info.PortName = QString::fromUtf8(entry.name.left(entry.name.indexOf(':')));
    info.ServerName = QStringLiteral("local");
    return info;
}

} // namespace

SaneDeviceManager::SaneDeviceManager(SaneBackend& backend) : m_backend(backend) {}

std::vector<DeviceInfo> SaneDeviceManager::devices() {
    std::vector<DeviceInfo> out;
    // A failed listing also empties the stored entries, so a later createDevice() describes its
    // device from the id alone.
    if (m_backend.devices(m_entries) != SANE_STATUS_GOOD) {
        m_entries.clear();
        return out;
    }
    const QByteArray version = m_backend.version();
    for (const SaneDeviceEntry& entry : m_entries) {
        // The name is the device's ID, so an entry without one could not be opened later.
        if (!entry.name.isEmpty()) {
            out.push_back(infoOf(entry, version));
        }
    }
    return out;
}

std::unique_ptr<Device> SaneDeviceManager::createDevice(const QString& id,
                                                        scan::ScanStatus* status) {
    // The entry of the last listing, which is not repeated: probing can take seconds.
    SaneDeviceEntry entry{id.toUtf8(), {}, {}, {}};
    // There is no break: if the listing holds the id more than once, the last match wins.
    for (const SaneDeviceEntry& e : m_entries) {
        if (QString::fromUtf8(e.name) == id) {
            entry = e;
        }
    }
    std::unique_ptr<SaneHandle> handle;
    const SANE_Status opened = m_backend.open(id.toUtf8(), handle);
    // A backend reporting success without a handle counts as NotConnected; every other outcome
    // maps its SANE status.
    if (status) {
        *status = opened == SANE_STATUS_GOOD && !handle ? scan::ScanStatus::NotConnected
                                                        : toScanStatus(opened);
    }
    if (opened != SANE_STATUS_GOOD || !handle) {
        return nullptr;
    }
    return std::make_unique<SaneDevice>(std::move(handle), infoOf(entry, m_backend.version()));
}

} // namespace wia::internal
