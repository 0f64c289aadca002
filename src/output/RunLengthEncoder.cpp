/*
 * Packs bytes into the RunLengthDecode format in one pass: at each position it first measures a
 * run of equal bytes and emits a repeat pair if there are at least two, otherwise it gathers a
 * literal run.
 */
#include "output/RunLengthEncoder.h"

#include <cstring>

namespace output {

namespace {

constexpr std::size_t kMaxRun = 128;
constexpr std::uint8_t kEndOfData = 128;

} // namespace

std::size_t EncodeRunLength(const std::uint8_t* source, std::size_t length,
                            std::uint8_t* destination) {
    std::uint8_t* out = destination;
    std::size_t j = 0;
    while (j < length) {
        std::size_t run = 1;
        while (j + run < length && run < kMaxRun && source[j + run] == source[j]) {
            ++run;
        }
        if (run >= 2) {
            *out++ = static_cast<std::uint8_t>(257 - run);
            *out++ = source[j];
            j += run;
            continue;
        }
        // A literal run ends before a byte equal to its predecessor, so it takes the
        // first byte of a following pair along.
        std::size_t count = 1;
        while (j + count < length && count < kMaxRun &&
               source[j + count] != source[j + count - 1]) {
            ++count;
        }
        *out++ = static_cast<std::uint8_t>(count - 1);
        std::memcpy(out, source + j, count);
        out += count;
        j += count;
    }
    *out++ = kEndOfData;
    return static_cast<std::size_t>(out - destination);
}

std::vector<std::uint8_t> EncodeRunLength(const std::uint8_t* source, std::size_t length) {
    // Sized for the largest output the format allows here, then shrunk to what was written.
    std::vector<std::uint8_t> result(2 * length + 1);
    result.resize(EncodeRunLength(source, length, result.data()));
    return result;
}

} // namespace output
