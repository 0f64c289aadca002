#pragma once

#include "output/ByteSink.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace output {

/// Collects variable-length codes most significant bit first and hands whole bytes to
/// a sink. Fill order 1 fills each byte from its most significant bit (the normal
/// TIFF and PDF order); fill order 2 reverses the bits of every byte on output.
///
/// The bits of an unfinished last byte (0 to 7) stay in the writer between flushes,
/// so a coder can flush after every row and continue the bit stream with the next.
class BitWriter {
public:
    explicit BitWriter(int fillOrder = 1) : m_fillOrder(fillOrder == 2 ? 2 : 1) {}

    /// Appends the low `length` bits of `code`, most significant first; 0 <= length <= 32.
    void put(std::uint32_t code, int length) {
        m_acc = (m_acc << length) | code;
        m_count += length;
        if (m_count >= 32) {
            spillWord();
        }
    }

    /// Appends 0 bits up to the next byte boundary.
    void padToByte() {
        const int partial = m_count & 7;
        if (partial != 0) {
            put(0, 8 - partial);
        }
    }

    /// Writes every completed byte to `sink`; keeps the 0 to 7 bits of a partial byte.
    void flush(ByteSink& sink);

    /// Number of bits not yet handed to a sink.
    std::size_t pendingBits() const { return m_pos * 8 + static_cast<std::size_t>(m_count); }

    /// Drops all pending bits; the fill order stays.
    void reset() {
        m_acc = 0;
        m_count = 0;
        m_pos = 0;
    }

    int fillOrder() const { return m_fillOrder; }
    void setFillOrder(int fillOrder) { m_fillOrder = fillOrder == 2 ? 2 : 1; }

private:
    void spillWord() {
        m_count -= 32;
        const auto word = static_cast<std::uint32_t>(m_acc >> m_count);
        if (m_pos + 4 > m_buffer.size()) {
            m_buffer.resize(m_buffer.empty() ? 4096 : m_buffer.size() * 2);
        }
        std::uint8_t* out = m_buffer.data() + m_pos;
        out[0] = static_cast<std::uint8_t>(word >> 24);
        out[1] = static_cast<std::uint8_t>(word >> 16);
        out[2] = static_cast<std::uint8_t>(word >> 8);
        out[3] = static_cast<std::uint8_t>(word);
        m_pos += 4;
    }

    std::uint64_t m_acc = 0; ///< pending bits in the low m_count bits
    int m_count = 0;         ///< 0..31 between calls
    int m_fillOrder;
    std::vector<std::uint8_t> m_buffer; ///< completed bytes not yet flushed
    std::size_t m_pos = 0;
};

} // namespace output
