#pragma once

#include <functional>

namespace pages {

/// Work over the rows [first, last) of an image. Called from any thread; calls for
/// different ranges may run at the same time, so it must write only its own rows.
using RowWork = std::function<void(int first, int last)>;

/// Spreads `rows` rows over the caller's workers: calls `work` for ranges that together
/// cover [0, rows) exactly once and returns when all have run. The window passes its
/// task runner's parallel loop (both cores, progress); tests and the command line may
/// pass nothing, which runs every row on the calling thread.
using RowBands = std::function<void(int rows, const RowWork& work)>;

/// Runs `work` over all rows: through `bands` when it is set, else on this thread.
inline void forEachRowBand(const RowBands& bands, int rows, const RowWork& work) {
    if (rows <= 0) {
        return;
    }
    if (bands) {
        bands(rows, work);
    } else {
        work(0, rows);
    }
}

} // namespace pages
