#include "platform/sane/WiaDeviceManager.h"

namespace wia {

namespace {

// Matched on lowercase substrings of SANE's free-text type: "Still Camera" gives Camera, "video
// camera" gives Video, and anything else, such as "flatbed scanner" or "virtual device", counts as
// a scanner.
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
    info.Name = DeviceManager::displayName(entry);
    info.DeviceType = deviceTypeValue(kindOf(entry.type));
    info.DriverVersion = QString::fromLatin1(version);
    // The port is the backend part of the name before the first ':', e.g. "test" for "test:0".
    info.PortName = QString::fromUtf8(entry.name.left(entry.name.indexOf(':')));
    info.ServerName = QStringLiteral("local");
    info.Vendor = QString::fromUtf8(entry.vendor);
    return info;
}

} // namespace

DeviceManager::DeviceManager(SaneBackend& backend) : m_backend(backend) {}

QString DeviceManager::displayName(const SaneDeviceEntry& entry) {
    // The device name keeps two identical scanners apart and makes a remembered
    // scanner unambiguous.
    QStringList parts;
    for (const QByteArray& part : {entry.vendor, entry.model}) {
        if (!part.trimmed().isEmpty()) {
            parts << QString::fromUtf8(part.trimmed());
        }
    }
    // The SANE name always comes last in parentheses, e.g. vendor "V", model "M" and name "test:0"
    // give "V M (test:0)"; a blank vendor or model is skipped, so no doubled spaces appear.
    parts << QStringLiteral("(%1)").arg(QString::fromUtf8(entry.name));
    return parts.join(QLatin1Char(' '));
}

std::vector<DeviceInfo> DeviceManager::devices() {
    std::vector<DeviceInfo> out;
    // A failed listing also empties the kept entries, so a later createDevice() falls back to the
    // bare name for its DeviceInfo.
    if (m_backend.devices(m_entries) != SANE_STATUS_GOOD) {
        m_entries.clear();
        return out;
    }
    const QByteArray version = m_backend.version();
    for (const SaneDeviceEntry& entry : m_entries) {
        // An entry without a name would give an empty ID, so it is not offered.
        if (!entry.name.isEmpty()) {
            out.push_back(infoOf(entry, version));
        }
    }
    return out;
}

std::unique_ptr<Device> DeviceManager::createDevice(const QString& id, DeviceStatus* status) {
    // The entry of the last listing, which is not repeated: probing can take seconds.
    SaneDeviceEntry entry{id.toUtf8(), {}, {}, {}};
    // No early exit: if a name were listed twice, the last matching entry is used.
    for (const SaneDeviceEntry& e : m_entries) {
        if (QString::fromUtf8(e.name) == id) {
            entry = e;
        }
    }
    std::unique_ptr<SaneHandle> handle;
    const SANE_Status opened = m_backend.open(id.toUtf8(), handle);
    // The SANE status is handed on by a plain numeric cast, and it is set on success as well.
    if (status) {
        *status = static_cast<DeviceStatus>(opened);
    }
    // Both a bad status and a missing handle give null, so callers test only the pointer.
    if (opened != SANE_STATUS_GOOD || !handle) {
        return nullptr;
    }
    return std::make_unique<Device>(std::move(handle), infoOf(entry, m_backend.version()));
}

} // namespace wia
