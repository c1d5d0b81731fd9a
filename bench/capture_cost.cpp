// Per-snapshot cost of a capture run: runs pelk in the foreground with a
// short and a long snapshot count and divides the difference in CPU time
// (user + system, from the kernel's accounting of the finished process) by
// the difference in snapshots, so start-up and exit cancel out. Also prints
// the peak resident memory of the long run.
//
//   capture_cost [--pelk PATH] [--small N] [--large N] [--reps N] [-- extra pelk options]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct sample {
    double cpu_us = 0;
    long max_rss_kb = 0;
};

sample run_once(const std::string &pelk, int count, const std::vector<std::string> &extra)
{
    char dir[] = "/tmp/pelk-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    std::string file = std::string(dir) + "/run.pelk";
    pid_t pid = fork();
    if (pid == 0) {
        setenv("PELKDEBUG", "1", 1);
        std::vector<std::string> args = {pelk, "-F", file, "-s", "0", "-c", std::to_string(count)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(pelk.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "capture_cost: %s exited with status %d\n", pelk.c_str(), WEXITSTATUS(status));
        std::exit(1);
    }
    unlink(file.c_str());
    rmdir(dir);
    sample s;
    s.cpu_us = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
    s.max_rss_kb = ru.ru_maxrss;
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    std::string pelk = "build/pelk";
    int small = 100, large = 5000, reps = 5;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--" ) {
            extra.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "usage: capture_cost [--pelk PATH] [--small N] [--large N] [--reps N] [-- options]\n");
            return 2;
        }
        if (a == "--pelk")
            pelk = argv[++i];
        else if (a == "--small")
            small = std::atoi(argv[++i]);
        else if (a == "--large")
            large = std::atoi(argv[++i]);
        else if (a == "--reps")
            reps = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "capture_cost: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (large <= small || reps < 1) {
        std::fprintf(stderr, "capture_cost: --large must exceed --small, --reps at least 1\n");
        return 2;
    }
    std::vector<double> per_snap;
    long rss = 0;
    for (int r = 0; r < reps; r++) {
        sample a = run_once(pelk, small, extra);
        sample b = run_once(pelk, large, extra);
        per_snap.push_back((b.cpu_us - a.cpu_us) / (large - small));
        rss = std::max(rss, b.max_rss_kb);
    }
    std::sort(per_snap.begin(), per_snap.end());
    std::printf("capture run, every area: %.1f us CPU per snapshot (median of %d; min %.1f, max %.1f), "
                "peak RSS %ld KB (%d snapshots)\n",
                per_snap[per_snap.size() / 2], reps, per_snap.front(), per_snap.back(), rss, large);
    return 0;
}
