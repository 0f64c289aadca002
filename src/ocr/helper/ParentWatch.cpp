#include "ParentWatch.h"

#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace ocr {

#ifdef __linux__

bool watchParent(qint64 parentPid) {
    // The signal is sent when the thread that started us ends; the callers start
    // the helper from a thread that waits for it, so that is the program's end.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        return true;
    }
    // After the request: a parent that ended before it has made us a child of
    // another process, and no signal will come.
    return parentPid <= 0 || ::getppid() == static_cast<pid_t>(parentPid);
}

#else

bool watchParent(qint64) {
    return true;
}

#endif

} // namespace ocr
