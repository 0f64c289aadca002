/*
 * Wraps the task runner's blocking call and ignores its task context, so callers pass a plain
 * function.
 */
#include "scan/internal/OffThread.h"

#include "common/TaskRunner.h"

namespace scan::internal {

void runOffThread(const std::function<void()>& work) {
    common::runBlockingOrThrow([&work](common::TaskContext&) { work(); });
}

} // namespace scan::internal
