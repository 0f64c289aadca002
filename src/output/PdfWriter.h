#pragma once

#include "pages/Page.h"

#include <QString>

#include <functional>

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
/// document information comes from the first page's record.
///
/// Returns the number of pages written; with no pages nothing is written.
/// Throws `common::Error` when a page cannot be encoded, the stream fails or the
/// document would pass 2 GiB (offsets in the cross-reference table are 32-bit).
/// Pages are encoded on worker threads; `progress` is called on the calling thread.
int SaveToStreamPDF(QIODevice& stream, const pages::PageSequence& pages,
                    const PdfProgress& progress = {});

/// Writes the document to `fileName` through a temporary file in the same folder
/// that replaces the destination only once the document is complete, so a failed
/// save leaves an existing file as it was. With no pages nothing is written and
/// the destination is not touched. Returns the number of pages written.
int SaveToFilePDF(const QString& fileName, const pages::PageSequence& pages,
                  const PdfProgress& progress = {});

} // namespace output
