#pragma once

#include "NsocrApi.h"

#include <memory>
#include <string>

struct Pix;

namespace nsocr {

/// Owns a Leptonica image.
struct PixDeleter {
    void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

/// An image file opened for recognition: a multi-page TIFF, or any single-page image
/// Leptonica reads. Opening checks the format and counts the pages; the pixels are
/// read page by page through a PageReader, so only the pages being recognised are
/// in memory.
class PageSource {
public:
    /// Opens `path` (UTF-8). Returns kOk, kErrFileOpen or kErrImageFormat.
    static Code open(const std::string& path, std::shared_ptr<const PageSource>& source);

    const std::string& path() const { return m_path; }
    int pageCount() const { return m_pageCount; }
    bool isTiff() const { return m_tiff; }

private:
    PageSource(std::string path, int pageCount, bool tiff)
        : m_path(std::move(path)), m_pageCount(pageCount), m_tiff(tiff) {}

    std::string m_path;
    int m_pageCount;
    bool m_tiff;
};

/// Reads the pages of a source in increasing order. Not thread-safe: one caller at
/// a time. Every page comes out ready for the recognizer: a colour map is removed,
/// 16-bit samples become 8-bit, a page without resolution gets kDefaultDpi, and a page
/// above kMaxRecognitionPixels is replaced by a reduced copy whose resolution is
/// reduced alike (same page size).
class PageReader {
public:
    explicit PageReader(std::shared_ptr<const PageSource> source);

    /// The page at zero-based `index`, which must be greater than the last one read.
    /// Null when the page cannot be decoded.
    PixPtr read(int index);

private:
    PixPtr readNext();

    std::shared_ptr<const PageSource> m_source;
    std::size_t m_offset = 0; ///< offset of the next page's directory; 0 before the first
    int m_next = 0;           ///< index of the page at m_offset
};

} // namespace nsocr
