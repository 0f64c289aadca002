#pragma once

#include "output/TIEPDFBuilder.h"
#include "output/internal/PdfImageEncoder.h"
#include "pages/Page.h"

#include <deque>
#include <future>
#include <memory>

class QIODevice;

namespace output {

/// Pages go into one document in order while their images are encoded ahead on the
/// shared thread pool (one page per core, at most four), so both cores work and memory
/// holds only the pages in flight, never the whole document.
///
/// `queue` starts encoding a page; `addOldest` waits for the oldest queued page and
/// adds it to the document, giving its record the values the writer sets
/// (`BitsPerSample`, `SamplesPerPixel`, the Group 3 substitution). Used by one thread.
class PdfPageWriter {
public:
    /// `ahead` pages may be encoding at once; 0: one per thread of the shared pool, at
    /// most four.
    explicit PdfPageWriter(int ahead = 0);
    ~PdfPageWriter();
    PdfPageWriter(const PdfPageWriter&) = delete;
    PdfPageWriter& operator=(const PdfPageWriter&) = delete;

    /// How many pages may be encoding at once.
    int ahead() const { return m_ahead; }
    int queued() const { return int(m_inFlight.size()); }
    int added() const { return m_added; }

    void queue(const pages::PageRef& page);
    /// Throws `common::Error` (with the page's index in the document) when the page
    /// cannot be encoded.
    void addOldest();
    /// Completes the document with the document texts of `info`, or of the first page's
    /// record when null, and writes it.
    void write(QIODevice& stream, const pages::TIOParams* info = nullptr);

private:
    struct Encoded {
        EncodedImage image;
        pages::TIOParams params;
    };
    struct InFlight {
        pages::PageRef page;
        std::future<Encoded> encoded;
    };
    static Encoded encode(const pages::PageRef& page, pages::TIOParams params);

    const int m_ahead;
    std::deque<InFlight> m_inFlight;
    std::unique_ptr<TIEPDFBuilder> m_builder;
    /// The first page's record (its document texts); not the page, whose pixels need
    /// not stay in memory for the whole document.
    pages::TIOParams m_first;
    int m_added = 0;
};

} // namespace output
