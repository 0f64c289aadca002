#pragma once

#include <functional>

namespace scan::internal {

/// Runs `work` on a new thread and keeps processing the calling thread's events until
/// it has ended, so a window stays responsive while a device blocks. Work posted back
/// to the calling thread (queued calls) runs during the wait, in order, and all of it
/// before this returns. Without an application object `work` runs directly. An
/// exception thrown by `work` is thrown again here as `common::Error` (the task
/// runner's blocking wait, common/TaskRunner.h).
void runOffThread(const std::function<void()>& work);

} // namespace scan::internal
