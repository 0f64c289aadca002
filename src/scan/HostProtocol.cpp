/*
 * Gives both sides the same QDataStream settings: Writer and Reader fix the stream version and
 * register the types that travel inside QVariants. The stream operators write device records and
 * option descriptions in a field order that reader and writer must keep in step.
 */
#include "scan/HostProtocol.h"

#include <QIODevice>

namespace scan::host {

namespace {

/// Option tables travel inside QVariants, which find their type by name when read.
void registerTypes() {
    // A function-local static, so the registration runs once per process, on the first Writer or
    // Reader.
    static const int once = qRegisterMetaType<QList<double>>();
    Q_UNUSED(once);
}

} // namespace

Writer::Writer(QByteArray& bytes) : QDataStream(&bytes, QIODevice::WriteOnly) {
    registerTypes();
    setVersion(QDataStream::Qt_6_4);
}

Reader::Reader(const QByteArray& bytes) : QDataStream(bytes) {
    registerTypes();
    setVersion(QDataStream::Qt_6_4);
}

// A byte that is no known status marks the stream corrupt, so a later status check sees the
// failure too; out is left unchanged.
bool readStatus(QDataStream& in, ScanStatus& out) {
    quint8 number = 0;
    in >> number;
    if (in.status() != QDataStream::Ok || !isScanStatus(number)) {
        in.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    out = static_cast<ScanStatus>(number);
    return true;
}

} // namespace scan::host

QDataStream& operator<<(QDataStream& out, const wia::DeviceInfo& info) {
    return out << info.ID << info.Name << qint32(info.DeviceType) << info.DriverVersion
               << info.PortName << info.ServerName << info.Vendor << info.Model << info.TypeName;
}

QDataStream& operator>>(QDataStream& in, wia::DeviceInfo& info) {
    qint32 type = 0;
    in >> info.ID >> info.Name >> type >> info.DriverVersion >> info.PortName >> info.ServerName >>
        info.Vendor >> info.Model >> info.TypeName;
    info.DeviceType = type;
    return in;
}

QDataStream& operator<<(QDataStream& out, const wia::DeviceOption& o) {
    return out << o.name << o.title << o.description << quint8(o.type) << quint8(o.unit)
               << qint32(o.size) << quint32(o.caps) << quint8(o.constraint) << o.min << o.max
               << o.quant << o.words << o.strings << o.value;
}

QDataStream& operator>>(QDataStream& in, wia::DeviceOption& o) {
    quint8 type = 0;
    quint8 unit = 0;
    qint32 size = 0;
    quint32 caps = 0;
    quint8 constraint = 0;
    in >> o.name >> o.title >> o.description >> type >> unit >> size >> caps >> constraint >>
        o.min >> o.max >> o.quant >> o.words >> o.strings >> o.value;
    // Checked after every field is read: an out-of-range type, unit or constraint, or a size below
    // 1, marks the stream corrupt and leaves those fields of o unchanged, while the strings and
    // values already read stay.
    if (type > quint8(wia::OptionType::Group) || unit > quint8(wia::OptionUnit::Microsecond) ||
        constraint > quint8(wia::OptionConstraint::StringList) || size < 1) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    o.type = wia::OptionType(type);
    o.unit = wia::OptionUnit(unit);
    o.size = size;
    o.caps = caps;
    o.constraint = wia::OptionConstraint(constraint);
    return in;
}
