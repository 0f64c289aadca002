/*
 * Starts a program with fork and execve, with this process's environment plus overrides, standard
 * output sent to /dev/null and standard error sent to a log file, optionally after switching to
 * another user and group. All argument and environment arrays are built before the fork, so the
 * child only does system calls before execve. The parent reaps the child with wait4 on a
 * background thread, so it can wait with a time limit and send SIGKILL on overrun. It then fills
 * ChildRun with the exit status, the peak resident size and the log's text.
 */
#include "ChildProcess.h"

#include <QFile>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

extern char** environ;

namespace childtest {

namespace {

/// This process's environment with `extra` on top, as "NAME=value" strings.
std::vector<std::string> environmentWith(const std::map<std::string, QByteArray>& extra) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // Drops any inherited variable that `extra` also names, so each override is the only entry
        // with that name.
        if (extra.count(text.substr(0, text.find('='))) == 0) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : extra) {
        entries.push_back(name + '=' + value.toStdString());
    }
    return entries;
}

} // namespace

ChildRun runChild(const std::vector<QByteArray>& argv, const ChildOptions& options) {
    // Everything the child needs is built before fork: after it, a child of a threaded
    // process may only make system calls.
    std::vector<char*> arguments;
    for (const QByteArray& argument : argv) {
        // These pointers point into the caller's QByteArrays, which stay alive until runChild
        // returns.
        arguments.push_back(const_cast<char*>(argument.constData()));
    }
    arguments.push_back(nullptr);
    std::vector<std::string> environment = environmentWith(options.environment);
    std::vector<char*> variables;
    for (std::string& entry : environment) {
        variables.push_back(entry.data());
    }
    variables.push_back(nullptr);
    const QByteArray log = QFile::encodeName(options.log);
    // Both descriptors are close-on-exec; the dup2 copies to standard output and standard error do
    // not carry that flag, so only those copies survive execve.
    const int logFd = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ChildRun run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(nullFd, STDOUT_FILENO);
        ::dup2(logFd, STDERR_FILENO);
        // Groups are cleared and the group id is set before the user id, because after setuid the
        // process can no longer change them. Exit code 126 means the switch failed and 127 means
        // execve failed.
        if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
                             ::setuid(*options.user) != 0)) {
            ::_exit(126);
        }
        ::execve(arguments[0], arguments.data(), variables.data());
        ::_exit(127);
    }
    ::close(logFd);
    ::close(nullFd);
    // When fork fails, the result keeps exitCode -1 and timedOut false.
    if (pid < 0) {
        return run;
    }
    auto waited = std::async(std::launch::async, [pid] {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        return std::pair{status, usage};
    });
    // After the kill, get() still waits for wait4 to reap the child, which then ends by a signal,
    // so exitCode becomes -1.
    if (waited.wait_for(options.limit) != std::future_status::ready) {
        run.timedOut = true;
        ::kill(pid, SIGKILL);
    }
    const auto [status, usage] = waited.get();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // On Linux, ru_maxrss is reported in kibibytes.
    run.peakKiB = usage.ru_maxrss;
    QFile errors(options.log);
    if (errors.open(QIODevice::ReadOnly)) {
        run.errors = QString::fromUtf8(errors.readAll());
    }
    return run;
}

} // namespace childtest
