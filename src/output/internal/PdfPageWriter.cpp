#include "output/internal/PdfPageWriter.h"

#include "common/Error.h"
#include "common/TaskRunner.h"

#include <algorithm>

namespace output {

PdfPageWriter::PdfPageWriter(int ahead)
    : m_ahead(ahead > 0 ? ahead : std::clamp(common::ThreadPool::shared().threadCount(), 1, 4)) {}

PdfPageWriter::~PdfPageWriter() {
    for (InFlight& f : m_inFlight) {
        if (f.encoded.valid()) {
            f.encoded.wait();
        }
    }
}

PdfPageWriter::Encoded PdfPageWriter::encode(const pages::PageRef& page, pages::TIOParams params) {
    const QImage bitmap = toWriterBitmap(page->image());
    if (bitmap.isNull()) {
        throw common::Error("the page has no image");
    }
    EncodedImage image = encodePdfImage(bitmap, params);
    return {std::move(image), std::move(params)};
}

void PdfPageWriter::queue(const pages::PageRef& page) {
    // The worker encodes with a copy of the record; the record itself changes only
    // when the page is really added, on this thread.
    auto encoded = std::make_shared<std::promise<Encoded>>();
    m_inFlight.push_back({page, encoded->get_future()});
    // The task lets go of the page before it reports: a writer given up waits for the
    // reports only, and the program may end right after it, taking the page store with it.
    common::ThreadPool::shared().start(
        [encoded, page = pages::PageRef(page), params = page->params()]() mutable {
            try {
                Encoded result = encode(page, std::move(params));
                page.reset();
                encoded->set_value(std::move(result));
            } catch (...) {
                page.reset();
                encoded->set_exception(std::current_exception());
            }
        });
}

void PdfPageWriter::addOldest() {
    InFlight next = std::move(m_inFlight.front());
    m_inFlight.pop_front();
    Encoded encoded;
    try {
        encoded = next.encoded.get();
    } catch (const common::Error& e) {
        throw common::Error(e.what(), e.path(), m_added, e.offset(), e.code());
    }
    pages::TIOParams& record = next.page->params();
    record.BitsPerSample = encoded.params.BitsPerSample;
    record.SamplesPerPixel = encoded.params.SamplesPerPixel;
    record.PDF_Compression = encoded.params.PDF_Compression;
    if (!m_builder) {
        m_builder = std::make_unique<TIEPDFBuilder>();
        m_first = record;
    }
    m_builder->AddPageWithImage(std::move(encoded.image), record);
    ++m_added;
}

void PdfPageWriter::write(QIODevice& stream, const pages::TIOParams* documentInfo) {
    if (!m_builder) {
        throw std::logic_error("PdfPageWriter::write needs a page");
    }
    const pages::TIOParams& info = documentInfo != nullptr ? *documentInfo : m_first;
    m_builder->SaveToStream(stream, info.PDF_Title, info.PDF_Author, info.PDF_Subject,
                            info.PDF_Keywords, info.PDF_Creator, info.PDF_Producer);
}

} // namespace output
