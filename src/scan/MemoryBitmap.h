#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>

namespace scan {

/// A page decoded from the data of a transfer.
struct DecodedPage {
    QImage image; ///< in a page form (see pages/PageImage.h); null when undecodable
    int dpiX = 0; ///< 0 when the data does not say
    int dpiY = 0;
};

/// Decodes one page of the memory-bitmap format (info header, colour table, rows;
/// see wia::BitmapInfoHeader), or of the BMP format with its file header, as its
/// bands arrive: every complete row goes into the page at once, so the work keeps
/// pace with the device and no copy of the whole page is made. 1-bit data becomes the
/// bilevel form with 0 = black whatever its colour table says, 8-bit data with a grey
/// ramp becomes grey, 24- and 32-bit data colour. Data shorter than the header
/// promises gives the rows that are complete; malformed data a null image. A page of
/// unknown height (a hand scanner) is kept up to the page memory limit
/// (pages::kMaxImageBytes).
class MemoryBitmapDecoder {
public:
    explicit MemoryBitmapDecoder(bool withFileHeader);
    ~MemoryBitmapDecoder();
    MemoryBitmapDecoder(const MemoryBitmapDecoder&) = delete;
    MemoryBitmapDecoder& operator=(const MemoryBitmapDecoder&) = delete;

    /// The next band of the page.
    void append(const char* data, std::int64_t length);
    /// Whether any data has arrived since the last finish().
    bool hasData() const;
    /// The page so far; the decoder is then ready for the next page.
    DecodedPage finish();

private:
    struct State;
    void readHeader();
    void takeRows(const char* data, std::int64_t length);
    void putRow(const char* row);
    DecodedPage finishBuffered();

    bool m_withFileHeader;
    State* m_state;
};

/// Decodes a whole page at once (see MemoryBitmapDecoder).
DecodedPage decodeMemoryBitmap(const QByteArray& data, bool withFileHeader);

} // namespace scan
