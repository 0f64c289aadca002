/*
 * Writes page lists as PDF documents through PdfPageWriter, which encodes queued pages on worker
 * threads and adds them to the document oldest first. SaveToStreamPDF and SaveToFilePDF take a
 * whole list at once. PdfFileWriter takes one page per call and writes the document only in
 * commit. Errors thrown while writing to a destination file are rethrown with its name and, where
 * they carry no code, its system error.
 */
#include "output/PdfWriter.h"

#include "common/Error.h"
#include "output/internal/PdfPageWriter.h"

#include "common/ReplacingFile.h"

#include <cmath>

namespace output {

namespace {

/// `error` with the destination as path and, when it has none, the system's error number
/// of the write that failed.
common::Error atDestination(const common::Error& error, const QString& fileName,
                            const common::ReplacingFile& file) {
    // The message, page and offset are kept; only the path and possibly the code change.
    return common::Error(error.what(), fileName, error.page(), error.offset(),
                         error.code() != 0 ? error.code() : file.systemError());
}

} // namespace

int SaveToStreamPDF(QIODevice& stream, const pages::PageSequence& pages,
                    const PdfProgress& progress, const pages::TIOParams* documentInfo) {
    const int n = int(pages.size());
    PdfPageWriter writer;
    int next = 0;
    for (int i = 0; i < n; ++i) {
        // Keeps the queue filled up to ahead() pages past page i, so later pages encode while page
        // i is added.
        while (next < n && next - i < writer.ahead()) {
            writer.queue(pages[std::size_t(next++)]);
        }
        writer.addOldest();
        // The value is the share of pages added before this one: with 3 pages the calls get 0, 33
        // and 66.
        if (progress && !progress(int(std::trunc(100.0 / n * i)))) {
            break;
        }
    }
    // An empty list, or a stop before any page was added, writes nothing.
    if (writer.added() > 0) {
        writer.write(stream, documentInfo);
    }
    return writer.added();
}

int SaveToFilePDF(const QString& fileName, const pages::PageSequence& pages,
                  const PdfProgress& progress, const pages::TIOParams* documentInfo) {
    // Returning before the ReplacingFile is made leaves the destination untouched.
    if (pages.empty()) {
        return 0;
    }
    common::ReplacingFile file(fileName);
    int written = 0;
    try {
        written = SaveToStreamPDF(file.device(), pages, progress, documentInfo);
    } catch (const common::Error& e) {
        throw atDestination(e, fileName, file);
    }
    // This is reached only when the whole document was written without an error.
    file.commit();
    return written;
}

struct PdfFileWriter::State {
    State(const QString& fileName, int ahead) : name(fileName), file(fileName), pages(ahead) {}
    QString name;
    common::ReplacingFile file;
    PdfPageWriter pages;
};

PdfFileWriter::PdfFileWriter(const QString& fileName, int pagesInFlight)
    : m_state(std::make_unique<State>(fileName, pagesInFlight)) {}

PdfFileWriter::~PdfFileWriter() = default;

void PdfFileWriter::addPage(const pages::PageRef& page) {
    // Waiting first keeps at most `ahead` pages encoding, and the new one encodes
    // while the caller gets its next page.
    while (m_state->pages.queued() >= m_state->pages.ahead()) {
        addOldest();
    }
    m_state->pages.queue(page);
}

int PdfFileWriter::pageCount() const {
    return m_state->pages.added() + m_state->pages.queued();
}

void PdfFileWriter::addOldest() {
    try {
        m_state->pages.addOldest();
    } catch (const common::Error& e) {
        throw atDestination(e, m_state->name, m_state->file);
    }
}

int PdfFileWriter::commit() {
    while (m_state->pages.queued() > 0) {
        addOldest();
    }
    // Nothing is put in place here, so the destination stays as it was.
    if (m_state->pages.added() == 0) {
        return 0;
    }
    try {
        m_state->pages.write(m_state->file.device());
    } catch (const common::Error& e) {
        throw atDestination(e, m_state->name, m_state->file);
    }
    m_state->file.commit();
    return m_state->pages.added();
}

} // namespace output
