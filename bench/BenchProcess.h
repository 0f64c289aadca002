#pragma once

// Running a peer program as a benchmark measures it: wall time, processor time and peak
// memory of the program and every process it waited for.

#include <QString>
#include <QStringList>

namespace bench {

struct TimedRun {
    double seconds = 0;
    double cpuSeconds = 0; ///< user + system of the tool and every process it waited for
    double peakMiB = 0;    ///< largest resident set of any one of those processes
    bool ok = false;       ///< started and exited with 0
    QString log;           ///< its standard error
};

/// Runs `program` (searched on PATH) with `args`, its standard output to /dev/null and
/// its standard error into `logFile`. Environment variables starting with
/// `dropVariable` (e.g. "OMP_THREAD_LIMIT=") are left out of its environment.
TimedRun runTimed(const QString& program, const QStringList& args, const QString& logFile,
                  const char* dropVariable = nullptr);

} // namespace bench
