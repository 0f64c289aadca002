/*
 * Reads and writes an append-only journal of page-list changes. A journal is a header from
 * encodeHeader followed by frames from encodeRecord, each holding a record type and a QDataStream
 * payload built by one of the payload functions. replayJournal checks the header, then walks the
 * frames, checking each length and CRC and handing the payload to Replay, which rebuilds page
 * descriptions by id and the list order. The walk stops at the first frame that is cut short,
 * fails its check or does not fit the list, so the result reflects only the intact prefix, and
 * replayedBytes tells where that prefix ends.
 */
#include "pages/internal/JournalFormat.h"

#include "pages/ImageFileLoader.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

namespace pages::internal {

namespace {

// First eight bytes of every journal; replayJournal refuses a file that does not start with them.
constexpr char kMagic[8] = {'F', 'N', 'X', 'P', 'J', 'R', 'N', 'L'};
/// length (4), type (1) before the payload, crc (4) after it.
constexpr qsizetype kFrameBytes = 9;

// Table for the standard reflected CRC-32, one entry per byte value; crc32 builds it once.
std::array<quint32, 256> makeCrcTable() {
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1; // reflected polynomial 0x04C11DB7
        }
        table[n] = c;
    }
    return table;
}

/// Whether journaled pixels have a shape a page can have: a page form, a size within
/// the page limit, and the rows QImage gives that size (what the page store reads back
/// into). Recovery allocates and looks up by these fields, so a damaged record must not
/// reach it with others.
bool isPageShape(QSize size, qint32 format, qint64 bytesPerLine) {
    int bits = 0;
    switch (format) {
    case QImage::Format_Mono:
        bits = 1;
        break;
    case QImage::Format_Grayscale8:
    case QImage::Format_Indexed8:
        bits = 8;
        break;
    case QImage::Format_RGB888:
        bits = 24;
        break;
    case QImage::Format_RGBA8888:
        bits = 32;
        break;
    default:
        return false;
    }
    if (size.width() <= 0 || size.height() <= 0) {
        return false;
    }
    // Rows are padded to whole 32-bit words: a 1000-pixel Mono row takes (1000 + 31) / 32 * 4 =
    // 128 bytes, an RGB888 row (24000 + 31) / 32 * 4 = 3000.
    const qint64 rowBytes = (qint64{size.width()} * bits + 31) / 32 * 4;
    // Dividing the limit by the height, rather than multiplying row bytes by height, keeps the
    // check free of overflow.
    return rowBytes == bytesPerLine && rowBytes <= kMaxImageBytes / size.height();
}

// Low byte first: 0x01020304 is written as 04 03 02 01, and getU32 reads the same order back.
void putU32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

quint32 getU32(const char* p) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<quint8>(p[i]);
    }
    return v;
}

QDataStream& writer(QDataStream& out) {
    // Every payload is written and read with this version, so both sides use the same encodings.
    out.setVersion(QDataStream::Qt_6_4);
    return out;
}

void writeParams(QDataStream& out, const TIOParams& p) {
    // readParams reads these fields in exactly this order and width; a field added here must be
    // added there at the same place.
    out << qint32(p.BitsPerSample) << qint32(p.SamplesPerPixel) << qint32(p.DpiX) << qint32(p.DpiY)
        << p.GetThumbnail << qint32(p.PDF_Compression) << qint32(p.PDF_PaperWidth)
        << qint32(p.PDF_PaperHeight) << qint32(p.PDF_PageMargin) << quint32(p.PDF_ImageOptions)
        << p.PDF_Title << p.PDF_Author << p.PDF_Subject << p.PDF_Keywords << p.PDF_Creator
        << p.PDF_Producer << qint32(p.JPEG_Quality) << qint32(p.JPEG_ColorSpace)
        << qint32(p.JPEG_DCTMethod) << qint32(p.JPEG_CromaSubsampling) << p.JPEG_OptimalHuffman
        << qint32(p.JPEG_Smooth) << p.JPEG_Progressive << quint32(p.JPEG_MarkerList.size());
    for (const JpegMarker& m : p.JPEG_MarkerList) {
        out << qint32(m.type) << m.data;
    }
    out << p.InputICCProfile << p.InputICCApplied << qint32(p.TIFF_Compression)
        << qint32(p.TIFF_PhotometInterpret) << qint32(p.TIFF_FillOrder) << qint32(p.TIFF_StripCount)
        << qint32(p.TIFF_NewSubfileType) << qint32(p.TIFF_PageNumber) << qint32(p.TIFF_PageCount)
        << qint32(p.TIFF_XPos) << qint32(p.TIFF_YPos) << p.TIFF_ImageDescription
        << p.TIFF_DocumentName << p.TIFF_PageName << qint32(p.TIFF_ImageIndex);
}

/// Reads an enum stored as its ordinal.
template <typename E> void readEnum(QDataStream& in, E& value) {
    // Read as qint32 to match the writer, whatever the enum's underlying type.
    qint32 v = 0;
    in >> v;
    value = static_cast<E>(v);
}

void readInt(QDataStream& in, std::int32_t& value) {
    qint32 v = 0;
    in >> v;
    value = v;
}

bool readParams(QDataStream& in, TIOParams& p) {
    readInt(in, p.BitsPerSample);
    readInt(in, p.SamplesPerPixel);
    readInt(in, p.DpiX);
    readInt(in, p.DpiY);
    in >> p.GetThumbnail;
    readEnum(in, p.PDF_Compression);
    readInt(in, p.PDF_PaperWidth);
    readInt(in, p.PDF_PaperHeight);
    readInt(in, p.PDF_PageMargin);
    quint32 options = 0;
    in >> options >> p.PDF_Title >> p.PDF_Author >> p.PDF_Subject >> p.PDF_Keywords >>
        p.PDF_Creator >> p.PDF_Producer;
    // Written as quint32, so it is read into a matching temporary first.
    p.PDF_ImageOptions = options;
    readInt(in, p.JPEG_Quality);
    readEnum(in, p.JPEG_ColorSpace);
    readEnum(in, p.JPEG_DCTMethod);
    readEnum(in, p.JPEG_CromaSubsampling);
    in >> p.JPEG_OptimalHuffman;
    readInt(in, p.JPEG_Smooth);
    quint32 markers = 0;
    in >> p.JPEG_Progressive >> markers;
    // Checked before the resize below, so a damaged count cannot force a large allocation.
    if (in.status() != QDataStream::Ok || markers > 1024) {
        return false;
    }
    p.JPEG_MarkerList.resize(markers);
    for (JpegMarker& m : p.JPEG_MarkerList) {
        readInt(in, m.type);
        in >> m.data;
    }
    in >> p.InputICCProfile >> p.InputICCApplied;
    readEnum(in, p.TIFF_Compression);
    readEnum(in, p.TIFF_PhotometInterpret);
    readInt(in, p.TIFF_FillOrder);
    readInt(in, p.TIFF_StripCount);
    readInt(in, p.TIFF_NewSubfileType);
    readInt(in, p.TIFF_PageNumber);
    readInt(in, p.TIFF_PageCount);
    readInt(in, p.TIFF_XPos);
    readInt(in, p.TIFF_YPos);
    in >> p.TIFF_ImageDescription >> p.TIFF_DocumentName >> p.TIFF_PageName;
    readInt(in, p.TIFF_ImageIndex);
    return in.status() == QDataStream::Ok;
}

void writeRecord(QDataStream& out, const PageRecord& r) {
    out << r.label << r.sourcePath << r.saved;
    writeParams(out, r.params);
}

bool readRecord(QDataStream& in, PageRecord& r) {
    in >> r.label >> r.sourcePath >> r.saved;
    return readParams(in, r.params);
}

/// Reads a colour table as QDataStream writes a QList<QRgb> (count, entries), but
/// refuses a count no page has before allocating: Qt's own reader reserves whatever
/// count a damaged record claims (gigabytes for a few bytes).
bool readColourTable(QDataStream& in, QList<QRgb>& table) {
    constexpr quint32 kMaxColours = 256;
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > kMaxColours) {
        return false;
    }
    table.resize(count);
    for (QRgb& entry : table) {
        in >> entry;
    }
    return in.status() == QDataStream::Ok;
}

void writeIds(QDataStream& out, const std::vector<quint64>& ids) {
    out << quint32(ids.size());
    for (quint64 id : ids) {
        out << id;
    }
}

bool readIds(QDataStream& in, std::vector<quint64>& ids) {
    quint32 n = 0;
    in >> n;
    // Each id takes 8 bytes, so a count larger than a whole record could hold is refused before
    // allocating.
    if (in.status() != QDataStream::Ok || n > kMaxRecordBytes / 8) {
        return false;
    }
    ids.resize(n);
    for (quint64& id : ids) {
        in >> id;
    }
    return in.status() == QDataStream::Ok;
}

/// The list being replayed.
class Replay {
public:
    explicit Replay(const QString& folder) : m_folder(folder) {}

    /// Applies one record; false when it does not fit (damage).
    bool apply(RecordType type, const QByteArray& payload) {
        // Matches the version the payload functions below write with.
        QDataStream in(payload);
        in.setVersion(QDataStream::Qt_6_4);
        switch (type) {
        case RecordType::Page:
            return page(in);
        case RecordType::Record:
            return record(in);
        case RecordType::Insert:
            return insert(in);
        case RecordType::Remove:
            return remove(in);
        case RecordType::Clear:
            // Page descriptions stay; only the list is emptied, so later Insert records may list
            // the same pages again.
            m_order.clear();
            m_listed.clear();
            return true;
        case RecordType::Order:
            return order(in);
        }
        return false; // a type this version does not know: damage
    }

    std::vector<JournaledPage> pages() const {
        std::vector<JournaledPage> out;
        out.reserve(m_order.size());
        // Every id in m_order was checked against m_pages when it was listed, and descriptions are
        // never dropped, so at finds each one.
        for (quint64 id : m_order) {
            out.push_back(m_pages.at(id));
        }
        return out;
    }

private:
    bool page(QDataStream& in) {
        JournaledPage p;
        QString name;
        qint32 format = 0;
        qint64 bytesPerLine = 0;
        in >> p.id >> name >> p.pixels.size >> format >> bytesPerLine;
        if (!readColourTable(in, p.pixels.colourTable)) {
            return false;
        }
        in >> p.pixels.dotsPerMeterX >> p.pixels.dotsPerMeterY;
        // atEnd rejects trailing bytes, so a payload with leftover data counts as damage.
        if (in.status() != QDataStream::Ok || !readRecord(in, p.record) || !in.atEnd()) {
            return false;
        }
        // Only a plain name inside the journal's folder: a record never points elsewhere.
        if (!name.isEmpty() &&
            (name.contains(u'/') || name.contains(u'\\') || name == u".." || name == u".")) {
            return false;
        }
        if (isPageShape(p.pixels.size, format, bytesPerLine)) {
            p.pixels.path = name.isEmpty() ? QString() : m_folder + u'/' + name;
            p.pixels.format = static_cast<QImage::Format>(format);
            p.pixels.bytesPerLine = bytesPerLine;
        } else {
            // The page keeps its place and record but comes back without pixels, as when
            // its file is gone.
            p.pixels = PixelFile{};
        }
        // A later Page record for the same id replaces the earlier description.
        m_pages[p.id] = std::move(p);
        return true;
    }

    bool record(QDataStream& in) {
        quint64 id = 0;
        PageRecord r;
        in >> id;
        // Only an already described page can be updated.
        if (!readRecord(in, r) || !in.atEnd() || !m_pages.count(id)) {
            return false;
        }
        m_pages[id].record = std::move(r);
        return true;
    }

    bool insert(QDataStream& in) {
        qint32 position = 0;
        std::vector<quint64> ids;
        in >> position;
        if (!readIds(in, ids) || !in.atEnd() || !fresh(ids)) {
            return false;
        }
        // Out-of-range positions clamp: with three pages listed, position 10 appends and -2
        // inserts at the front.
        position = std::clamp<qint32>(position, 0, static_cast<qint32>(m_order.size()));
        m_order.insert(m_order.begin() + position, ids.begin(), ids.end());
        m_listed.insert(ids.begin(), ids.end());
        return true;
    }

    bool remove(QDataStream& in) {
        std::vector<quint64> ids;
        if (!readIds(in, ids) || !in.atEnd()) {
            return false;
        }
        const std::unordered_set<quint64> gone(ids.begin(), ids.end());
        // Ids that are not listed are ignored rather than treated as damage.
        std::erase_if(m_order, [&](quint64 id) { return gone.count(id) > 0; });
        for (quint64 id : ids) {
            m_listed.erase(id);
        }
        return true;
    }

    bool order(QDataStream& in) {
        std::vector<quint64> ids;
        if (!readIds(in, ids) || !in.atEnd()) {
            return false;
        }
        std::unordered_set<quint64> seen;
        for (quint64 id : ids) {
            // Unlike insert, ids may already be listed, since the whole order is replaced; each
            // must be described and appear once.
            if (!m_pages.count(id) || !seen.insert(id).second) {
                return false;
            }
        }
        m_order = std::move(ids);
        m_listed = std::move(seen);
        return true;
    }

    /// Described and not listed yet, each once.
    bool fresh(const std::vector<quint64>& ids) const {
        std::unordered_set<quint64> seen;
        for (quint64 id : ids) {
            if (!m_pages.count(id) || m_listed.count(id) || !seen.insert(id).second) {
                return false;
            }
        }
        return true;
    }

    QString m_folder;
    std::unordered_map<quint64, JournaledPage> m_pages;
    std::vector<quint64> m_order;
    std::unordered_set<quint64> m_listed;
};

} // namespace

quint32 crc32(const char* data, qsizetype size, quint32 crc) {
    static const std::array<quint32, 256> table = makeCrcTable();
    // Pre- and post-inversion as in standard CRC-32; passing an earlier result as crc continues
    // the checksum over further bytes.
    crc = ~crc;
    for (qsizetype i = 0; i < size; ++i) {
        crc = table[(crc ^ static_cast<quint8>(data[i])) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

QByteArray encodeHeader(quint32 version) {
    // Magic, version, then a zero word: 16 bytes in all.
    QByteArray out(kMagic, sizeof kMagic);
    putU32(out, version);
    putU32(out, 0);
    return out;
}

QByteArray encodeRecord(RecordType type, const QByteArray& payload) {
    QByteArray out;
    out.reserve(payload.size() + kFrameBytes);
    // The length counts the type byte and the payload, and the whole frame is 8 + length bytes. An
    // empty Clear payload gives length 1 and a 9-byte frame, the kFrameBytes minimum.
    putU32(out, static_cast<quint32>(payload.size() + 1));
    out.append(static_cast<char>(type));
    out.append(payload);
    // The CRC covers type and payload, starting just after the length field.
    putU32(out, crc32(out.constData() + 4, payload.size() + 1));
    return out;
}

QByteArray pagePayload(const JournaledPage& page) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // Only the file name is stored; replay joins it to the journal's own folder, so pixel files
    // sit beside the journal. An empty path gives an empty name, which replay turns back into an
    // empty path.
    writer(out) << page.id << QFileInfo(page.pixels.path).fileName() << page.pixels.size
                << qint32(page.pixels.format) << qint64(page.pixels.bytesPerLine)
                << page.pixels.colourTable << page.pixels.dotsPerMeterX
                << page.pixels.dotsPerMeterY;
    writeRecord(out, page.record);
    return payload;
}

QByteArray recordPayload(quint64 id, const PageRecord& record) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    writer(out) << id;
    writeRecord(out, record);
    return payload;
}

QByteArray insertPayload(int position, const std::vector<quint64>& ids) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    writer(out) << qint32(position);
    writeIds(out, ids);
    return payload;
}

QByteArray idsPayload(const std::vector<quint64>& ids) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    writeIds(writer(out), ids);
    return payload;
}

// A Clear record carries no data.
QByteArray clearPayload() {
    return {};
}

JournalState replayJournal(const QByteArray& bytes, const QString& folder) {
    JournalState state;
    // Size of the whole file, kept even when the header is refused.
    state.fileBytes = bytes.size();
    if (bytes.size() < kJournalHeaderBytes ||
        !std::equal(kMagic, kMagic + sizeof kMagic, bytes.constData())) {
        state.status = JournalState::Status::NotAJournal;
        return state;
    }
    state.version = getU32(bytes.constData() + 8);
    // A newer journal is not replayed at all; an older or equal version is read with this format.
    if (state.version > kJournalVersion) {
        state.status = JournalState::Status::NewerVersion;
        return state;
    }
    state.status = JournalState::Status::Ok;
    Replay replay(folder);
    qsizetype pos = kJournalHeaderBytes;
    while (bytes.size() - pos >= kFrameBytes) {
        const quint32 length = getU32(bytes.constData() + pos);
        // bytes.size() - pos - 8 is the room left for type and payload once the length and CRC
        // fields are taken.
        if (length == 0 || length > kMaxRecordBytes || bytes.size() - pos - 8 < length) {
            break; // cut short, or a length that was never written whole
        }
        const char* body = bytes.constData() + pos + 4;
        if (crc32(body, length) != getU32(body + length)) {
            break;
        }
        const auto type = static_cast<RecordType>(static_cast<quint8>(body[0]));
        // fromRawData shares the journal bytes without copying; they stay alive for the whole
        // replay.
        if (!replay.apply(type, QByteArray::fromRawData(body + 1, length - 1))) {
            break;
        }
        // A Clear frame, for example, advances pos by 9.
        pos += 8 + length;
        ++state.records;
    }
    // Offset just past the last applied frame; it equals fileBytes only when every frame replayed
    // and no bytes trail them.
    state.replayedBytes = pos;
    state.pages = replay.pages();
    return state;
}

JournalState readJournal(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened gives a default state with no replay.
        return {};
    }
    // The journal's folder is passed so stored page names resolve beside it.
    JournalState state = replayJournal(file.readAll(), QFileInfo(path).absolutePath());
    // Taken from the same path once the replay is done.
    state.lastChange = QFileInfo(path).lastModified();
    return state;
}

} // namespace pages::internal
