#include "scan/internal/HostProcess.h"

#include "scan/internal/HostChannel.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace scan::internal {

namespace {

/// The descriptor the host reads its socket from.
constexpr int kHostFd = 3;

/// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int release() {
        const int out = fd;
        fd = -1;
        return out;
    }
};

} // namespace

std::unique_ptr<HostProcess> HostProcess::start(const QString& program,
                                                const QStringList& arguments, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) {
            *error = why;
        }
        return nullptr;
    };
    int pair[2];
    // Close-on-exec on both ends: no other child of ours (the OCR helper) may hold them,
    // or the host would not notice when we go.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return fail(QStringLiteral("socketpair: %1").arg(errno));
    }
    Fd ours{pair[0]};
    Fd theirs{pair[1]};
    if (theirs.fd == kHostFd) {
        // dup2 onto itself would keep close-on-exec set.
        theirs.fd = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kHostFd + 1);
        ::close(pair[1]);
        if (theirs.fd < 0) {
            return fail(QStringLiteral("fcntl: %1").arg(errno));
        }
    }
    const std::string path = QFile::encodeName(program).toStdString();
    std::vector<std::string> args{path};
    for (const QString& a : arguments) {
        args.push_back(a.toLocal8Bit().toStdString());
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs.fd, kHostFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kHostFd + 1);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return fail(
            QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(strerror(spawned))));
    }
    std::unique_ptr<HostProcess> process(new HostProcess);
    process->m_pid = pid;
    // A descriptor that becomes readable when the process ends (Linux 5.3 and later;
    // called directly, as glibc's wrapper is not declared for C++ in Debian 12).
    process->m_pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    process->m_channel = std::make_unique<HostChannel>(ours.release());
    return process;
}

HostProcess::~HostProcess() {
    kill();
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
    }
}

bool HostProcess::reap(bool block) {
    if (m_reaped) {
        return true;
    }
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_t(m_pid), &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_t(m_pid) || (got < 0 && errno == ECHILD)) {
        m_reaped = true;
        m_crashed = got == pid_t(m_pid) && WIFSIGNALED(status);
    }
    return m_reaped;
}

bool HostProcess::waitForExit(int timeoutMs) {
    if (reap(false)) {
        return true;
    }
    if (m_pidfd < 0) {
        return false;
    }
    // The process descriptor becomes readable when the process has ended.
    pollfd p{m_pidfd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && reap(true);
}

void HostProcess::kill() {
    if (m_reaped || m_pid <= 0) {
        return;
    }
    ::kill(pid_t(m_pid), SIGKILL);
    reap(true);
}

void HostProcess::closeChannel() {
    m_channel.reset();
}

} // namespace scan::internal
