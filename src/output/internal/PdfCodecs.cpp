/*
 * Wraps the fax, LZW and run-length encoders as functions that return a QByteArray. A
 * ByteArraySink appends the encoders' output to the result. fax and lzw feed the rows one at a
 * time with a state that persists between calls, then make one last call without a row to end the
 * stream.
 */
#include "output/internal/PdfCodecs.h"

#include "output/ByteSink.h"
#include "output/FaxEncoder.h"
#include "output/LzwEncoder.h"
#include "output/RunLengthEncoder.h"

namespace output::codecs {

namespace {

// Adapts the ByteSink interface to a QByteArray; the array must outlive the sink.
class ByteArraySink final : public ByteSink {
public:
    explicit ByteArraySink(QByteArray& target) : m_target(target) {}
    void write(const std::uint8_t* data, std::size_t size) override {
        m_target.append(reinterpret_cast<const char*>(data), qsizetype(size));
    }

private:
    QByteArray& m_target;
};

using RowCoder = void (*)(const std::uint8_t*, int, ByteSink&, FaxEncoderState&);

/// The bitmap stores black as 0, which the fax coders take for white; a reader told
/// BlackIs1 therefore decodes exactly the stored bits.
QByteArray fax(const QImage& mono, RowCoder code) {
    QByteArray out;
    // Reserves a guess of one byte per 64 pixels plus 64; the array still grows if the coded data
    // turns out larger.
    out.reserve(qsizetype(mono.width()) * mono.height() / 64 + 64);
    ByteArraySink sink(out);
    FaxEncoderState state;
    for (int y = 0; y < mono.height(); ++y) {
        code(mono.constScanLine(y), mono.width(), sink, state);
    }
    // A call with no row after the last one lets the coder finish the stream.
    code(nullptr, mono.width(), sink, state);
    return out;
}

} // namespace

QByteArray faxG4(const QImage& mono) {
    return fax(mono, EncodeG4Row);
}

QByteArray faxG3TwoDim(const QImage& mono) {
    return fax(mono, EncodeG3TwoDimRow);
}

QByteArray lzw(const RowSource& rows, int rowCount, int rowBytes) {
    QByteArray out;
    ByteArraySink sink(out);
    LzwEncoderStatePtr state;
    for (int y = 0; y < rowCount; ++y) {
        EncodeLzw(rows(y), std::size_t(rowBytes), sink, state);
    }
    EncodeLzw(nullptr, 0, sink, state);
    return out;
}

QByteArray runLength(const QByteArray& data) {
    // 2n + 1 bytes is more than PDF run-length coding of n bytes can produce, so the encoder
    // writes straight into the buffer; for example, 100 bytes get a 201-byte buffer. truncate then
    // cuts off the unused tail.
    QByteArray out(2 * data.size() + 1, Qt::Uninitialized);
    const std::size_t written =
        EncodeRunLength(reinterpret_cast<const std::uint8_t*>(data.constData()),
                        std::size_t(data.size()), reinterpret_cast<std::uint8_t*>(out.data()));
    out.truncate(qsizetype(written));
    return out;
}

} // namespace output::codecs
