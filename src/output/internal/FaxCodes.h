/*
 * Holds the T.4 code tables as compile-time Code values built from readable bit strings, for the
 * Group 3 and Group 4 coders to look up. Under T.4 a run shorter than 64 is sent as its
 * terminating code alone; a longer run is sent as the make-up code for the largest multiple of 64
 * not above it, followed by the terminating code of the rest. For example, a white run of 130
 * takes kWhiteMakeup index 1 (128) and then kWhiteTerminating index 2. Make-up runs from 1792 up
 * come from kExtendedMakeup, which both colours share, and no make-up code covers more than
 * kLongestMakeup, so a longer run needs several. The two-dimensional codes serve the pass,
 * horizontal and vertical modes; a vertical offset a1 - b1 of -2 gives index 1, which is VL2.
 */
#pragma once

// Code tables of ITU-T T.4 (tables 1, 2, 3 and 4), shared by the Group 3 and Group 4
// coders. Each code is written as its bit string, first transmitted bit on the left.

#include <cstdint>

namespace output::fax {

// A variable-length code: the bit pattern sits right-aligned in `bits` and its length is kept
// apart, because leading zero bits leave no trace in the number.
struct Code {
    // The low `length` bits hold the code, with the first transmitted bit as the most significant
    // of them; all higher bits stay zero.
    std::uint32_t bits;
    // The number of bits to send, leading zeros included: "0010" and "10" both give bits 2, but
    // their lengths are 4 and 2.
    int length;
};

/// Turns a bit string such as "0011" into its code.
consteval Code bitString(const char* text) {
    // Starts empty, so a text of no characters gives length 0.
    Code code{0, 0};
    for (const char* c = text; *c != '\0'; ++c) {
        // Shifts in one character per step, first character highest: for "0011" the value goes 0,
        // 0, 1, 3. Any character other than '1' counts as a 0 bit.
        code.bits = (code.bits << 1) | (*c == '1' ? 1u : 0u);
        // Every character adds one to the length, leading zeros included, which is what tells
        // "0011" apart from "11".
        ++code.length;
    }
    // consteval makes every call a constant evaluation, so each table here is built during
    // compilation and its texts must be literals or other constants.
    return code;
}

/// T.4 table 2: terminating codes, white runs 0 to 63.
inline constexpr Code kWhiteTerminating[64] = {
    bitString("00110101"), bitString("000111"),   bitString("0111"),     bitString("1000"),
    bitString("1011"),     bitString("1100"),     bitString("1110"),     bitString("1111"),
    bitString("10011"),    bitString("10100"),    bitString("00111"),    bitString("01000"),
    bitString("001000"),   bitString("000011"),   bitString("110100"),   bitString("110101"),
    bitString("101010"),   bitString("101011"),   bitString("0100111"),  bitString("0001100"),
    bitString("0001000"),  bitString("0010111"),  bitString("0000011"),  bitString("0000100"),
    bitString("0101000"),  bitString("0101011"),  bitString("0010011"),  bitString("0100100"),
    bitString("0011000"),  bitString("00000010"), bitString("00000011"), bitString("00011010"),
    bitString("00011011"), bitString("00010010"), bitString("00010011"), bitString("00010100"),
    bitString("00010101"), bitString("00010110"), bitString("00010111"), bitString("00101000"),
    bitString("00101001"), bitString("00101010"), bitString("00101011"), bitString("00101100"),
    bitString("00101101"), bitString("00000100"), bitString("00000101"), bitString("00001010"),
    bitString("00001011"), bitString("01010010"), bitString("01010011"), bitString("01010100"),
    bitString("01010101"), bitString("00100100"), bitString("00100101"), bitString("01011000"),
    bitString("01011001"), bitString("01011010"), bitString("01011011"), bitString("01001010"),
    bitString("01001011"), bitString("00110010"), bitString("00110011"), bitString("00110100"),
};

/// T.4 table 2: terminating codes, black runs 0 to 63.
inline constexpr Code kBlackTerminating[64] = {
    bitString("0000110111"),   bitString("010"),          bitString("11"),
    bitString("10"),           bitString("011"),          bitString("0011"),
    bitString("0010"),         bitString("00011"),        bitString("000101"),
    bitString("000100"),       bitString("0000100"),      bitString("0000101"),
    bitString("0000111"),      bitString("00000100"),     bitString("00000111"),
    bitString("000011000"),    bitString("0000010111"),   bitString("0000011000"),
    bitString("0000001000"),   bitString("00001100111"),  bitString("00001101000"),
    bitString("00001101100"),  bitString("00000110111"),  bitString("00000101000"),
    bitString("00000010111"),  bitString("00000011000"),  bitString("000011001010"),
    bitString("000011001011"), bitString("000011001100"), bitString("000011001101"),
    bitString("000001101000"), bitString("000001101001"), bitString("000001101010"),
    bitString("000001101011"), bitString("000011010010"), bitString("000011010011"),
    bitString("000011010100"), bitString("000011010101"), bitString("000011010110"),
    bitString("000011010111"), bitString("000001101100"), bitString("000001101101"),
    bitString("000011011010"), bitString("000011011011"), bitString("000001010100"),
    bitString("000001010101"), bitString("000001010110"), bitString("000001010111"),
    bitString("000001100100"), bitString("000001100101"), bitString("000001010010"),
    bitString("000001010011"), bitString("000000100100"), bitString("000000110111"),
    bitString("000000111000"), bitString("000000100111"), bitString("000000101000"),
    bitString("000001011000"), bitString("000001011001"), bitString("000000101011"),
    bitString("000000101100"), bitString("000001011010"), bitString("000001100110"),
    bitString("000001100111"),
};

/// T.4 table 3: make-up codes for white runs of 64, 128, ... 1728 (index n for 64 * (n + 1)).
inline constexpr Code kWhiteMakeup[27] = {
    bitString("11011"),     bitString("10010"),     bitString("010111"),    bitString("0110111"),
    bitString("00110110"),  bitString("00110111"),  bitString("01100100"),  bitString("01100101"),
    bitString("01101000"),  bitString("01100111"),  bitString("011001100"), bitString("011001101"),
    bitString("011010010"), bitString("011010011"), bitString("011010100"), bitString("011010101"),
    bitString("011010110"), bitString("011010111"), bitString("011011000"), bitString("011011001"),
    bitString("011011010"), bitString("011011011"), bitString("010011000"), bitString("010011001"),
    bitString("010011010"), bitString("011000"),    bitString("010011011"),
};

/// T.4 table 3: make-up codes for black runs of 64, 128, ... 1728.
inline constexpr Code kBlackMakeup[27] = {
    bitString("0000001111"),    bitString("000011001000"),  bitString("000011001001"),
    bitString("000001011011"),  bitString("000000110011"),  bitString("000000110100"),
    bitString("000000110101"),  bitString("0000001101100"), bitString("0000001101101"),
    bitString("0000001001010"), bitString("0000001001011"), bitString("0000001001100"),
    bitString("0000001001101"), bitString("0000001110010"), bitString("0000001110011"),
    bitString("0000001110100"), bitString("0000001110101"), bitString("0000001110110"),
    bitString("0000001110111"), bitString("0000001010010"), bitString("0000001010011"),
    bitString("0000001010100"), bitString("0000001010101"), bitString("0000001011010"),
    bitString("0000001011011"), bitString("0000001100100"), bitString("0000001100101"),
};

/// T.4 table 3 (extension): make-up codes of both colours for 1792, 1856, ... 2560.
inline constexpr Code kExtendedMakeup[13] = {
    bitString("00000001000"),  bitString("00000001100"),  bitString("00000001101"),
    bitString("000000010010"), bitString("000000010011"), bitString("000000010100"),
    bitString("000000010101"), bitString("000000010110"), bitString("000000010111"),
    bitString("000000011100"), bitString("000000011101"), bitString("000000011110"),
    bitString("000000011111"),
};

/// The longest run a single make-up code covers.
inline constexpr int kLongestMakeup = 2560;

/// T.4 clause 4.1.2: end of line.
inline constexpr Code kEol = bitString("000000000001");

/// T.4 table 4: two-dimensional mode codes.
inline constexpr Code kPass = bitString("0001");
// In horizontal mode under T.4, this code is followed by the codes of the two runs a0a1 and a1a2,
// taken from the one-dimensional tables above.
inline constexpr Code kHorizontal = bitString("001");
/// Vertical mode codes indexed by a1 - b1 + 3: VL3, VL2, VL1, V0, VR1, VR2, VR3.
inline constexpr Code kVertical[7] = {
    bitString("0000010"), bitString("000010"), bitString("010"),     bitString("1"),
    bitString("011"),     bitString("000011"), bitString("0000011"),
};

} // namespace output::fax
