#pragma once

#include "pages/Page.h"

#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace output {

/// Called after each page with the share done so far (0..99); returning false asks
/// the writer to stop: the pages added until then are written as a complete,
/// valid document.
using PdfProgress = std::function<bool(int percent)>;

/// Writes `pages` as one PDF document into `stream`, starting at its current
/// position. Every page becomes one PDF page showing its image, sized and encoded
/// from its parameter record (the writer sets `BitsPerSample`/`SamplesPerPixel`
/// and stores the Group 3 substitution for 1-bit pages asked for JPEG). The
/// document information comes from `documentInfo`, the record of page 0 of the page
/// list, which need not be written itself (a save of the selected pages); without it
/// from the first page's record.
///
/// Returns the number of pages written; with no pages nothing is written.
/// Throws `common::Error` when a page cannot be encoded, the stream fails or the
/// document would pass 2 GiB (offsets in the cross-reference table are 32-bit).
/// Pages are encoded on worker threads; `progress` is called on the calling thread.
int SaveToStreamPDF(QIODevice& stream, const pages::PageSequence& pages,
                    const PdfProgress& progress = {},
                    const pages::TIOParams* documentInfo = nullptr);

/// Writes the document to `fileName` through a temporary file in the same folder
/// that replaces the destination only once the document is complete, so a failed
/// save leaves an existing file as it was. With no pages nothing is written and
/// the destination is not touched. Returns the number of pages written.
int SaveToFilePDF(const QString& fileName, const pages::PageSequence& pages,
                  const PdfProgress& progress = {}, const pages::TIOParams* documentInfo = nullptr);

/// Writes a document page by page, for callers that read their pages one after
/// another (the command-line front): only the pages being encoded are in memory.
/// Pages are encoded on worker threads while later ones are read, and go into the
/// document in the order given. The destination is replaced by the complete
/// document only in `commit`; a writer destroyed without it leaves the destination
/// as it was. The document information comes from the first page's record.
class PdfFileWriter {
public:
    /// Throws `common::Error` when the destination folder cannot take the file.
    /// `pagesInFlight` pages may be encoding at once (0: one per thread of
    /// the shared pool, at most four); each holds its
    /// page and, for JPEG, a coefficient buffer the size of its pixels.
    explicit PdfFileWriter(const QString& fileName, int pagesInFlight = 0);
    ~PdfFileWriter();
    PdfFileWriter(const PdfFileWriter&) = delete;
    PdfFileWriter& operator=(const PdfFileWriter&) = delete;

    /// Queues a page; waits first while as many pages as may be in flight are still
    /// encoding. The record must be complete (Save as PDF parameters set) and stay
    /// untouched until `commit`.
    /// Throws `common::Error` when an earlier page cannot be encoded.
    void addPage(const pages::PageRef& page);
    int pageCount() const;
    /// Completes the document and puts it in place; returns the number of pages.
    /// With no pages nothing is written and the destination is not touched.
    int commit();

private:
    struct State;
    void addOldest();
    std::unique_ptr<State> m_state;
};

} // namespace output
