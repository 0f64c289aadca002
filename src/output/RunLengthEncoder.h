#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace output {

/// Codes `length` bytes of `source` for PDF's RunLengthDecode: runs of 2 to 128 equal
/// bytes as (257 - count, byte), other bytes as literal runs (count - 1, bytes...), then
/// the end-of-data byte 128. `destination` must hold 2 * length + 1 bytes. Returns the
/// number of bytes written.
std::size_t EncodeRunLength(const std::uint8_t* source, std::size_t length,
                            std::uint8_t* destination);

/// The same into a new vector.
std::vector<std::uint8_t> EncodeRunLength(const std::uint8_t* source, std::size_t length);

} // namespace output
