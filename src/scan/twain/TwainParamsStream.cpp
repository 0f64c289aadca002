// The TWAIN parameter object's state as it crosses to the scanner driver host and back.
// The program keeps the state (the source list, the capability cache and what the
// panel changed); the host runs the session on a copy and sends the copy back.

#include "scan/TIETwainParams.h"

#include <QDataStream>

#include <cstring>

namespace scan {

namespace {

constexpr quint32 kStateMagic = 0x54574e31; // "TWN1"

// Changed is written as a qint32 whatever its own type, and readList reads it back the same way,
// so both sides agree on its width.
template <typename T> void writeList(QDataStream& out, const TIEValueList<T>& list) {
    out << list.Items << list.CurrentValue << list.RangeMin << list.RangeMax << list.RangeStep
        << qint32(list.Changed);
}

template <typename T> void readList(QDataStream& in, TIEValueList<T>& list) {
    qint32 changed = 0;
    in >> list.Items >> list.CurrentValue >> list.RangeMin >> list.RangeMax >> list.RangeStep >>
        changed;
    list.Changed = changed;
}

/// Every list, boolean and number of the cache, in one order for both directions.
template <typename Stream, typename Caps> void streamCaps(Stream& stream, Caps& c) {
    // One template drives both writing and reading, so the field order is the same in each
    // direction, and a field added here travels both ways. Each braced list deduces a single
    // pointer type, so all members within one loop must share a type.
    for (auto* list : {&c.XResolution, &c.YResolution, &c.XScaling, &c.YScaling, &c.Contrast,
                       &c.Brightness, &c.Threshold, &c.Rotation}) {
        stream.list(*list);
    }
    for (auto* list : {&c.PixelType, &c.BitDepth, &c.Orientation}) {
        stream.list(*list);
    }
    for (auto* value :
         {&c.Gamma, &c.PhysicalHeight, &c.PhysicalWidth, &c.AcquireFrame[0], &c.AcquireFrame[1],
          &c.AcquireFrame[2], &c.AcquireFrame[3], &c.Highlight, &c.Shadow}) {
        stream.value(*value);
    }
    for (auto* flag :
         {&c.FeederEnabled, &c.ProgressIndicators, &c.BufferedTransfer, &c.UseMemoryHandle,
          &c.FileTransfer, &c.DuplexEnabled, &c.AcquireFrameEnabled, &c.FeederLoaded,
          &c.DuplexSupported, &c.PaperDetectable, &c.UndefinedImageSize, &c.AutoFeed, &c.AutoDeskew,
          &c.AutoBorderDetection, &c.AutoBright, &c.AutoRotate, &c.DeviceOnline}) {
        stream.value(*flag);
    }
    // These two are streamed on their own, outside the braced lists whose members must share a
    // type.
    stream.value(c.AutoDiscardBlankPages);
    stream.value(c.Filter);
}

struct CapsWriter {
    QDataStream& out;
    template <typename T> void list(const TIEValueList<T>& l) { writeList(out, l); }
    template <typename T> void value(const T& v) { out << v; }
};

struct CapsReader {
    QDataStream& in;
    template <typename T> void list(TIEValueList<T>& l) { readList(in, l); }
    template <typename T> void value(T& v) { in >> v; }
};

} // namespace

void TIETwainParams::writeState(QDataStream& out) const {
    // The magic comes first so readState can reject a foreign stream before anything else. The
    // order of every field here must match readState exactly.
    out << kStateMagic << VisibleDialog << ShowSettingsOnly << AppVersionInfo << AppManufacturer
        << AppProductFamily << AppProductName << CompatibilityMode << Language << Country
        << SourceSettings << LastError << LastErrorStr << LogFile << AutoScan << ProgressIndicators
        << AcceptedImages;
    writeList(out, StandardSize);
    out << quint32(m_sources.size());
    for (const twain::TW_IDENTITY& identity : m_sources) {
        // Identities go out as raw struct bytes, so the reading side needs the same TW_IDENTITY
        // layout and byte order.
        out.writeRawData(reinterpret_cast<const char*>(&identity), sizeof identity);
    }
    out << m_sourceListValid << qint32(m_selected) << m_capabilitiesValid;
    CapsWriter writer{out};
    streamCaps(writer, m_caps);
}

bool TIETwainParams::readState(QDataStream& in) {
    quint32 magic = 0;
    in >> magic;
    if (magic != kStateMagic) {
        in.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    // Everything is read into a temporary first, and this object is assigned only after all reads
    // succeeded. A failed or truncated read therefore leaves it unchanged.
    TIETwainParams read;
    in >> read.VisibleDialog >> read.ShowSettingsOnly >> read.AppVersionInfo >>
        read.AppManufacturer >> read.AppProductFamily >> read.AppProductName >>
        read.CompatibilityMode >> read.Language >> read.Country >> read.SourceSettings >>
        read.LastError >> read.LastErrorStr >> read.LogFile >> read.AutoScan >>
        read.ProgressIndicators >> read.AcceptedImages;
    readList(in, read.StandardSize);
    quint32 count = 0;
    in >> count;
    // The count is checked before resize, so a corrupt count cannot force a huge allocation.
    if (count > 4096) {
        in.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    read.m_sources.resize(count);
    for (twain::TW_IDENTITY& identity : read.m_sources) {
        if (in.readRawData(reinterpret_cast<char*>(&identity), sizeof identity) !=
            int(sizeof identity)) {
            return false;
        }
    }
    qint32 selected = 0;
    in >> read.m_sourceListValid >> selected >> read.m_capabilitiesValid;
    read.m_selected = selected;
    CapsReader reader{in};
    streamCaps(reader, read.m_caps);
    // QDataStream records a read past the end in its status, so this one check catches truncation
    // in the scalar, list and cache reads alike.
    if (in.status() != QDataStream::Ok) {
        return false;
    }
    VisibleDialog = read.VisibleDialog;
    ShowSettingsOnly = read.ShowSettingsOnly;
    AppVersionInfo = read.AppVersionInfo;
    AppManufacturer = read.AppManufacturer;
    AppProductFamily = read.AppProductFamily;
    AppProductName = read.AppProductName;
    CompatibilityMode = read.CompatibilityMode;
    Language = read.Language;
    Country = read.Country;
    SourceSettings = read.SourceSettings;
    LastError = read.LastError;
    LastErrorStr = read.LastErrorStr;
    LogFile = read.LogFile;
    AutoScan = read.AutoScan;
    ProgressIndicators = read.ProgressIndicators;
    AcceptedImages = read.AcceptedImages;
    StandardSize = read.StandardSize;
    m_sources = std::move(read.m_sources);
    m_sourceListValid = read.m_sourceListValid;
    m_selected = read.m_selected;
    m_capabilitiesValid = read.m_capabilitiesValid;
    m_caps = read.m_caps;
    return true;
}

} // namespace scan
