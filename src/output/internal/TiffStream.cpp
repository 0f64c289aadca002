/*
 * Buffers the bytes of one TIFF image and hands them to a seekable device in large chunks, while
 * m_position tracks the device position of the next byte, so offsets can be handed out before the
 * bytes reach the device. write checks the 32-bit offset limit first, then flushes the buffer if
 * the new bytes would not fit, and sends big blocks straight to the device after that flush, so
 * the device receives bytes in call order. patch flushes, seeks back to an earlier offset, writes,
 * and seeks to m_position again. writeU16 and writeU32 store values least significant byte first.
 */
#include "output/internal/TiffStream.h"

#include "common/Error.h"

#include <cstring>

namespace output::tiff {

namespace {

// Capacity of the buffer; a single write at least this large bypasses it.
constexpr std::size_t kBufferSize = 256 * 1024;

[[noreturn]] void deviceFailed(const QIODevice& device, const char* what) {
    throw common::Error(std::string(what) + ": " + device.errorString().toStdString());
}

} // namespace

TiffStream::TiffStream(QIODevice& device, std::int64_t base)
    : m_device(device), m_base(base), m_position(device.pos()) {
    m_buffer.reserve(kBufferSize);
}

TiffStream::~TiffStream() = default;

void TiffStream::write(const std::uint8_t* data, std::size_t size) {
    // The check comes before any byte moves, so a refused write leaves the device and m_position
    // untouched. Example: with 10 bytes past the header, a write of 0xFFFFFFF5 bytes ends exactly
    // at kMaxOffset and passes, and one byte more throws.
    if (m_position - m_base + static_cast<std::int64_t>(size) > kMaxOffset) {
        throw common::Error("the TIFF file would pass 4 GiB, the limit of its offsets");
    }
    // Flushing first keeps earlier buffered bytes ahead of a large block that goes straight to the
    // device.
    if (m_buffer.size() + size > kBufferSize) {
        flush();
    }
    // When this holds, the flush above has always emptied the buffer, so the direct write lands
    // right after everything written so far.
    if (size >= kBufferSize) {
        if (m_device.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
            static_cast<qint64>(size)) {
            deviceFailed(m_device, "cannot write the TIFF file");
        }
    } else {
        m_buffer.insert(m_buffer.end(), data, data + size);
    }
    // Advanced for buffered bytes too, so offset() counts bytes not yet on the device.
    m_position += static_cast<std::int64_t>(size);
}

void TiffStream::writeU16(std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                   static_cast<std::uint8_t>(value >> 8)};
    write(bytes, 2);
}

void TiffStream::writeU32(std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    write(bytes, 4);
}

// TIFF IFDs and values are meant to start on word boundaries, so callers pad before writing one.
void TiffStream::padToEven() {
    if ((offset() & 1) != 0) {
        const std::uint8_t zero = 0;
        write(&zero, 1);
    }
}

void TiffStream::patch(std::uint32_t offset, const std::uint8_t* data, std::size_t size) {
    // Without this flush the buffered bytes would later be written at the patched place instead of
    // at m_position.
    flush();
    const auto count = static_cast<qint64>(size);
    // The offset is counted from the header, hence m_base is added; after the flush m_position is
    // the device's end of written data, where writing resumes.
    if (!m_device.seek(m_base + offset) ||
        m_device.write(reinterpret_cast<const char*>(data), count) != count ||
        !m_device.seek(m_position)) {
        deviceFailed(m_device, "cannot write the TIFF file");
    }
}

void TiffStream::patchU32(std::uint32_t offset, std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    patch(offset, bytes, 4);
}

void TiffStream::flush() {
    if (m_buffer.empty()) {
        return;
    }
    const auto size = static_cast<qint64>(m_buffer.size());
    if (m_device.write(reinterpret_cast<const char*>(m_buffer.data()), size) != size) {
        deviceFailed(m_device, "cannot write the TIFF file");
    }
    m_buffer.clear();
}

} // namespace output::tiff
