/*
 * Flushes the completed bytes of a BitWriter to a sink, reversing each byte's bit order for fill
 * order 2 through a table built at compile time.
 */
#include "output/BitWriter.h"

#include <array>

namespace output {

namespace {

// Bit b of the value becomes bit 7 - b, so 0x01 maps to 0x80 and 0x06 to 0x60.
constexpr std::array<std::uint8_t, 256> makeReversedBytes() {
    std::array<std::uint8_t, 256> table{};
    for (int value = 0; value < 256; ++value) {
        int reversed = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if ((value & (1 << bit)) != 0) {
                reversed |= 0x80 >> bit;
            }
        }
        table[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(reversed);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kReversedBytes = makeReversedBytes();

} // namespace

void BitWriter::flush(ByteSink& sink) {
    // Up to 31 pending bits yield at most 3 more bytes, so having 4 free bytes is enough.
    if (m_pos + 4 > m_buffer.size()) {
        m_buffer.resize(m_buffer.size() + 4096);
    }
    while (m_count >= 8) {
        m_count -= 8;
        m_buffer[m_pos++] = static_cast<std::uint8_t>(m_acc >> m_count);
    }
    if (m_pos == 0) {
        return;
    }
    // Only completed bytes are reversed, so the partial byte kept in m_acc is reversed later, once
    // it is complete.
    if (m_fillOrder == 2) {
        for (std::size_t i = 0; i < m_pos; ++i) {
            m_buffer[i] = kReversedBytes[m_buffer[i]];
        }
    }
    const std::size_t size = m_pos;
    m_pos = 0;
    sink.write(m_buffer.data(), size);
}

} // namespace output
