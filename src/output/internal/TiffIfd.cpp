/*
 * Builds TIFF image file directories, with every value encoded least significant byte first. Each
 * add call turns its values into bytes; four bytes or fewer ride in the 12-byte entry, while
 * longer data is written to the stream at once and so lies before the directory. `write` therefore
 * comes after every add, and the offset it returns is what the header or the previous directory
 * must point to.
 */
#include "output/internal/TiffIfd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace output::tiff {

namespace {

// The accepted error between the value and its fraction, and the largest term a 32-bit field
// holds.
constexpr double kTolerance = 5e-9;
constexpr double kLargestTerm = 4294967295.0;

void appendU16(QByteArray& bytes, std::uint16_t value) {
    bytes.append(static_cast<char>(value & 0xff));
    bytes.append(static_cast<char>(value >> 8));
}

void appendU32(QByteArray& bytes, std::uint32_t value) {
    appendU16(bytes, static_cast<std::uint16_t>(value & 0xffff));
    appendU16(bytes, static_cast<std::uint16_t>(value >> 16));
}

} // namespace

Rational toRational(double value) {
    // Zero, negative values and NaN all give 0/1; values from 2^32-1 up are clamped to
    // 4294967295/1.
    if (!(value > 0.0)) {
        return {0, 1};
    }
    if (value >= kLargestTerm) {
        return {0xFFFFFFFFu, 1};
    }
    // Convergents h/k of the continued fraction of value.
    double h0 = 0.0, k0 = 1.0, h1 = 1.0, k1 = 0.0;
    double x = value;
    Rational best{static_cast<std::uint32_t>(std::lround(value)), 1};
    for (int step = 0; step < 64; ++step) {
        const double a = std::floor(x);
        const double h2 = a * h1 + h0;
        const double k2 = a * k1 + k0;
        // A convergent with a term beyond 32 bits ends the search and the previous one is kept.
        // Trace for 72.5: a = 72 gives 72/1, then x = 2 gives 145/2, which is exact.
        if (h2 > kLargestTerm || k2 > kLargestTerm) {
            break;
        }
        best = {static_cast<std::uint32_t>(h2), static_cast<std::uint32_t>(k2)};
        // A remainder near zero means the expansion has ended, and dividing by it would blow up.
        if (std::fabs(value - h2 / k2) < kTolerance || x - a < 1e-12) {
            break;
        }
        x = 1.0 / (x - a);
        h0 = h1;
        k0 = k1;
        h1 = h2;
        k1 = k2;
    }
    return best;
}

void IfdBuilder::addShorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
    QByteArray bytes;
    for (std::uint16_t value : values) {
        appendU16(bytes, value);
    }
    add(tag, kShort, static_cast<std::uint32_t>(values.size()), bytes);
}

void IfdBuilder::addLongs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
    QByteArray bytes;
    for (std::uint32_t value : values) {
        appendU32(bytes, value);
    }
    add(tag, kLong, static_cast<std::uint32_t>(values.size()), bytes);
}

void IfdBuilder::addRational(std::uint16_t tag, Rational value) {
    QByteArray bytes;
    appendU32(bytes, value.numerator);
    appendU32(bytes, value.denominator);
    add(tag, kRational, 1, bytes);
}

void IfdBuilder::addAscii(std::uint16_t tag, const QByteArray& text) {
    QByteArray bytes = text;
    bytes.append('\0');
    add(tag, kAscii, static_cast<std::uint32_t>(bytes.size()), bytes);
}

void IfdBuilder::addUndefined(std::uint16_t tag, const QByteArray& bytes) {
    add(tag, kUndefined, static_cast<std::uint32_t>(bytes.size()), bytes);
}

void IfdBuilder::add(std::uint16_t tag, FieldType type, std::uint32_t count,
                     const QByteArray& bytes) {
    Entry entry{tag, type, count, {0, 0, 0, 0}};
    // Short values are copied left-justified with zero padding: "abc" plus its NUL fits in the
    // entry, while a rational's 8 bytes always go out of line.
    if (bytes.size() <= 4) {
        std::memcpy(entry.value, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    } else {
        // Out-of-line data starts on an even offset, since TIFF offsets must be word-aligned.
        m_stream.padToEven();
        const std::uint32_t offset = m_stream.offset();
        m_stream.write(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()));
        for (int i = 0; i < 4; ++i) {
            entry.value[i] = static_cast<std::uint8_t>(offset >> (8 * i));
        }
    }
    m_entries.push_back(entry);
}

std::uint32_t IfdBuilder::write(std::uint32_t nextIfd) {
    // A stable sort, so entries with the same tag keep the order they were added in.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // The directory takes 2 + 12·n + 4 bytes, so three entries take 42.
    m_stream.padToEven();
    const std::uint32_t position = m_stream.offset();
    m_stream.writeU16(static_cast<std::uint16_t>(m_entries.size()));
    for (const Entry& entry : m_entries) {
        m_stream.writeU16(entry.tag);
        m_stream.writeU16(entry.type);
        m_stream.writeU32(entry.count);
        m_stream.write(entry.value, 4);
    }
    m_stream.writeU32(nextIfd);
    return position;
}

} // namespace output::tiff
