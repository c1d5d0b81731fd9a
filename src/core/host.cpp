#include "core/host.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelk {

namespace {

void system_wall_clock(timeval *now)
{
    gettimeofday(now, nullptr);
}

double system_monotonic()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool system_sleep_until(double deadline)
{
    if (!(deadline > 0))
        return true;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline);
    ts.tv_nsec = static_cast<long>((deadline - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec++;
        ts.tv_nsec -= 1000000000L;
    }
    // An absolute deadline: however often a signal wakes the caller, sleeping
    // again to the same deadline loses nothing.
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != EINTR;
}

// In a new process about to start a program: every descriptor but the
// standard streams is closed when the program starts, those pelk itself
// inherited included (the program gets 0, 1 and 2 only). Marking them
// close-on-exec rather than closing them keeps a descriptor the new process
// still needs until the exec, such as the pipe that reports its failure.
void close_on_exec_from(int first)
{
    if (close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11: every descriptor up to the limit, one by one.
    rlimit rl{};
    long last = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? static_cast<long>(rl.rlim_cur)
                                                                                    : 65536;
    for (long fd = first; fd < last; fd++) {
        int flags = fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

// In a new process about to start a program: the signals the run catches
// or ignores for itself go back to their defaults (a hang-up ignored by a
// detached run stays ignored, as for any program started in the background).
void default_signals()
{
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGWINCH, SIGXFSZ})
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

const char *system_env(const char *name)
{
    return std::getenv(name);
}

bool system_command_output(const std::vector<std::string> &argv, std::string &out, size_t max_bytes)
{
    out.clear();
    if (argv.empty())
        return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Told apart from the program's own status 127: the exec itself failed.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        // Close-on-exec: the program gets the null device on 0 and 2 only.
        int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        dup2(fds[1], STDOUT_FILENO);
        close_on_exec_from(STDERR_FILENO + 1);
        default_signals();
        execvp(args[0], args.data());
        int e = errno;
        ssize_t ignored = write(report[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    close(fds[1]);
    close(report[1]);
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size_t take = std::min(static_cast<size_t>(n), max_bytes - std::min(max_bytes, out.size()));
        out.append(buf, take);
        if (out.size() >= max_bytes)
            break;   // the rest is not wanted: closing the pipe ends the program's writes
    }
    close(fds[0]);
    int e = 0;
    bool exec_failed = read(report[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e);
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return !exec_failed;
}

int system_spawn(const char *cmd, const char *arg, const char *fail_text, rlim_t nofile_limit)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // A group of its own, so that stopping an overrunning command
        // reaches whatever it started too.
        setpgid(0, 0);
        default_signals();
        close_on_exec_from(STDERR_FILENO + 1);
        rlimit rl{};
        if (nofile_limit != 0 && getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != nofile_limit) {
            rl.rlim_cur = nofile_limit;
            setrlimit(RLIMIT_NOFILE, &rl);
        }
        char *const argv[] = {const_cast<char *>(cmd), const_cast<char *>(arg), nullptr};
        execvp(cmd, argv);
        std::fprintf(stderr, "pelk: %s: %s\n", fail_text, std::strerror(errno));
        _exit(1);
    }
    // Also here, so the group exists before anyone signals it.
    setpgid(pid, pid);
    return pid;
}

} // namespace

host_facts host_from_system()
{
    host_facts h;
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0)
        name[0] = '\0';
    name[sizeof name - 1] = '\0';
    h.hostname = name;
    h.hostname = h.hostname.substr(0, h.hostname.find('.'));
    utsname u{};
    if (uname(&u) == 0) {
        h.sysname = u.sysname;
        h.release = u.release;
        h.version = u.version;
        h.machine = u.machine;
        h.nodename = u.nodename;
    }
    h.wall_clock = system_wall_clock;
    h.monotonic = system_monotonic;
    h.sleep_until = system_sleep_until;
    h.env = system_env;
    h.command_output = system_command_output;
    h.spawn = system_spawn;
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0)
        h.started_nofile_limit = rl.rlim_cur;
    return h;
}

} // namespace pelk
