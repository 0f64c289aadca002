/*
 * Keeps encoded image data in one temporary file that is opened on the first append. Each append
 * writes its block at the recorded end and returns that block's offset and length. copyTo later
 * streams such a segment into a PdfOutput in chunks of at most 1 MiB. Any file failure throws
 * common::Error carrying the file's error text and name.
 */
#include "output/internal/PdfCache.h"

#include "common/ClientRoutines.h"
#include "common/Error.h"
#include "output/PdfOutput.h"

#include <QDir>

#include <vector>

namespace output {

namespace {

constexpr qint64 kCopyChunk = 1024 * 1024;

// Falls back to the system temporary folder when the instance has no cache folder; QTemporaryFile
// replaces the XXXXXX with characters that make the name unique.
QString cacheTemplate() {
    QString folder = common::InstanceCacheFolder();
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return folder + QStringLiteral("/pdfdata-XXXXXX.tmp");
}

[[noreturn]] void fail(const QTemporaryFile& file, const char* what) {
    throw common::Error(std::string(what) + ": " + file.errorString().toStdString(),
                        file.fileName());
}

} // namespace

PdfCache::PdfCache() = default;

PdfCache::~PdfCache() = default;

void PdfCache::open() {
    m_file.setFileTemplate(cacheTemplate());
    if (!m_file.open()) {
        fail(m_file, "cannot create a temporary file for the PDF image data");
    }
}

PdfCache::Segment PdfCache::append(const QByteArray& data) {
    if (!m_file.isOpen()) {
        open();
    }
    // Seeks to m_end first because copyTo moves the file position; a short write counts as a
    // failure.
    if (!m_file.seek(m_end) || m_file.write(data) != data.size()) {
        fail(m_file, "cannot write the PDF image data to the temporary file");
    }
    // The segment starts at the old end and m_end then advances: appends of 100 and 50 bytes give
    // segments (0, 100) and (100, 50).
    const Segment segment{m_end, data.size()};
    m_end += data.size();
    return segment;
}

void PdfCache::copyTo(const Segment& segment, PdfOutput& out) {
    // An empty segment returns before any file access, so it also works when nothing was ever
    // appended.
    if (segment.length == 0) {
        return;
    }
    // Flushes buffered writes before seeking back into the data they belong to.
    if (!m_file.flush() || !m_file.seek(segment.offset)) {
        fail(m_file, "cannot read the PDF image data back");
    }
    // The buffer is the segment length capped at 1 MiB: a 300-byte segment is read once into 300
    // bytes, while a 3 MiB segment takes three 1 MiB reads.
    std::vector<char> chunk(std::size_t(std::min<std::int64_t>(segment.length, kCopyChunk)));
    std::int64_t left = segment.length;
    while (left > 0) {
        const qint64 want = std::min<qint64>(left, qint64(chunk.size()));
        if (m_file.read(chunk.data(), want) != want) {
            fail(m_file, "cannot read the PDF image data back");
        }
        out.write(chunk.data(), std::size_t(want));
        left -= want;
    }
}

} // namespace output
