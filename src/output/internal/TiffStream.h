#pragma once

#include "output/ByteSink.h"

#include <QIODevice>

#include <cstdint>
#include <vector>

namespace output::tiff {

/// Buffered writing of one TIFF image over a seekable device. Offsets are counted from
/// `base`, the position of the file's header, as TIFF offsets are. Classic TIFF offsets
/// are 32-bit: a write that would take the file past 4 GiB throws `common::Error`
/// before it happens, as does a failing device. Not thread-safe.
class TiffStream final : public ByteSink {
public:
    static constexpr std::int64_t kMaxOffset = 0xFFFFFFFFLL;

    /// Starts writing at the device's current position.
    TiffStream(QIODevice& device, std::int64_t base);
    ~TiffStream() override;
    TiffStream(const TiffStream&) = delete;
    TiffStream& operator=(const TiffStream&) = delete;

    void write(const std::uint8_t* data, std::size_t size) override;
    void writeU16(std::uint16_t value);
    void writeU32(std::uint32_t value);
    /// Writes one zero byte when the next offset is odd.
    void padToEven();

    /// Offset of the next byte, counted from the header.
    std::uint32_t offset() const { return static_cast<std::uint32_t>(m_position - m_base); }

    /// Writes `size` bytes at `offset` (the header, a link to a new IFD) and continues
    /// where it was.
    void patch(std::uint32_t offset, const std::uint8_t* data, std::size_t size);
    void patchU32(std::uint32_t offset, std::uint32_t value);

    /// Hands the buffered bytes to the device.
    void flush();

private:
    QIODevice& m_device;
    std::int64_t m_base;
    std::int64_t m_position; ///< device position of the next byte
    std::vector<std::uint8_t> m_buffer;
};

} // namespace output::tiff
