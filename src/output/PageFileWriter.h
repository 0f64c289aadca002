#pragma once

#include "output/PdfSaveSettings.h"
#include "pages/Page.h"

#include <QString>

#include <memory>
#include <optional>

namespace output {

/// A multi-page file written page by page, whatever its format: pages go in one at a
/// time (only the pages being encoded are in memory), and the file replaces the
/// destination only on `commit`; a writer destroyed before that leaves an existing
/// destination as it was. Used on one thread.
class PageFileWriter {
public:
    virtual ~PageFileWriter() = default;

    /// Gives the page the record its format needs (`applyPdfPageParams` or
    /// `applyTiffPageParams`) and adds it. Throws `common::Error` when a page cannot be
    /// encoded or written.
    virtual void addPage(const pages::PageRef& page) = 0;
    virtual int pageCount() const = 0;
    /// Completes the file and puts it in place; returns the number of pages. Throws
    /// `common::Error`.
    virtual int commit() = 0;
};

enum class PageFileFormat { Pdf, Tiff };

/// The format a file name asks for by its suffix: ".pdf" for PDF, ".tif" or ".tiff"
/// for TIFF, in any letter case; none for anything else.
std::optional<PageFileFormat> pageFileFormatOf(const QString& path);

/// A writer of `format` for `path`: the PDF writer, whose pages get `settings`
/// (quality, fallback resolution, document texts), or the multi-page TIFF writer
/// (Group 4 for 1-bit pages, LZW for the others). Throws `common::Error` when the
/// destination folder cannot take the file.
std::unique_ptr<PageFileWriter> openPageFileWriter(const QString& path, PageFileFormat format,
                                                   const PdfSaveSettings& settings = {});

} // namespace output
