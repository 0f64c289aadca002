#pragma once

// Options of the benchmark programs: "--name N" with a positive whole number.

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace bench {

/// The number after `name` on the command line (at least 1), or `fallback`.
inline int argument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return std::max(1, std::atoi(argv[i + 1]));
        }
    }
    return fallback;
}

} // namespace bench
