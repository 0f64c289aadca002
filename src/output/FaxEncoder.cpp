#include "output/FaxEncoder.h"

#include "output/internal/FaxCodes.h"
#include "output/internal/RowScan.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

namespace output {

// Rows are coded from their changing elements (RowScan.h): the positions where a pixel
// differs from the one before it, the imaginary pixel before the row being white. For
// the element at index k the pixel is black when k is even and white when k is odd.
// Both lists end in sentinels equal to the width, which stand for the imaginary
// changing elements just past the row end (T.4 clause 4.2.1.3.1).

namespace {

using fax::Code;

constexpr int kSentinels = 4;

/// Make-up code (when needed) and terminating code of a run of 0 to 2560, as one code.
struct RunTable {
    std::array<Code, fax::kLongestMakeup + 1> white;
    std::array<Code, fax::kLongestMakeup + 1> black;
};

constexpr Code joined(Code first, Code second) {
    return Code{(first.bits << second.length) | second.bits, first.length + second.length};
}

constexpr Code runCode(int run, const Code* terminating, const Code* makeup) {
    if (run < 64) {
        return terminating[run];
    }
    const int units = run / 64;
    const Code head = units <= 27 ? makeup[units - 1] : fax::kExtendedMakeup[units - 28];
    return joined(head, terminating[run % 64]);
}

constexpr RunTable makeRunTable() {
    RunTable table{};
    for (int run = 0; run <= fax::kLongestMakeup; ++run) {
        table.white[run] = runCode(run, fax::kWhiteTerminating, fax::kWhiteMakeup);
        table.black[run] = runCode(run, fax::kBlackTerminating, fax::kBlackMakeup);
    }
    return table;
}

constexpr RunTable kRuns = makeRunTable();

void put(BitWriter& bits, Code code) {
    bits.put(code.bits, code.length);
}

/// T.4 clause 4.1.1: a run longer than 2560 starts with make-up codes for 2560.
void putRun(BitWriter& bits, int run, int colour) {
    const Code extended = fax::kExtendedMakeup[12];
    while (run > fax::kLongestMakeup) {
        put(bits, extended);
        run -= fax::kLongestMakeup;
    }
    put(bits, colour == 0 ? kRuns.white[run] : kRuns.black[run]);
}

/// One-dimensional coding: alternating runs, starting with a white run (of length 0
/// when the row starts black).
void codeOneDim(BitWriter& bits, const std::int32_t* changes, int width) {
    int position = 0;
    int colour = 0;
    for (const std::int32_t* change = changes; *change < width; ++change) {
        putRun(bits, *change - position, colour);
        position = *change;
        colour ^= 1;
    }
    putRun(bits, width - position, colour);
}

/// Two-dimensional coding of the row with changing elements `cur` against the
/// reference row `ref` (T.4 clause 4.2.1.3, T.6 clause 2.2).
void codeTwoDim(BitWriter& bits, const std::int32_t* cur, const std::int32_t* ref, int width) {
    int a0 = -1; // imaginary white element before the row
    int colour = 0;
    const std::int32_t* pa = cur; // first changing element right of a0 on the coding row
    const std::int32_t* pb = ref; // first changing element right of a0 on the reference row
    while (a0 < width) {
        while (*pa <= a0) {
            ++pa;
        }
        while (*pb <= a0) {
            ++pb;
        }
        const int a1 = pa[0];
        // b1 has the colour opposite to a0's: an even index for a white a0.
        const std::int32_t* pb1 = pb + (((pb - ref) & 1) != colour ? 1 : 0);
        const int b1 = pb1[0];
        const int b2 = pb1[1];
        if (b2 < a1) {
            put(bits, fax::kPass);
            a0 = b2;
        } else if (std::abs(a1 - b1) <= 3) {
            put(bits, fax::kVertical[a1 - b1 + 3]);
            a0 = a1;
            colour ^= 1;
        } else {
            const int a2 = pa[1];
            put(bits, fax::kHorizontal);
            putRun(bits, a1 - (a0 < 0 ? 0 : a0), colour);
            putRun(bits, a2 - a1, colour ^ 1);
            a0 = a2;
        }
    }
}

/// Prepares the state for a row; returns true when the row starts a new stream.
bool beginRow(FaxEncoderState& state, int width) {
    if (width <= 0) {
        throw std::invalid_argument("CCITT row width must be positive");
    }
    if (state.width == width) {
        return false;
    }
    if (state.width != 0) {
        throw std::invalid_argument("CCITT row width changed within one stream");
    }
    const auto size = static_cast<std::size_t>(width) + kSentinels + 2;
    state.current.assign(size, width);
    state.reference.assign(size, width); // no changes: an all-white row
    state.width = width;
    return true;
}

void scanRow(FaxEncoderState& state, const std::uint8_t* row) {
    const int count = findChangingElements(row, state.width, state.current.data());
    std::fill_n(state.current.begin() + count, kSentinels, state.width);
}

void close(ByteSink& output, FaxEncoderState& state, int eolCount) {
    for (int i = 0; i < eolCount; ++i) {
        put(state.bits, fax::kEol);
    }
    state.bits.padToByte();
    state.bits.flush(output);
    state.reset();
}

void putEolWithTag(BitWriter& bits, int tag) {
    bits.put((fax::kEol.bits << 1) | static_cast<std::uint32_t>(tag), fax::kEol.length + 1);
}

} // namespace

void FaxEncoderState::reset() {
    bits.reset();
    reference.clear();
    current.clear();
    width = 0;
}

void EncodeG4Row(const std::uint8_t* row, int widthInPixels, ByteSink& output,
                 FaxEncoderState& state) {
    if (row == nullptr) {
        close(output, state, 2); // EOFB (T.6 clause 2.4)
        return;
    }
    beginRow(state, widthInPixels);
    scanRow(state, row);
    codeTwoDim(state.bits, state.current.data(), state.reference.data(), state.width);
    state.current.swap(state.reference);
    state.bits.flush(output);
}

void EncodeG3TwoDimRow(const std::uint8_t* row, int widthInPixels, ByteSink& output,
                       FaxEncoderState& state) {
    if (row == nullptr) {
        close(output, state, 1);
        return;
    }
    const bool first = beginRow(state, widthInPixels);
    scanRow(state, row);
    putEolWithTag(state.bits, first ? 1 : 0);
    if (first) {
        codeOneDim(state.bits, state.current.data(), state.width);
    } else {
        codeTwoDim(state.bits, state.current.data(), state.reference.data(), state.width);
    }
    state.current.swap(state.reference);
    state.bits.flush(output);
}

void EncodeG3OneDimRow(const std::uint8_t* row, int widthInPixels, ByteSink& output,
                       FaxEncoderState& state) {
    if (row == nullptr) {
        close(output, state, 1);
        return;
    }
    beginRow(state, widthInPixels);
    scanRow(state, row);
    put(state.bits, fax::kEol);
    codeOneDim(state.bits, state.current.data(), state.width);
    state.bits.flush(output);
}

void EncodeModifiedHuffmanRow(const std::uint8_t* row, int widthInPixels, ByteSink& output,
                              FaxEncoderState& state) {
    if (row == nullptr) {
        close(output, state, 0);
        return;
    }
    beginRow(state, widthInPixels);
    scanRow(state, row);
    codeOneDim(state.bits, state.current.data(), state.width);
    state.bits.padToByte();
    state.bits.flush(output);
}

} // namespace output
