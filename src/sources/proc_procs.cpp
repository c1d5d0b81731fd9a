#include "sources/proc_procs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "sources/proc_pid_files.h"

namespace pelk {

namespace {

// The kernel's record of one directory entry (getdents64).
struct dirent64_rec {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// A stat line is at most about 1,100 bytes (52 numbers and a 64-byte name);
// the 39 fields read here always fit.
constexpr size_t stat_room = 2048;

// Calls each(name) for every numeric directory entry of /proc, in
// the listing's order. Returns false when the listing failed.
template <typename F> bool list_pids(procs_reader &rd, F each)
{
    if (lseek(rd.dirfd, 0, SEEK_SET) < 0)
        return false;
    for (;;) {
        long n = syscall(SYS_getdents64, rd.dirfd, rd.dents.data(), rd.dents.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        for (long off = 0; off < n;) {
            auto *d = reinterpret_cast<const dirent64_rec *>(rd.dents.data() + off);
            off += d->d_reclen;
            if (d->d_type != DT_DIR && d->d_type != DT_UNKNOWN)
                continue;
            if (d->d_name[0] < '1' || d->d_name[0] > '9' || !isnumbers(d->d_name))
                continue;
            each(d->d_name);
        }
    }
}

// A record of the previous reading may stand for this one when the process
// is provably the same (its schedstat descriptor has been open since before
// that reading), it has one thread, which is neither a zombie nor gone, and
// that thread's run time has not moved: a process that has not run has
// used no CPU, made no fault and done no I/O. With more threads the first
// one's run time says nothing of the others (a new thread is made by a
// running one, so a single thread that has not run has made none).
bool unchanged_since(const procsinfo &was, uint64_t runtime)
{
    return runtime != 0 && was.pi_runtime == runtime && was.junk == 1 && was.pi_state != 'Z' &&
           was.pi_state != 'X';
}

// One reading of the listing in progress: the table it fills, where it
// stands in the previous reading's records and in the kept descriptors,
// and what it has seen so far.
struct reading {
    explicit reading(procs_table &table) : t(table) {}
    procs_table &t;
    const procs_table *last = nullptr;   // the previous reading's table, when its records may be carried
    size_t last_n = 0;                   // its records
    size_t j = 0;                        // the next of them to compare
    size_t k = 0;                        // the next of rd.kept
    bool use_runtime = false;            // read each process's run time (schedstat)
    int missing_runtime = 0;             // processes read without a schedstat file
    bool ascending = true;               // the listing came in pid order so far
    int32_t last_pid = 0;
    char text[stat_room];                // the stat line
};

// The run time of one process (its schedstat), read before its stat.
struct run_time {
    uint64_t ns = 0;                     // 0 when not read
    bool fresh = false;                  // read through a descriptor opened now, not a kept one
    bool missing = false;                // the process has no schedstat file
};

// The process id a directory's name (all digits) gives; at most its first
// nine digits are read, so that no name overflows it.
int32_t pid_of(const char *name)
{
    int32_t pid = 0;
    for (const char *c = name; *c && pid < 100000000; c++)
        pid = pid * 10 + (*c - '0');
    return pid;
}

// Closes the kept descriptors of the processes, from the next one on, that
// are no longer listed (they ended): those before pid, or with pid -1 all
// that are left.
void close_ended(procs_reader &rd, reading &r, int32_t pid = -1)
{
    while (r.k < rd.kept.size() && (pid < 0 || rd.kept[r.k].pid < pid)) {
        pid_close_kept(rd, rd.kept[r.k].sched_fd);
        pid_close_kept(rd, rd.kept[r.k++].stat_fd);
    }
}

// The kept descriptors of pid, when it has some.
kept_files take_kept(procs_reader &rd, reading &r, int32_t pid)
{
    close_ended(rd, r, pid);
    kept_files files{pid};
    if (r.k < rd.kept.size() && rd.kept[r.k].pid == pid)
        files = rd.kept[r.k++];
    return files;
}

// The run time first, so that a thread started after it was read is seen
// in the stat line read after it.
run_time read_run_time(procs_reader &rd, const char *name, kept_files &files)
{
    run_time rt;
    char path[48];
    std::snprintf(path, sizeof path, "%s/schedstat", name);
    char sched[128];
    ssize_t got = pid_read_kept(rd, files.sched_fd, path, true, sched, sizeof sched, &rt.fresh);
    if (got > 0)
        rt.ns = parse_schedstat(sched, static_cast<size_t>(got));
    else
        rt.missing = errno == ENOENT;
    return rt;
}

// The previous reading's record of pid, or nullptr.
const procsinfo *previous_record(reading &r, int32_t pid)
{
    while (r.j < r.last_n && r.last->rec[r.j].pi_pid < pid)
        r.j++;
    if (r.j < r.last_n && r.last->rec[r.j].pi_pid == pid)
        return &r.last->rec[r.j];
    return nullptr;
}

// Reads the stat line (and the io, when asked) of one process into rec.
// False, with the failure counted, when the stat cannot be read or parsed.
bool read_stat(procs_reader &rd, reading &r, const char *name, kept_files &files, const run_time &rt,
               procsinfo &rec)
{
    // The stat of a process seen before stays open while it keeps needing
    // it (it runs, or has several threads).
    char path[48];
    std::snprintf(path, sizeof path, "%s/stat", name);
    bool keep_stat = !r.use_runtime || (!rt.fresh && rt.ns != 0);
    ssize_t got = pid_read_kept(rd, files.stat_fd, path, keep_stat, r.text, sizeof r.text);
    double at = procs_now(rd);
    if (got <= 0 || !parse_stat(r.text, static_cast<size_t>(got), rec)) {
        pid_failed(rd, path);
        return false;
    }
    rec.pi_runtime = rt.ns;
    rec.pi_read_at = at;
    r.missing_runtime += rt.missing ? 1 : 0;
    rec.io_bytes = -1;
    if (rd.want_io) {
        char io[1024];
        std::snprintf(path, sizeof path, "%s/io", name);
        ssize_t got_io = pid_read(rd, path, io, sizeof io);
        if (got_io > 0)
            rec.io_bytes = parse_io(io, static_cast<size_t>(got_io));
    }
    return true;
}

// One listed process into the next record of the table: carried from the
// previous reading when it has not run since, otherwise read.
void read_process(procs_reader &rd, reading &r, const char *name)
{
    int32_t pid = pid_of(name);
    kept_files files = take_kept(rd, r, pid);
    procs_table &t = r.t;
    if (static_cast<size_t>(t.filled) == t.rec.size())
        procs_size(t, t.filled + static_cast<int>(t.rec.size() / 4) + 1);
    procsinfo &rec = t.rec[static_cast<size_t>(t.filled)];
    run_time rt;
    if (r.use_runtime)
        rt = read_run_time(rd, name, files);
    const procsinfo *was = r.last && !rt.fresh ? previous_record(r, pid) : nullptr;
    bool read = true;
    if (was && unchanged_since(*was, rt.ns)) {
        rec = *was;
        rec.pi_read_at = procs_now(rd);
        // It sleeps: its stat need not stay open.
        pid_close_kept(rd, files.stat_fd);
        rd.carried++;
    } else {
        read = read_stat(rd, r, name, files, rt, rec);
    }
    if (files.sched_fd >= 0 || files.stat_fd >= 0)
        rd.kept_next.push_back(files);
    if (!read)
        return;
    if (rec.pi_pid <= r.last_pid)
        r.ascending = false;
    r.last_pid = rec.pi_pid;
    t.filled++;
}

// The failures of this reading, through the error path.
void report_failures(sources &src, const procs_reader &rd)
{
    if (rd.interval_failures == 0)
        return;
    char msg[120];
    std::snprintf(msg, sizeof msg, "%d process files unreadable, e.g. /proc/%s", rd.interval_failures,
                  rd.last_failed);
    error(src, msg);
    if (src.error_on)
        std::fprintf(stderr, "pelk: %s\n", msg);
}

} // namespace

void procs_init(procs_reader &rd)
{
    long page = sysconf(_SC_PAGESIZE);
    rd.page_kb = page >= 1024 ? page / 1024 : 4;
    long hz = sysconf(_SC_CLK_TCK);
    rd.ticks = hz > 0 ? hz : 100;
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rlimit want = rl;
        want.rlim_cur = rl.rlim_max == RLIM_INFINITY ? rl.rlim_cur + rd.keep_max : rl.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &want) == 0)
            rl = want;
    }
    // Room for the run's other files and the snapshot commands.
    if (rl.rlim_cur != RLIM_INFINITY)
        rd.keep_max = std::min<size_t>(rd.keep_max, rl.rlim_cur > 256 ? rl.rlim_cur - 256 : 0);
}

void procs_close(procs_reader &rd)
{
    for (kept_files &k : rd.kept) {
        pid_close_kept(rd, k.sched_fd);
        pid_close_kept(rd, k.stat_fd);
    }
    rd.kept.clear();
    if (rd.dirfd >= 0)
        close(rd.dirfd);
    rd.dirfd = -1;
}

void procs_size(procs_table &t, int n)
{
    if (static_cast<size_t>(n) > t.rec.size())
        t.rec.resize(static_cast<size_t>(n) + 128);
}

int procs_count(sources &src, procs_reader &rd)
{
    if (!procs_open_dir(src, rd))
        return 0;
    int n = 0;
    bool listed = list_pids(rd, [&n](const char *) { n++; });
    procs_end_reading(src, rd);
    return listed ? n : 0;
}

int proc_procs(sources &src, procs_reader &rd, procs_table &t, const procs_table *last)
{
    t.filled = 0;
    t.details.clear();
    t.page_kb = rd.page_kb;
    t.ticks = rd.ticks;
    t.io_read = rd.want_io;
    rd.interval_failures = 0;
    rd.carried = 0;
    if (!procs_open_dir(src, rd))
        return 0;
    reading r(t);
    // The previous reading's records, when they are still whole and read
    // what this reading needs.
    if (rd.carry && rd.keep && last && last != &t && rd.readings > 0 && last->reading == rd.readings &&
        (!rd.want_io || last->io_read)) {
        r.last = last;
        r.last_n = std::min(static_cast<size_t>(std::max(last->filled, 0)), last->rec.size());
    }
    // The run times tell which processes slept through the interval; a
    // kernel without schedstat files gives none.
    r.use_runtime = rd.carry && rd.keep && !rd.no_runtime;
    rd.kept_next.clear();
    rd.kept_next.reserve(t.rec.size());   // grows with the table, not process by process
    bool listed = list_pids(rd, [&](const char *name) { read_process(rd, r, name); });
    close_ended(rd, r);
    rd.kept.swap(rd.kept_next);
    if (r.missing_runtime > 0 && r.missing_runtime == t.filled)
        rd.no_runtime = 1;
    procs_end_reading(src, rd);
    t.reading = ++rd.readings;
    if (!listed) {
        error(src, "opendir(/proc) failed");
        t.filled = 0;
        return 0;
    }
    // /proc lists processes in pid order; a replayed root need not, and
    // pairing merges two tables in pid order.
    if (!r.ascending)
        std::sort(t.rec.begin(), t.rec.begin() + t.filled,
                  [](const procsinfo &a, const procsinfo &b) { return a.pi_pid < b.pi_pid; });
    report_failures(src, rd);
    return t.filled;
}

} // namespace pelk
