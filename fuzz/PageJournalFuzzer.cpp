// libFuzzer target for the page journal that recovery reads after a crash: any bytes
// are a journal (pages.journal) whose records name pixel files in its folder. The
// target first fixes each record's CRC, so that mutations reach the record decoders
// instead of stopping at the checksum, then replays the journal and takes every page it
// describes as recovery does, reading its pixels back from the folder's one pixel file
// ("pixels": an 8 x 2 grey page). The input as it is replays too.
//
// A replay must stay inside the file, and a page must come back either with the shape
// its record gives or not at all.

#include "pages/Page.h"
#include "pages/internal/JournalFormat.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qsizetype kHeaderBytes = pages::internal::kJournalHeaderBytes;

quint32 u32At(const QByteArray& bytes, qsizetype pos) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData() + pos);
    return quint32{p[0]} | quint32{p[1]} << 8 | quint32{p[2]} << 16 | quint32{p[3]} << 24;
}

void putU32At(QByteArray& bytes, qsizetype pos, quint32 value) {
    for (int i = 0; i < 4; ++i) {
        bytes[pos + i] = static_cast<char>(value >> (8 * i));
    }
}

/// The journal with the CRC of every whole record recomputed.
QByteArray withValidCrcs(QByteArray bytes) {
    qsizetype pos = kHeaderBytes;
    while (bytes.size() - pos >= 9) {
        const quint32 length = u32At(bytes, pos);
        if (length == 0 || bytes.size() - pos - 8 < qsizetype{length}) {
            break;
        }
        putU32At(bytes, pos + 4 + length,
                 pages::internal::crc32(bytes.constData() + pos + 4, length));
        pos += 8 + length;
    }
    return bytes;
}

/// The folder with its pixel file, made once.
const QString& journalFolder() {
    static QTemporaryDir dir;
    static const bool written = [] {
        char pixels[16];
        for (int i = 0; i < 16; ++i) {
            pixels[i] = static_cast<char>(i * 16);
        }
        char frame[64];
        const size_t size = ZSTD_compress(frame, sizeof frame, pixels, sizeof pixels, 1);
        QFile file(dir.filePath(QStringLiteral("pixels")));
        return !ZSTD_isError(size) && file.open(QIODevice::WriteOnly) &&
               file.write(frame, static_cast<qint64>(size)) == static_cast<qint64>(size);
    }();
    if (!written) {
        std::abort();
    }
    static const QString path = dir.path();
    return path;
}

void replay(const QByteArray& bytes) {
    using pages::internal::JournalState;
    const JournalState state = pages::internal::replayJournal(bytes, journalFolder());
    if (state.replayedBytes > bytes.size() || state.fileBytes != bytes.size() ||
        (state.status != JournalState::Status::Ok && !state.pages.empty())) {
        std::abort();
    }
    for (const pages::internal::JournaledPage& journaled : state.pages) {
        const pages::Page page(journaled.pixels, false, journaled.record.params);
        const QImage image = page.image();
        if (!image.isNull() &&
            (image.size() != journaled.pixels.size || image.format() != journaled.pixels.format)) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "page_journal_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    replay(bytes);
    replay(withValidCrcs(bytes));
    return 0;
}
