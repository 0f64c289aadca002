#pragma once

#include <QtGlobal>

namespace ocr {

/// Ties the helper's life to the program that started it, so that an orphaned job
/// never finishes on its own and replaces a file nobody waits for any more.
///
/// On Linux the kernel sends SIGTERM when the parent ends (PR_SET_PDEATHSIG), which
/// `TerminationSignals` turns into a cancelled job that writes nothing; the parent's
/// process id from the command line closes the gap of a parent that ended before
/// the request was made. Elsewhere this does nothing and reports the parent alive.
///
/// @param parentPid the caller's process id as it passed it (`I=`); 0 when unknown,
///        then only the signal is requested.
/// @return false when the parent is already gone: the helper must end at once
///         without touching any file.
bool watchParent(qint64 parentPid);

} // namespace ocr
