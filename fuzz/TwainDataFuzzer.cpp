/*
 * Hands every input to the shared TWAIN feed and always returns 0.
 */
#include "TwainDataFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    twainfuzz::feed(data, size);
    return 0;
}
