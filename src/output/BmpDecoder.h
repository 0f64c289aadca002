#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

namespace output {

/// Decodes a BMP file that arrives in pieces (the PDF rasterizer library writes its pages
/// through a callback) straight into a page image, without keeping the file's bytes.
///
/// Reads what that library writes and nothing more: a 14-byte file header, a 40-byte
/// BITMAPINFOHEADER, an uncompressed image of 1, 8 or 24 bits per pixel with its colour
/// table, rows top-down (negative height) or bottom-up, padded to 4 bytes. Every header
/// field is checked against the bytes received: sizes and offsets must agree exactly, and
/// the image may not exceed the page loader's limit (1 GiB).
///
/// The image comes out in a page form (PageImage.h): 1 bit with {black, white} as
/// bilevel, a grey colour table as Grayscale8, 24 bits as RGB888; other colour tables as
/// they are normalised. Not thread-safe; one decoder per file.
class BmpDecoder {
public:
    /// Takes the next `size` bytes. Returns false once the data is found wrong (`error()`
    /// says why); nothing more is taken after that.
    bool feed(const char* data, qint64 size);
    /// All bytes have been fed: the image, or a null image with `error()` set when the
    /// data was incomplete or wrong.
    QImage finish();

    /// Resolution from the header's pixels per metre, rounded to dots per inch; 0 when
    /// the header gives none.
    int dpiX() const { return m_dpiX; }
    int dpiY() const { return m_dpiY; }
    const QString& error() const { return m_error; }

private:
    enum class Stage { Header, Palette, Rows, Done, Failed };

    bool fail(const QString& reason);
    bool parseHeader();
    bool startRows();
    void storeRow(const std::uint8_t* row);

    Stage m_stage = Stage::Header;
    QByteArray m_pending; ///< bytes of the header, colour table or row being collected
    qint64 m_received = 0;
    std::uint32_t m_fileSize = 0;
    std::uint32_t m_offset = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_topDown = false;
    int m_bits = 0;
    int m_paletteEntries = 0;
    qint64 m_rowBytes = 0;
    int m_rowsDone = 0;
    bool m_invertBits = false;
    QList<QRgb> m_palette;
    QImage m_image;
    int m_dpiX = 0;
    int m_dpiY = 0;
    QString m_error;
};

} // namespace output
