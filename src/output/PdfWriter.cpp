#include "output/PdfWriter.h"

#include "common/Error.h"
#include "output/TIEPDFBuilder.h"
#include "output/internal/PdfImageEncoder.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <thread>

namespace output {

namespace {

/// What encoding a page gives back to its record once the page is in the document.
struct EncodedPage {
    EncodedImage image;
    pages::TIOParams params;
};

EncodedPage encodePage(const pages::PageRef& page, pages::TIOParams params) {
    const QImage bitmap = toWriterBitmap(page->image());
    if (bitmap.isNull()) {
        throw common::Error("the page has no image", {});
    }
    EncodedImage image = encodePdfImage(bitmap, params);
    return {std::move(image), std::move(params)};
}

/// Encodes the pages ahead of the builder on a few worker threads, so both cores
/// work while the builder adds pages strictly in order. At most `kAhead` pages are
/// in flight, so memory does not depend on the page count.
class EncodePipeline {
public:
    explicit EncodePipeline(const pages::PageSequence& pages)
        : m_pages(pages),
          m_ahead(std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxAhead)) {}

    ~EncodePipeline() {
        for (auto& f : m_inFlight) {
            if (f.valid()) {
                f.wait();
            }
        }
    }

    EncodedPage take(int index) {
        while (m_next < int(m_pages.size()) && m_next <= index + m_ahead - 1) {
            const pages::PageRef page = m_pages[std::size_t(m_next++)];
            m_inFlight.push_back(std::async(std::launch::async, encodePage, page, page->params()));
        }
        std::future<EncodedPage> f = std::move(m_inFlight.front());
        m_inFlight.pop_front();
        return f.get();
    }

private:
    static constexpr int kMaxAhead = 4;
    const pages::PageSequence& m_pages;
    const int m_ahead;
    int m_next = 0;
    std::deque<std::future<EncodedPage>> m_inFlight;
};

void giveBack(pages::TIOParams& record, const pages::TIOParams& encoded) {
    record.BitsPerSample = encoded.BitsPerSample;
    record.SamplesPerPixel = encoded.SamplesPerPixel;
    record.PDF_Compression = encoded.PDF_Compression;
}

} // namespace

int SaveToStreamPDF(QIODevice& stream, const pages::PageSequence& pages,
                    const PdfProgress& progress) {
    const int n = int(pages.size());
    if (n == 0) {
        return 0;
    }
    std::unique_ptr<TIEPDFBuilder> builder;
    int added = 0;
    {
        EncodePipeline pipeline(pages);
        for (int i = 0; i < n; ++i) {
            EncodedPage encoded;
            try {
                encoded = pipeline.take(i);
            } catch (const common::Error& e) {
                throw common::Error(e.what(), e.path(), i, e.offset(), e.code());
            }
            if (i == 0) {
                builder = std::make_unique<TIEPDFBuilder>();
            }
            pages::TIOParams& record = pages[std::size_t(i)]->params();
            giveBack(record, encoded.params);
            builder->AddPageWithImage(std::move(encoded.image), record);
            ++added;
            if (progress && !progress(int(std::trunc(100.0 / n * i)))) {
                break;
            }
        }
    }
    const pages::TIOParams& first = pages.front()->params();
    builder->SaveToStream(stream, first.PDF_Title, first.PDF_Author, first.PDF_Subject,
                          first.PDF_Keywords, first.PDF_Creator, first.PDF_Producer);
    return added;
}

int SaveToFilePDF(const QString& fileName, const pages::PageSequence& pages,
                  const PdfProgress& progress) {
    if (pages.empty()) {
        return 0;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        throw common::Error("cannot create the file: " + file.errorString().toStdString(),
                            fileName);
    }
    int written = 0;
    try {
        written = SaveToStreamPDF(file, pages, progress);
    } catch (const common::Error& e) {
        file.cancelWriting();
        throw common::Error(e.what(), fileName, e.page(), e.offset(), e.code());
    }
    if (!file.commit()) {
        throw common::Error("cannot write the file: " + file.errorString().toStdString(), fileName);
    }
    return written;
}

} // namespace output
