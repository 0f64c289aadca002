/*
 * Starts one program with posix_spawnp, waits for it and turns its resource usage into a TimedRun.
 * Arguments and the filtered environment are copied into null-terminated C arrays. Standard output
 * is discarded, and standard error is truncated into the log file, which is read back after the
 * wait.
 */
#include "BenchProcess.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace bench {

TimedRun runTimed(const QString& program, const QStringList& args, const QString& logFile,
                  const char* dropVariable) {
    // argv only points into these strings, so they must live until the spawn call has returned.
    std::vector<std::string> strings{program.toStdString()};
    for (const QString& arg : args) {
        strings.push_back(arg.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& text : strings) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    const std::size_t dropLength = dropVariable ? std::strlen(dropVariable) : 0;
    for (char** entry = environ; *entry; ++entry) {
        // Entries are dropped by prefix, so "OMP_THREAD_LIMIT=" removes just that variable. A null
        // or empty name keeps the whole environment.
        if (dropLength == 0 || std::strncmp(*entry, dropVariable, dropLength) != 0) {
            envp.push_back(*entry);
        }
    }
    envp.push_back(nullptr);
    const std::string log = logFile.toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    TimedRun run;
    QElapsedTimer clock;
    // The clock starts before the spawn, so process start-up counts in the wall time.
    clock.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.log = program + QStringLiteral(" cannot be started");
        return run;
    }
    int status = 0;
    rusage usage{};
    // wait4 fills usage for the finished child, including the children it waited for itself.
    wait4(pid, &status, 0, &usage);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    // A child ended by a signal, or exiting non-zero, counts as failed.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    QFile logText(logFile);
    if (logText.open(QIODevice::ReadOnly)) {
        run.log = QString::fromUtf8(logText.readAll());
    }
    return run;
}

} // namespace bench
