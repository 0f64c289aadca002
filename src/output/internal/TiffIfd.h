#pragma once

#include "output/internal/TiffStream.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace output::tiff {

/// TIFF 6.0 field types.
enum FieldType : std::uint16_t {
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kUndefined = 7,
};

/// A rational number as TIFF stores it.
struct Rational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;
};

/// The closest fraction to `value` (0 or more) found by continued fractions, within
/// 5e-9 where 32-bit terms allow it: 300 gives 300/1, 72.5 gives 145/2.
Rational toRational(double value);

/// Collects the entries of one image file directory. A value of at most 4 bytes is
/// kept in its entry; a longer one is written to the stream at once, at the next even
/// offset, and the entry points there. `write` sorts the entries by tag.
class IfdBuilder {
public:
    explicit IfdBuilder(TiffStream& stream) : m_stream(stream) {}

    void addShort(std::uint16_t tag, std::uint16_t value) { addShorts(tag, {value}); }
    void addShorts(std::uint16_t tag, const std::vector<std::uint16_t>& values);
    void addLong(std::uint16_t tag, std::uint32_t value) { addLongs(tag, {value}); }
    void addLongs(std::uint16_t tag, const std::vector<std::uint32_t>& values);
    void addRational(std::uint16_t tag, Rational value);
    /// ASCII text; a terminating NUL is added.
    void addAscii(std::uint16_t tag, const QByteArray& text);
    void addUndefined(std::uint16_t tag, const QByteArray& bytes);

    /// Writes the directory at the next even offset: the entry count, the entries by
    /// ascending tag and `nextIfd`. Returns the directory's offset.
    std::uint32_t write(std::uint32_t nextIfd);

private:
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        std::uint8_t value[4]; ///< the value itself, or its offset, little-endian
    };

    void add(std::uint16_t tag, FieldType type, std::uint32_t count, const QByteArray& bytes);

    TiffStream& m_stream;
    std::vector<Entry> m_entries;
};

} // namespace output::tiff
