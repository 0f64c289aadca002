#pragma once

// A program run as a child process with raw argument bytes, optionally as another user,
// with its exit code, its standard error and its peak memory.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace childtest {

struct ChildOptions {
    /// Variables set on top of this process's environment.
    std::map<std::string, QByteArray> environment;
    /// Run as this user (and its group of the same number); needs root.
    std::optional<uid_t> user;
    /// Where standard error goes; standard output goes to /dev/null.
    QString log;
    /// The child is killed after this time.
    std::chrono::seconds limit{90};
};

struct ChildRun {
    int exitCode = -1; ///< -1 when it did not exit normally
    bool timedOut = false;
    QString errors;   ///< its standard error, as UTF-8
    long peakKiB = 0; ///< its maximum resident set size
};

/// Runs `argv` (argv[0] the program's path) and waits for it within `options.limit`.
ChildRun runChild(const std::vector<QByteArray>& argv, const ChildOptions& options);

} // namespace childtest
