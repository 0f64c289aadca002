#include "output/PdfWriter.h"

#include "common/Error.h"
#include "output/internal/PdfPageWriter.h"

#include <QSaveFile>

#include <cmath>

namespace output {

namespace {

[[noreturn]] void fileError(const char* what, const QSaveFile& file) {
    throw common::Error(std::string(what) + ": " + file.errorString().toStdString(),
                        file.fileName());
}

} // namespace

int SaveToStreamPDF(QIODevice& stream, const pages::PageSequence& pages,
                    const PdfProgress& progress) {
    const int n = int(pages.size());
    PdfPageWriter writer;
    int next = 0;
    for (int i = 0; i < n; ++i) {
        while (next < n && next - i < writer.ahead()) {
            writer.queue(pages[std::size_t(next++)]);
        }
        writer.addOldest();
        if (progress && !progress(int(std::trunc(100.0 / n * i)))) {
            break;
        }
    }
    if (writer.added() > 0) {
        writer.write(stream);
    }
    return writer.added();
}

int SaveToFilePDF(const QString& fileName, const pages::PageSequence& pages,
                  const PdfProgress& progress) {
    if (pages.empty()) {
        return 0;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        fileError("cannot create the file", file);
    }
    int written = 0;
    try {
        written = SaveToStreamPDF(file, pages, progress);
    } catch (const common::Error& e) {
        file.cancelWriting();
        throw common::Error(e.what(), fileName, e.page(), e.offset(), e.code());
    }
    if (!file.commit()) {
        fileError("cannot write the file", file);
    }
    return written;
}

struct PdfFileWriter::State {
    State(const QString& fileName, int ahead) : file(fileName), pages(ahead) {}
    QSaveFile file;
    PdfPageWriter pages;
    bool committed = false;
};

PdfFileWriter::PdfFileWriter(const QString& fileName, int pagesInFlight)
    : m_state(std::make_unique<State>(fileName, pagesInFlight)) {
    if (!m_state->file.open(QIODevice::WriteOnly)) {
        fileError("cannot create the file", m_state->file);
    }
}

PdfFileWriter::~PdfFileWriter() {
    if (!m_state->committed) {
        m_state->file.cancelWriting();
    }
}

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
        throw common::Error(e.what(), m_state->file.fileName(), e.page(), e.offset(), e.code());
    }
}

int PdfFileWriter::commit() {
    while (m_state->pages.queued() > 0) {
        addOldest();
    }
    if (m_state->pages.added() == 0) {
        return 0;
    }
    try {
        m_state->pages.write(m_state->file);
    } catch (const common::Error& e) {
        throw common::Error(e.what(), m_state->file.fileName(), e.page(), e.offset(), e.code());
    }
    if (!m_state->file.commit()) {
        fileError("cannot write the file", m_state->file);
    }
    m_state->committed = true;
    return m_state->pages.added();
}

} // namespace output
