#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdint>

namespace output {

class PdfOutput;

/// Where encoded image data waits until the document is written: one temporary
/// file with an unpredictable name in this instance's private cache folder
/// (owner-only access), deleted when the cache is destroyed. Streams keep only the
/// offset and length of their data, so memory does not grow with the page count
/// and a long document does not hold one open file per image.
class PdfCache {
public:
    struct Segment {
        std::int64_t offset = 0;
        std::int64_t length = 0;
    };

    PdfCache();
    ~PdfCache();
    PdfCache(const PdfCache&) = delete;
    PdfCache& operator=(const PdfCache&) = delete;

    /// Appends `data`; throws `common::Error` when the file cannot be made or written.
    Segment append(const QByteArray& data);
    /// Copies a segment into `out`.
    void copyTo(const Segment& segment, PdfOutput& out);

private:
    void open();

    QTemporaryFile m_file;
    std::int64_t m_end = 0;
};

} // namespace output
