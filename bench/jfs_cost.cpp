// Cost of the filesystem query on this machine: the reader's rounds as a
// capture run makes them every interval (the mount table read once, the
// entries something shows asked through the helpers), the CPU of the run and
// of its helpers per round, beside a bare statfs() of the same mount points
// in this process and of every entry of the table (what a monitor without
// helpers would pay). Mount points on local filesystems are asked by the
// run itself; --helpers sends every one through the helpers, to measure
// what a machine of network or FUSE mounts pays.
//
//   jfs_cost [--rounds N] [--reps N] [--helpers]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "sources/jfs.h"
#include "views/jfs.h"

namespace {

double process_cpu_us()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// CPU of this process's children (the helpers) so far, from each one's
// scheduler statistics (nanoseconds on the CPU).
double children_cpu_us()
{
    double total = 0;
    const std::string me = std::to_string(getpid());
    DIR *d = opendir("/proc");
    if (!d)
        return 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        std::ifstream st(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) != 2 || std::to_string(ppid) != me)
            continue;
        std::ifstream sched(std::string("/proc/") + e->d_name + "/schedstat");
        double ns = 0;
        if (sched >> ns)
            total += ns / 1e3;
    }
    closedir(d);
    return total;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double bare_rounds(const std::vector<std::string> &paths, int rounds)
{
    struct statfs fs {};
    double t0 = process_cpu_us();
    for (int r = 0; r < rounds; r++)
        for (const std::string &p : paths)
            statfs(p.c_str(), &fs);
    return (process_cpu_us() - t0) / rounds;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 5000, reps = 5;
    bool helpers_only = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc)
            reps = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--helpers") == 0)
            helpers_only = true;
        else {
            std::fprintf(stderr, "usage: jfs_cost [--rounds N] [--reps N] [--helpers]\n");
            return 2;
        }
    }
    pelk::sources src;
    pelk::proc_init(src, "");
    pelk::jfs_reader rd;
    rd.local_here = !helpers_only;
    pelk::jfs_load(src, rd, 1);
    pelk::jfs_choose_queries(rd);
    std::vector<pelk::jfs_space> space;
    pelk::jfs_query(src, rd, space);   // helpers started, mount set read

    std::vector<std::string> asked, every;
    for (size_t p = 0; p < rd.paths.size(); p++)
        if (rd.ask[p])
            asked.push_back(rd.paths[p]);
    for (const pelk::jfs &e : rd.table)
        every.push_back(e.name);

    std::vector<double> run, helpers, total, bare, floor;
    for (int k = 0; k < reps; k++) {
        double r0 = process_cpu_us(), h0 = children_cpu_us();
        for (int r = 0; r < rounds; r++)
            pelk::jfs_query(src, rd, space);
        double r1 = process_cpu_us(), h1 = children_cpu_us();
        run.push_back((r1 - r0) / rounds);
        helpers.push_back((h1 - h0) / rounds);
        total.push_back((r1 - r0 + h1 - h0) / rounds);
        bare.push_back(bare_rounds(asked, rounds));
        floor.push_back(bare_rounds(every, rounds));
    }
    int answered = 0;
    for (const pelk::jfs_space &s : space)
        answered += s.status == pelk::jfs_status::answered;
    size_t by_helpers = 0;
    for (size_t p = 0; p < rd.paths.size(); p++)
        by_helpers += rd.remote[p] ? 1 : 0;
    std::printf("mount table: %zu entries, %zu mount points asked (%zu by helpers), %d entries answered; "
                "%d rounds x %d\n",
                rd.table.size(), asked.size(), by_helpers, answered, rounds, reps);
    std::printf("  %-44s %8.1f us/round\n", "query, the run", median(run));
    std::printf("  %-44s %8.1f us/round\n", "query, its helpers", median(helpers));
    std::printf("  %-44s %8.1f us/round\n", "query, run and helpers", median(total));
    std::printf("  %-44s %8.1f us/round\n", "bare statfs() of the mount points asked", median(bare));
    std::printf("  %-44s %8.1f us/round\n", "bare statfs() of every table entry", median(floor));
    return 0;
}
