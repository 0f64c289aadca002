#pragma once

// The page journal's file (pages.journal in an instance folder).
//
//   file   = header record*
//   header = "FNXPJRNL" (8 bytes), version (u32 LE), reserved (u32 LE, 0)
//   record = length (u32 LE, of type + payload) type (u8) payload crc (u32 LE)
//
// `crc` is the CRC-32 (IEEE 802.3, as zlib's) of type and payload. A record counts only
// when it is whole and its CRC matches: a file cut anywhere in its last record (a crash
// while it was written) reads as the records before it. Payloads are QDataStream data
// (stream version Qt 6.4, big-endian as QDataStream writes).
//
// Records, replayed in order on a table of described pages and the list's order:
//   Page    id, pixel file name (in the journal's folder) and shape, page record:
//           describes page `id` or replaces its description (a rotation, an edit)
//   Record  id, page record: new label, parameters or saved mark of a described page
//   Insert  position, ids: described pages enter the list before `position`
//   Remove  ids: the pages leave the list (their descriptions stay)
//   Clear   the list is emptied
//   Order   ids: the list's new order (a move, an undo)
// A record that does not fit the state before it (an unknown id, an id listed twice)
// ends the replay as a cut would.
// A Page record whose pixels have a shape no page has (not a page form, beyond the page
// limit, rows of another width) describes the page without pixels, as if its file were
// gone.

#include "pages/PageMemory.h"
#include "pages/TIOParams.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

namespace pages::internal {

/// The journal version this program writes and reads; a newer file is refused.
constexpr quint32 kJournalVersion = 1;
constexpr int kJournalHeaderBytes = 16;
/// Larger records are taken for damage (a page record is a few hundred bytes; an
/// Order record of 100,000 pages under 1 MiB).
constexpr quint32 kMaxRecordBytes = 64u << 20;

enum class RecordType : quint8 {
    Page = 1,
    Record = 2,
    Insert = 3,
    Remove = 4,
    Clear = 5,
    Order = 6
};

/// What the journal keeps of a page besides its pixels.
struct PageRecord {
    QString label;
    QString sourcePath;
    TIOParams params;
    bool saved = false;
};

/// A page as described by the journal.
struct JournaledPage {
    quint64 id = 0;
    /// The pixels; `path` is the file name inside the journal's folder when encoded and
    /// the full path when read.
    PixelFile pixels;
    PageRecord record;
};

/// CRC-32 (IEEE) of `data`, continuing from `crc`.
quint32 crc32(const char* data, qsizetype size, quint32 crc = 0);

QByteArray encodeHeader(quint32 version = kJournalVersion);
/// One framed record.
QByteArray encodeRecord(RecordType type, const QByteArray& payload);

QByteArray pagePayload(const JournaledPage& page);
QByteArray recordPayload(quint64 id, const PageRecord& record);
QByteArray insertPayload(int position, const std::vector<quint64>& ids);
QByteArray idsPayload(const std::vector<quint64>& ids); ///< Remove and Order
QByteArray clearPayload();

/// A journal read back.
struct JournalState {
    enum class Status {
        Ok,           ///< the records up to the first damaged one (if any) replayed
        Missing,      ///< no journal file
        NotAJournal,  ///< the header is not ours (or cut short)
        NewerVersion, ///< written by a newer program; not read
    };
    Status status = Status::Missing;
    quint32 version = 0;
    /// The list as of the last whole record: its pages in order, pixel paths full.
    std::vector<JournaledPage> pages;
    int records = 0;          ///< whole records replayed
    qint64 replayedBytes = 0; ///< header and whole records
    qint64 fileBytes = 0;
    QDateTime lastChange; ///< when the file was last written
};

/// Reads and replays the journal in `bytes`; pixel file names are resolved against
/// `folder`.
JournalState replayJournal(const QByteArray& bytes, const QString& folder);
/// Reads the journal file at `path`.
JournalState readJournal(const QString& path);

} // namespace pages::internal
