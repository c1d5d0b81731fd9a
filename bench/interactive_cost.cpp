// Per-interval cost of the interactive screen: runs pelk on a pseudo-terminal
// of its own (no terminal emulator in the way), with a short and a long
// interval count (one second each unless --seconds says otherwise), reads and counts every byte pelk writes
// to the terminal, and takes the CPU time (user + system) from the kernel's
// accounting of the finished process. The differences between the long and
// the short run, divided by the difference in intervals, cancel start-up and
// exit: CPU microseconds and terminal bytes of one interval with nobody
// typing.
//
//   interactive_cost [--pelk PATH] [--short N] [--long N] [--reps N]
//                    [--rows R] [--cols C] [--keys KEYS] [--term TYPE]
//                    [--seconds S]
//
// With --here OUT N it runs pelk once, for N intervals, on the terminal it
// was itself started on (a tmux window, say) and writes pelk's CPU
// microseconds to the file OUT.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct options {
    std::string pelk = "build/pelk";
    int short_count = 5, long_count = 25, reps = 3;
    int rows = 0, cols = 100;     // rows 0: room for the panels of this machine
    std::string keys = "cl";      // the PELK start-up keys: CPU and long-term panels
    std::string term = "xterm";
    std::string here_out;         // --here: run on this terminal, CPU to this file
    int here_count = 0;
    std::string seconds = "1";    // the interval, -s
};

struct sample {
    double cpu_us = 0;
    double bytes = 0;
};

double cpu_us(const rusage &ru)
{
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
}

// pelk for count intervals on the terminal this process runs on.
int run_here(const options &o)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("PELK", o.keys.c_str(), 1);
        unsetenv("LINES");
        unsetenv("COLUMNS");
        std::string n = std::to_string(o.here_count);
        execl(o.pelk.c_str(), o.pelk.c_str(), "-s", o.seconds.c_str(), "-c", n.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    FILE *out = std::fopen(o.here_out.c_str(), "w");
    if (!out || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    std::fprintf(out, "%.0f\n", cpu_us(ru));
    return std::fclose(out) == 0 ? 0 : 1;
}

sample run_once(const options &o, int count)
{
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(o.rows);
    ws.ws_col = static_cast<unsigned short>(o.cols);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        std::perror("interactive_cost: forkpty");
        std::exit(1);
    }
    if (pid == 0) {
        setenv("TERM", o.term.c_str(), 1);
        setenv("PELK", o.keys.c_str(), 1);
        unsetenv("LINES");
        unsetenv("COLUMNS");
        std::string n = std::to_string(count);
        execl(o.pelk.c_str(), o.pelk.c_str(), "-s", o.seconds.c_str(), "-c", n.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    sample s;
    char buf[65536];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            s.bytes += static_cast<double>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;   // EIO once pelk has ended and the terminal is closed
    }
    close(master);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "interactive_cost: %s ended with status %d\n", o.pelk.c_str(), status);
        std::exit(1);
    }
    s.cpu_us = cpu_us(ru);
    return s;
}

int cpu_lines()
{
    FILE *f = std::fopen("/proc/stat", "r");
    int n = 0;
    char line[4096];
    if (f && std::fgets(line, sizeof line, f))
        while (std::fgets(line, sizeof line, f) && std::strncmp(line, "cpu", 3) == 0)
            n++;
    if (f)
        std::fclose(f);
    return n;
}

void report(const char *what, std::vector<double> v, const char *unit)
{
    std::sort(v.begin(), v.end());
    std::printf("  %-28s %10.1f %s (median of %zu; min %.1f, max %.1f)\n", what, v[v.size() / 2], unit, v.size(),
                v.front(), v.back());
}

} // namespace

int main(int argc, char **argv)
{
    options o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "usage: interactive_cost [--pelk PATH] [--short N] [--long N] [--reps N] "
                                 "[--rows R] [--cols C] [--keys KEYS] [--term TYPE] [--seconds S]\n");
            return 2;
        }
        std::string v = argv[++i];
        if (a == "--here" && i + 1 < argc) {
            o.here_out = v;
            o.here_count = std::atoi(argv[++i]);
        } else if (a == "--pelk")
            o.pelk = v;
        else if (a == "--short")
            o.short_count = std::atoi(v.c_str());
        else if (a == "--long")
            o.long_count = std::atoi(v.c_str());
        else if (a == "--reps")
            o.reps = std::atoi(v.c_str());
        else if (a == "--rows")
            o.rows = std::atoi(v.c_str());
        else if (a == "--cols")
            o.cols = std::atoi(v.c_str());
        else if (a == "--keys")
            o.keys = v;
        else if (a == "--term")
            o.term = v;
        else if (a == "--seconds")
            o.seconds = v;
        else {
            std::fprintf(stderr, "interactive_cost: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (o.long_count <= o.short_count || o.short_count < 1 || o.reps < 1) {
        std::fprintf(stderr, "interactive_cost: --long must exceed --short (at least 1), --reps at least 1\n");
        return 2;
    }
    if (!o.here_out.empty())
        return run_here(o);
    int cpus = cpu_lines();
    if (o.rows <= 0)
        o.rows = std::min(1000, cpus + 40);   // title, graph (22 rows), CPU panel (cpus + 6) and spare
    std::vector<double> cpu, bytes;
    for (int r = 0; r < o.reps; r++) {
        // Both runs at once: half the waiting, and each has its own terminal.
        sample a, b;
        std::thread t([&] { a = run_once(o, o.short_count); });
        b = run_once(o, o.long_count);
        t.join();
        double n = o.long_count - o.short_count;
        cpu.push_back((b.cpu_us - a.cpu_us) / n);
        bytes.push_back((b.bytes - a.bytes) / n);
    }
    std::printf("interactive, PELK=%s, -s %s, %dx%d %s terminal, %d CPUs, intervals %d and %d:\n", o.keys.c_str(),
                o.seconds.c_str(), o.cols, o.rows, o.term.c_str(), cpus, o.short_count, o.long_count);
    report("CPU per interval", cpu, "us");
    report("terminal bytes per interval", bytes, "bytes");
    return 0;
}
