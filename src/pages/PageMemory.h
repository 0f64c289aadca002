#pragma once

#include <QtGlobal>

namespace pages {

/// Page pixels are kept in memory up to a budget; beyond it the pixels of the pages used
/// least recently are written losslessly (zstd over the raw rows) into this instance's
/// cache folder and read back when `Page::image()` next asks for them. The budget bounds
/// the memory of the page list whatever the number of pages. When the cache folder
/// cannot be used, pages stay in memory.
///
/// All functions are thread-safe.

/// The default budget: 512 MiB, about twenty A4 colour pages at 300 dpi.
constexpr qint64 kDefaultPageMemoryBudget = qint64(512) << 20;

/// Sets the budget in bytes (at least one page always stays in memory); pages over the
/// new budget are spilled at once.
void setPageMemoryBudget(qint64 bytes);
qint64 pageMemoryBudget();

/// Counts `delta` bytes of page pixels held outside the store (the editor's working
/// images) against the budget, or gives them back (negative); pages over the budget are
/// spilled at once.
void changeReservedPageMemory(qint64 delta);

/// Bytes of page pixels currently held in memory by the page store.
qint64 residentPageBytes();
/// Bytes the spilled pages take in the cache folder.
qint64 spilledPageBytes();

} // namespace pages
