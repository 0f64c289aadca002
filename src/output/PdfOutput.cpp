/*
 * Buffers the bytes of a PDF document in blocks of up to 256 KiB before handing them to a
 * QIODevice. It also counts the document offset of every byte, so callers can record where each
 * object starts.
 */
#include "output/PdfOutput.h"

#include "common/Error.h"

#include <QIODevice>

namespace output {

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

} // namespace

PdfOutput::PdfOutput(QIODevice& device)
    : m_device(device), m_position(device.isSequential() ? 0 : device.pos()) {
    m_buffer.reserve(kBufferSize);
}

PdfOutput::~PdfOutput() = default;

void PdfOutput::write(const char* data, std::size_t size) {
    // The check runs before anything changes, so a refused write leaves the position and the
    // buffer as they were.
    if (m_position + std::int64_t(size) > kMaxDocumentOffset) {
        throw common::Error("the PDF document would exceed 2 GiB", {}, -1, m_position);
    }
    m_position += std::int64_t(size);
    // With 200 KiB buffered, a 100 KiB write flushes the 200 KiB and then buffers the 100 KiB. A
    // write of 256 KiB or more goes straight to the device after the flush.
    if (m_buffer.size() + size > kBufferSize) {
        flush();
        if (size >= kBufferSize) {
            if (m_device.write(data, qint64(size)) != qint64(size)) {
                throw common::Error("cannot write the PDF document: " +
                                    m_device.errorString().toStdString());
            }
            return;
        }
    }
    m_buffer.append(data, size);
}

void PdfOutput::flush() {
    if (m_buffer.empty()) {
        return;
    }
    const qint64 size = qint64(m_buffer.size());
    if (m_device.write(m_buffer.data(), size) != size) {
        throw common::Error("cannot write the PDF document: " +
                            m_device.errorString().toStdString());
    }
    m_buffer.clear();
}

} // namespace output
