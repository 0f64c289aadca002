#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>
#include <string_view>

class QIODevice;

namespace output {

/// The byte sink the PDF objects serialise into: a buffered writer over a
/// `QIODevice` that knows the document offset of the next byte (the device's
/// position when the writer was made plus everything written since).
///
/// Offsets in our cross-reference tables are 32-bit, so a write that would take
/// the document past `kMaxDocumentOffset` throws `common::Error` before it happens;
/// a failing device throws as well. Not thread-safe.
class PdfOutput {
public:
    static constexpr std::int64_t kMaxDocumentOffset = 0x7FFFFFFF;

    explicit PdfOutput(QIODevice& device);
    ~PdfOutput();
    PdfOutput(const PdfOutput&) = delete;
    PdfOutput& operator=(const PdfOutput&) = delete;

    void write(const char* data, std::size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    void write(const char* text) { write(std::string_view(text)); }
    void write(const std::string& text) { write(text.data(), text.size()); }
    void write(const QByteArray& bytes) { write(bytes.constData(), std::size_t(bytes.size())); }
    void writeByte(char byte) { write(&byte, 1); }

    /// Offset of the next byte in the file.
    std::int64_t position() const { return m_position; }

    /// Hands the buffered bytes to the device.
    void flush();

private:
    QIODevice& m_device;
    std::string m_buffer;
    std::int64_t m_position;
};

} // namespace output
