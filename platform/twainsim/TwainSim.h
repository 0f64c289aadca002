#pragma once

// The simulated DSM's functions beside DSM_Entry, for tests and demos that load the
// library themselves (dlopen of the same path gives the same library the session
// loaded). All are thread-safe.

#include "platform/twain/TwainTypes.h"

#include <cstddef>

extern "C" {

/// The DSM's entry point, as every DSM exports it.
[[gnu::visibility("default")]] twain::TW_UINT16
DSM_Entry(twain::TW_IDENTITY* origin, twain::TW_IDENTITY* destination, twain::TW_UINT32 group,
          twain::TW_UINT16 argument, twain::TW_UINT16 message, twain::TW_MEMREF data);

/// Replaces the script (the text a FOLIONIX_TWAINSIM_SCRIPT file would hold). 0 when
/// it was read; -1 when malformed: one line on stderr, and every DSM_Entry fails with
/// TWCC_BUMMER until a good script comes. Sources open now keep their old script.
[[gnu::visibility("default")]] int twainsim_load_script(const char* text);

/// Copies the journal (one line per call or event, '\n' after each) into `buffer` of
/// `size` bytes, zero-terminated and cut if needed; returns the journal's full length.
[[gnu::visibility("default")]] std::size_t twainsim_journal(char* buffer, std::size_t size);
[[gnu::visibility("default")]] void twainsim_clear_journal();

/// Memory blocks of the DSM's routines not freed yet.
[[gnu::visibility("default")]] long twainsim_outstanding_allocations();

/// 2 while the DSM is closed, 3 while it is open.
[[gnu::visibility("default")]] int twainsim_dsm_state();
}

namespace twainsim {
using LoadScriptProc = int (*)(const char*);
using JournalProc = std::size_t (*)(char*, std::size_t);
using ClearJournalProc = void (*)();
using OutstandingProc = long (*)();
using DsmStateProc = int (*)();
} // namespace twainsim
