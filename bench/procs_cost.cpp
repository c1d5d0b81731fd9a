// Cost of the process area in this process: the reading of /proc (listing,
// then the stat of every process that has run, or the whole table when the
// mode needs it), pairing, sorting, the choice of listed processes and
// their statm, and the TOP lines, as a capture run does each interval;
// beside it the bare system calls of listing /proc and reading stat and
// statm of every process (open, read, close), and the heap allocations per
// interval once the tables have grown. With --extra N it first starts N
// sleeping children, so the figures can be taken at several sizes; --mode
// chooses the top-process mode (3, the capture default; 4 reads every stat).
//
//   procs_cost [--extra N] [--passes N] [--reps N] [--mode M]

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "capture/capture_file.h"
#include "core/settings.h"
#include "sources/proc_procs.h"
#include "sources/store.h"
#include "views/top.h"

namespace {

std::atomic<long> allocations{0};

double cpu_us()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
}

// The floor: list /proc, and open, read and close stat and statm of every
// process.
void floor_pass(int dirfd, std::vector<char> &dents)
{
    char buf[4096];
    lseek(dirfd, 0, SEEK_SET);
    for (;;) {
        long n = syscall(SYS_getdents64, dirfd, dents.data(), dents.size());
        if (n <= 0)
            return;
        for (long off = 0; off < n;) {
            struct d64 {
                uint64_t ino;
                int64_t off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            auto *d = reinterpret_cast<const d64 *>(dents.data() + off);
            off += d->reclen;
            if (d->name[0] < '1' || d->name[0] > '9')
                continue;
            for (const char *leaf : {"stat", "statm"}) {
                char path[64];
                std::snprintf(path, sizeof path, "%s/%s", d->name, leaf);
                int fd = openat(dirfd, path, O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                if (read(fd, buf, sizeof buf) < 0)
                    std::perror("read");
                close(fd);
            }
        }
    }
}

std::vector<pid_t> start_sleepers(int n)
{
    std::vector<pid_t> kids;
    for (int i = 0; i < n; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            pause();
            _exit(0);
        }
        if (pid < 0)
            break;
        kids.push_back(pid);
    }
    return kids;
}

} // namespace

// Counts every allocation (kept out of line, so the compiler does not pair
// the malloc and free inside them with new and delete).
__attribute__((noinline)) void *operator new(size_t n)
{
    allocations++;
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void *p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept { std::free(p); }

int main(int argc, char **argv)
{
    int extra = 0, passes = 200, reps = 5, mode = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--extra")
            extra = std::atoi(argv[i + 1]);
        else if (a == "--passes")
            passes = std::atoi(argv[i + 1]);
        else if (a == "--reps")
            reps = std::atoi(argv[i + 1]);
        else if (a == "--mode")
            mode = std::atoi(argv[i + 1]);
    }
    std::vector<pid_t> kids = start_sleepers(extra);

    using namespace pelk;
    sources src;
    proc_init(src, "");
    procs_reader rd;
    procs_init(rd);
    data snaps[2];
    int n = procs_count(src, rd);
    procs_size(snaps[0].procs, n);
    procs_size(snaps[1].procs, n);
    settings set;
    set.interactive = 0;
    set.show_topmode = static_cast<top_mode>(mode);
    top_view view;
    capture_file fp;
    area_out out;
    out.fp = &fp;
    int cur = 0;
    int listed = 0;
    long carried = 0;
    // One interval of the area, as the run loop drives it.
    auto pass = [&]() {
        data &p = snaps[cur];
        data &q = snaps[cur ^ 1];
        rd.want_io = mode == 5;
        rd.carry = mode == 3 || mode == 5;
        proc_procs(src, rd, p.procs, &q.procs);
        carried += rd.carried;
        const readers shared;
        const host_facts host{};
        interval iv{p, q, 1.0, "T0002", 2, 0, set, shared, host};
        top_wanted(iv, view, out, p.procs.details, p.procs.cmd_room);
        proc_details(src, rd, p.procs);
        fp.used = 0;
        top_area(iv, view, out);
        listed = static_cast<int>(view.rows.size());
        cur ^= 1;
    };
    for (int i = 0; i < 5; i++)
        pass();   // warm: the tables have grown

    std::vector<char> dents(64 * 1024);
    int dirfd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<double> ours, floor, ratio;
    long allocs = 0;
    carried = 0;
    for (int r = 0; r < reps; r++) {
        long before = allocations;
        double t0 = cpu_us();
        for (int i = 0; i < passes; i++)
            pass();
        double t1 = cpu_us();
        allocs += allocations - before;
        for (int i = 0; i < passes; i++)
            floor_pass(dirfd, dents);
        double t2 = cpu_us();
        ours.push_back((t1 - t0) / passes);
        floor.push_back((t2 - t1) / passes);
        ratio.push_back((t1 - t0) / (t2 - t1));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    int procs = snaps[cur ^ 1].procs.filled;
    double us = median(ours);
    std::printf("processes %d (listed %d, carried %.0f): process area %.1f us per interval (%.3f us per process), "
                "floor %.1f us, ratio %.2f, heap allocations per interval %.2f\n",
                procs, listed, static_cast<double>(carried) / (reps * passes), us, us / std::max(procs, 1),
                median(floor), median(ratio), static_cast<double>(allocs) / (reps * passes));
    for (pid_t k : kids)
        kill(k, SIGKILL);
    for (pid_t k : kids)
        waitpid(k, nullptr, 0);
    return 0;
}
