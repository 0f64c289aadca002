#pragma once

#include "pages/Page.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace common {
class ReplacingFile;
}

namespace output {

/// Called after each page with the share done so far (0..99); returning false asks
/// the writer to stop before the next page. The pages written until then form a
/// complete file, every directory linked.
using TiffProgress = std::function<bool(int percent)>;

struct TiffSaveResult {
    int pagesWritten = 0;
    bool aborted = false; ///< stopped by the progress callback, or the file could not be extended
};

// Multi-page TIFF files: little-endian classic TIFF 6.0, one image file directory per
// page. The output of a page follows from its form and its record: 1-bit pages with
// TIFF_Compression ioTIFF_G4FAX are written with CCITT Group 4 (white is zero, rows
// inverted on the fly), 8-bit grey with LZW and black is zero, palette pages as grey
// when all their colours are grey and otherwise with a 256-entry colour map, colour
// pages as RGB with LZW and horizontal differencing; rows go in strips of about
// 512 KiB, each strip an independent code stream. The writer stores the photometric,
// BitsPerSample and SamplesPerPixel it chose in the page's record.
//
// Errors (a failing device, a page that is not in a page form, a file that would
// pass 4 GiB, a damaged directory chain when appending) throw `common::Error`.

/// Writes `bitmap` as one image at the device's current position. With `append` false
/// it writes a complete one-image TIFF there. With `append` true the device must hold
/// a TIFF from that position on; the image goes to the end of the device and is linked
/// in at position `params.TIFF_ImageIndex` of the directory chain (at the end when the
/// chain is shorter). Returns the number of images now in the file, or 0 when the
/// existing file is not a little-endian classic TIFF (nothing is written then). The
/// device must be open for reading and writing when appending.
int WriteTiffImage(QIODevice& stream, bool append, const QImage& bitmap, pages::TIOParams& params);

/// Writes `pages` in order as one TIFF from the device's current position: page i gets
/// TIFF_ImageIndex i. With no pages nothing is written.
TiffSaveResult SaveToStreamTIFF(QIODevice& stream, const pages::PageSequence& pages,
                                const TiffProgress& progress = {});

/// Writes `pages` to `fileName` through a temporary file in the same folder, which
/// replaces the destination once the pages are written (also when the progress
/// callback stopped early). After an error the destination is as it was. With no
/// pages nothing is written and the destination is not touched.
TiffSaveResult SaveToFileTIFF(const QString& fileName, const pages::PageSequence& pages,
                              const TiffProgress& progress = {});

/// Writes a TIFF file page by page, for callers that produce pages one at a time and
/// must not hold them all. The file appears at `fileName` only on `commit`; destroying
/// the writer before that leaves an existing destination untouched.
class TiffFileWriter {
public:
    /// Creates the temporary file beside `fileName`; throws `common::Error`.
    explicit TiffFileWriter(const QString& fileName);
    ~TiffFileWriter();
    TiffFileWriter(const TiffFileWriter&) = delete;
    TiffFileWriter& operator=(const TiffFileWriter&) = delete;

    /// Appends one page (its record gets TIFF_ImageIndex and the output choices).
    void addPage(const QImage& image, pages::TIOParams& params);
    int pageCount() const { return m_pages; }
    /// Replaces the destination with the file written so far.
    void commit();

private:
    std::unique_ptr<common::ReplacingFile> m_file;
    int m_pages = 0;
};

} // namespace output
