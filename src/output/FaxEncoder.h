#pragma once

#include "output/BitWriter.h"
#include "output/ByteSink.h"

#include <cstdint>
#include <vector>

namespace output {

/// State of one CCITT code stream, carried from row to row: the bits of an unfinished
/// byte and the reference row. Create one per stream (one per PDF image or TIFF strip);
/// the closing call resets it, so it can start the next stream.
///
/// The reference row is kept as its list of changing elements (positions where the
/// colour differs from the pixel before), so memory depends on the row width only.
struct FaxEncoderState {
    /// 1: codes fill each byte from its most significant bit (TIFF FillOrder 1, PDF);
    /// 2: the bits of every output byte are reversed (TIFF FillOrder 2).
    explicit FaxEncoderState(int fillOrder = 1) : bits(fillOrder) {}

    /// Forgets the carried bits and the reference row; the fill order stays.
    void reset();

    // Coder internals, owned by the Encode functions.
    BitWriter bits;
    std::vector<std::int32_t> reference; ///< changing elements of the previous row
    std::vector<std::int32_t> current;   ///< scratch for the row being coded
    int width = 0;                       ///< 0 before the first row of a stream
};

// Rows are packed 1 bit per pixel, first pixel in the most significant bit of the first
// byte, (WidthInPixels + 7) / 8 bytes; bits past the width are ignored. A 0 bit is a
// white picture element and a 1 bit a black one (the sense of ITU-T T.4 and T.6).
//
// Each call hands the completed bytes to `output`; a call with `row == nullptr` closes
// the stream (end codes, zero bits up to a byte boundary) and resets `state`. All rows
// of one stream must have the same width (std::invalid_argument otherwise). Exceptions
// thrown by the sink propagate; the state must then be discarded.

/// Codes one row with ITU-T T.6 (Group 4) against the previous row (all white before
/// the first). Closing writes the end-of-facsimile block (two EOL codes).
void EncodeG4Row(const std::uint8_t* row, int widthInPixels, ByteSink& output,
                 FaxEncoderState& state);

/// Codes one row with ITU-T T.4 two-dimensional coding: EOL and tag bit 1 with a
/// one-dimensional first row, then EOL and tag bit 0 with two-dimensional rows.
/// Closing writes one more EOL.
void EncodeG3TwoDimRow(const std::uint8_t* row, int widthInPixels, ByteSink& output,
                       FaxEncoderState& state);

/// Codes one row with ITU-T T.4 one-dimensional coding, each row preceded by an EOL.
/// Closing writes one more EOL. (TIFF compression 3 without the two-dimensional option.)
void EncodeG3OneDimRow(const std::uint8_t* row, int widthInPixels, ByteSink& output,
                       FaxEncoderState& state);

/// Codes one row with one-dimensional coding and no EOL, padded to a byte boundary
/// (TIFF compression 2, "CCITT modified Huffman run length").
void EncodeModifiedHuffmanRow(const std::uint8_t* row, int widthInPixels, ByteSink& output,
                              FaxEncoderState& state);

} // namespace output
