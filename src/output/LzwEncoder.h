#pragma once

#include "output/ByteSink.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace output {

struct LzwEncoderState;

/// Destroys a state (the closing call does this too).
struct LzwEncoderStateDeleter {
    void operator()(LzwEncoderState* state) const;
};
using LzwEncoderStatePtr = std::unique_ptr<LzwEncoderState, LzwEncoderStateDeleter>;

/// LZW coding as TIFF 6.0 defines it and PDF's LZWDecode reads it with its default
/// EarlyChange 1: 9- to 12-bit codes, most significant bit first, a Clear code first
/// and whenever the table is full, an end-of-information code last.
///
/// Codes `length` bytes of `data`. The first call creates `state`; further calls
/// continue the same string and table, so rows fed one by one form one stream. A call
/// with `data == nullptr` closes the stream (last string, end-of-information code, zero
/// bits up to a byte boundary) and frees the state; closing without a state writes an
/// empty stream. Output goes to `output` in blocks of at most 254 bytes. Memory is a
/// fixed 32 KiB table per state. Exceptions from the sink propagate; the state must
/// then be discarded.
void EncodeLzw(const std::uint8_t* data, std::size_t length, ByteSink& output,
               LzwEncoderStatePtr& state);

} // namespace output
