#include "sources/proc_procs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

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

constexpr size_t dents_size = 64 * 1024;
// A stat line is at most about 1,100 bytes (52 numbers and a 64-byte name);
// the 39 fields read here always fit.
constexpr size_t stat_room = 2048;

// A bounded cursor over one file's text.
struct cursor {
    const char *s;
    const char *end;

    bool at_end() const { return s >= end; }
    bool blank()
    {
        if (s >= end || *s != ' ')
            return false;
        while (s < end && *s == ' ')
            s++;
        return true;
    }
    bool u64(uint64_t &v)
    {
        const char *b = s;
        uint64_t x = 0;
        while (s < end && *s >= '0' && *s <= '9') {
            unsigned d = static_cast<unsigned>(*s - '0');
            if (x > (UINT64_MAX - d) / 10)
                return false;
            x = x * 10 + d;
            s++;
        }
        if (s == b)
            return false;
        v = x;
        return true;
    }
    bool i64(int64_t &v)
    {
        bool neg = s < end && *s == '-';
        if (neg)
            s++;
        uint64_t x = 0;
        if (!u64(x))
            return false;
        if (neg ? x > uint64_t(INT64_MAX) + 1 : x > uint64_t(INT64_MAX))
            return false;
        v = neg ? static_cast<int64_t>(0 - x) : static_cast<int64_t>(x);
        return true;
    }
    bool i32(int32_t &v)
    {
        int64_t x = 0;
        if (!i64(x) || x < INT32_MIN || x > INT32_MAX)
            return false;
        v = static_cast<int32_t>(x);
        return true;
    }
    bool u32(uint32_t &v)
    {
        uint64_t x = 0;
        if (!u64(x) || x > UINT32_MAX)
            return false;
        v = static_cast<uint32_t>(x);
        return true;
    }
    // " value" of each field in turn.
    template <typename... T> bool fields(T &...v) { return ((blank() && one(v)) && ...); }
    bool one(uint64_t &v) { return u64(v); }
    bool one(int64_t &v) { return i64(v); }
    bool one(int32_t &v) { return i32(v); }
    bool one(uint32_t &v) { return u32(v); }
};

// Builds "PID/leaf" relative to /proc.
void rel_path(char (&path)[48], int32_t pid, const char *leaf)
{
    std::snprintf(path, sizeof path, "%d/%s", static_cast<int>(pid), leaf);
}

void note_failure(procs_reader &rd, const char *path)
{
    rd.failures++;
    rd.interval_failures++;
    std::snprintf(rd.last_failed, sizeof rd.last_failed, "%s", path);
}

double now(const procs_reader &rd)
{
    if (rd.clock)
        return rd.clock();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One read from offset 0 (a per-process file is made whole on its first
// read). Returns the bytes read, or -1.
ssize_t read_at_start(int fd, char *buf, size_t room)
{
    ssize_t n;
    do
        n = pread(fd, buf, room, 0);
    while (n < 0 && errno == EINTR);
    return n;
}

void close_kept(procs_reader &rd, int &fd)
{
    if (fd < 0)
        return;
    close(fd);
    fd = -1;
    rd.held--;
}

// Opens path relative to /proc by the kernel-file rule (a FIFO or a device
// planted in a replayed root is refused, never waited on). Out of
// descriptors, it gives back the descriptor kept last, keeps no more from
// then on, and tries once again.
int open_rel(procs_reader &rd, const char *path)
{
    int fd = open_kernel_file(rd.dirfd, path);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE))
        return fd;
    for (auto k = rd.kept_next.rbegin(); k != rd.kept_next.rend(); ++k) {
        if (k->stat_fd >= 0 || k->sched_fd >= 0) {
            close_kept(rd, k->stat_fd >= 0 ? k->stat_fd : k->sched_fd);
            break;
        }
    }
    rd.keep_max = rd.held;
    return open_kernel_file(rd.dirfd, path);
}

// Opens path relative to /proc, reads it once and closes it. Returns the
// bytes read, or -1.
ssize_t read_rel(procs_reader &rd, const char *path, char *buf, size_t room)
{
    int fd = open_rel(rd, path);
    if (fd < 0)
        return -1;
    ssize_t n = read_at_start(fd, buf, room);
    close(fd);
    return n;
}

// Reads through the kept descriptor fd when it is open and still reads;
// otherwise opens path and, with keep_it and room left, keeps the new
// descriptor in fd. A kept descriptor that fails to read belongs to a
// process that ended: it is closed, and *fresh tells that the one read now
// is not it. Returns the bytes read, or -1.
ssize_t read_kept(procs_reader &rd, int &fd, const char *path, bool keep_it, char *buf, size_t room,
                  bool *fresh = nullptr)
{
    if (fd >= 0) {
        ssize_t n = read_at_start(fd, buf, room);
        if (n > 0)
            return n;
        close_kept(rd, fd);
    }
    if (fresh)
        *fresh = true;
    int nfd = open_rel(rd, path);
    if (nfd < 0)
        return -1;
    ssize_t n = read_at_start(nfd, buf, room);
    if (n > 0 && keep_it && rd.keep && rd.held < rd.keep_max) {
        fd = nfd;
        rd.held++;
    } else {
        close(nfd);
    }
    return n;
}

bool open_proc_dir(sources &src, procs_reader &rd)
{
    if (rd.dirfd >= 0)
        return true;
    rd.dirname = kernel_path(src, "/proc");
    rd.dirfd = open(rd.dirname.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rd.dirfd < 0) {
        error(src, "opendir(/proc) failed");
        if (src.error_on)
            std::fprintf(stderr, "pelk: opendir(%s) failed: %s\n", rd.dirname.c_str(), std::strerror(errno));
        return false;
    }
    if (rd.dents.size() < dents_size)
        rd.dents.resize(dents_size);
    struct statfs fs {};
    constexpr long proc_magic = 0x9fa0;
    rd.keep = !src.reread && fstatfs(rd.dirfd, &fs) == 0 && static_cast<long>(fs.f_type) == proc_magic;
    return true;
}

// In re-open mode nothing stays open between readings, /proc itself
// included: a root whose proc is switched to another tree is read anew.
void end_of_reading(const sources &src, procs_reader &rd)
{
    if (src.reread && rd.dirfd >= 0) {
        close(rd.dirfd);
        rd.dirfd = -1;
    }
}

// Calls each(name, length) for every numeric directory entry of /proc, in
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

} // namespace

bool isnumbers(const char *s)
{
    for (; *s; s++)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

const char *get_state(char state, char (&buf)[16])
{
    switch (state) {
    case 'D': return "DiskSleep";
    case 'R': return "Running  ";
    case 'S': return "Sleeping ";
    case 'T': return "Traced   ";
    case 'W': return "Paging   ";
    case 'Z': return "Zombie   ";
    default:
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(static_cast<unsigned char>(state)));
        return buf;
    }
}

bool parse_stat(const char *text, size_t n, procsinfo &r)
{
    const char *end = text + n;
    const char *open = static_cast<const char *>(std::memchr(text, '(', n));
    if (!open)
        return false;
    // The name may hold anything, ")" and blanks included ("x) R 1 2"), so
    // it ends at the last ")" of the line, and the fields follow that one.
    const char *close = nullptr;
    for (const char *c = end; c > open + 1;) {
        if (*--c == ')') {
            close = c;
            break;
        }
    }
    if (!close)
        return false;
    cursor pid{text, open};
    while (pid.s < open && *pid.s == ' ')
        pid.s++;
    if (!pid.i32(r.pi_pid))
        return false;
    pid.blank();
    if (pid.s != open)
        return false;
    size_t len = std::min(static_cast<size_t>(close - open - 1), sizeof r.pi_comm - 1);
    std::memcpy(r.pi_comm, open + 1, len);
    r.pi_comm[len] = '\0';

    cursor c{close + 1, end};
    if (!c.blank() || c.at_end())
        return false;
    r.pi_state = *c.s++;
    // Fields 4 to 39 of proc(5), each checked for the kernel's type; those
    // not kept are read into s32 (printed "%d"), u64 and i64. Later kernels
    // add more, which are ignored.
    int32_t s32 = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    return c.fields(r.pi_ppid, r.pi_pgrp, s32, r.pi_tty_nr, s32, r.pi_flags, r.pi_minflt, u64, r.pi_majflt, u64,
                    r.pi_utime, r.pi_stime, i64, i64, r.pi_pri, r.pi_nice, r.junk, i64, r.pi_start_time, u64,
                    r.pi_rss, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, s32, s32);
}

bool parse_statm(const char *text, size_t n, statm_info &m)
{
    cursor c{text, text + n};
    if (!c.u64(m.statm_size))
        return false;
    return c.fields(m.statm_resident, m.statm_share, m.statm_trs, m.statm_lrs, m.statm_drs, m.statm_dt);
}

int64_t parse_io(const char *text, size_t n)
{
    const char *end = text + n;
    int64_t got[2] = {-1, -1};
    static constexpr const char *keys[2] = {"read_bytes:", "write_bytes:"};
    for (const char *line = text; line < end;) {
        const char *nl = static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char *stop = nl ? nl : end;
        for (int k = 0; k < 2; k++) {
            size_t kl = std::strlen(keys[k]);
            if (static_cast<size_t>(stop - line) > kl && std::memcmp(line, keys[k], kl) == 0) {
                cursor c{line + kl, stop};
                uint64_t v = 0;
                if (c.blank() && c.u64(v) && v <= uint64_t(INT64_MAX))
                    got[k] = static_cast<int64_t>(v);
            }
        }
        line = stop + 1;
    }
    if (got[0] < 0 || got[1] < 0)
        return -1;
    uint64_t sum = uint64_t(got[0]) + uint64_t(got[1]);
    return sum > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(sum);
}

uint64_t parse_schedstat(const char *text, size_t n)
{
    cursor c{text, text + n};
    uint64_t v = 0;
    return c.u64(v) ? v : 0;
}

size_t parse_cmdline(const char *text, size_t n, const char *comm, char *out, size_t size)
{
    if (size == 0)
        return 0;
    size_t k = 0;
    bool gap = false;
    for (size_t i = 0; i < n && k + 1 < size; i++) {
        char ch = text[i];
        if (ch == '\0') {
            gap = k > 0;
            continue;
        }
        if (gap) {
            out[k++] = ' ';
            gap = false;
            if (k + 1 >= size)
                break;
        }
        out[k++] = ch;
    }
    if (k == 0)
        k = static_cast<size_t>(std::max(0, std::snprintf(out, size, "[%s]", comm)));
    k = std::min(k, size - 1);
    out[k] = '\0';
    return k;
}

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
        close_kept(rd, k.sched_fd);
        close_kept(rd, k.stat_fd);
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
    if (!open_proc_dir(src, rd))
        return 0;
    int n = 0;
    bool listed = list_pids(rd, [&n](const char *) { n++; });
    end_of_reading(src, rd);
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
    if (!open_proc_dir(src, rd))
        return 0;
    // The previous reading's records, when they are still whole and read
    // what this reading needs.
    bool carry = rd.carry && rd.keep && last && last != &t && rd.readings > 0 && last->reading == rd.readings &&
                 (!rd.want_io || last->io_read);
    size_t last_n = carry ? std::min(static_cast<size_t>(std::max(last->filled, 0)), last->rec.size()) : 0;
    size_t j = 0;
    // The run times tell which processes slept through the interval; a
    // kernel without schedstat files gives none.
    bool use_runtime = rd.carry && rd.keep && !rd.no_runtime;
    int missing_runtime = 0;
    char text[stat_room];
    bool ascending = true;
    int32_t last_pid = 0;
    size_t k = 0;
    rd.kept_next.clear();
    rd.kept_next.reserve(t.rec.size());   // grows with the table, not process by process
    bool listed = list_pids(rd, [&](const char *name) {
        int32_t pid = 0;
        for (const char *c = name; *c && pid < 100000000; c++)
            pid = pid * 10 + (*c - '0');
        // Descriptors of processes no longer listed (ended) are closed.
        while (k < rd.kept.size() && rd.kept[k].pid < pid) {
            close_kept(rd, rd.kept[k].sched_fd);
            close_kept(rd, rd.kept[k++].stat_fd);
        }
        kept_files files{pid};
        if (k < rd.kept.size() && rd.kept[k].pid == pid)
            files = rd.kept[k++];
        if (static_cast<size_t>(t.filled) == t.rec.size())
            procs_size(t, t.filled + static_cast<int>(t.rec.size() / 4) + 1);
        procsinfo &r = t.rec[static_cast<size_t>(t.filled)];
        char path[48];

        // The run time first, so that a thread started after it was read
        // is seen in the stat line read after it.
        uint64_t runtime = 0;
        bool fresh = false;
        bool no_schedstat = false;
        if (use_runtime) {
            std::snprintf(path, sizeof path, "%s/schedstat", name);
            char sched[128];
            ssize_t got = read_kept(rd, files.sched_fd, path, true, sched, sizeof sched, &fresh);
            if (got > 0)
                runtime = parse_schedstat(sched, static_cast<size_t>(got));
            else
                no_schedstat = errno == ENOENT;
        }
        const procsinfo *was = nullptr;
        if (carry && !fresh) {
            while (j < last_n && last->rec[j].pi_pid < pid)
                j++;
            if (j < last_n && last->rec[j].pi_pid == pid)
                was = &last->rec[j];
        }
        if (was && unchanged_since(*was, runtime)) {
            r = *was;
            r.pi_read_at = now(rd);
            // It sleeps: its stat need not stay open.
            close_kept(rd, files.stat_fd);
            rd.carried++;
        } else {
            // The stat of a process seen before stays open while it keeps
            // needing it (it runs, or has several threads).
            std::snprintf(path, sizeof path, "%s/stat", name);
            bool keep_stat = !use_runtime || (!fresh && runtime != 0);
            ssize_t got = read_kept(rd, files.stat_fd, path, keep_stat, text, sizeof text);
            double at = now(rd);
            if (got <= 0 || !parse_stat(text, static_cast<size_t>(got), r)) {
                note_failure(rd, path);
                if (files.sched_fd >= 0 || files.stat_fd >= 0)
                    rd.kept_next.push_back(files);
                return;
            }
            r.pi_runtime = runtime;
            r.pi_read_at = at;
            missing_runtime += no_schedstat ? 1 : 0;
            r.io_bytes = -1;
            if (rd.want_io) {
                char io[1024];
                std::snprintf(path, sizeof path, "%s/io", name);
                ssize_t got_io = read_rel(rd, path, io, sizeof io);
                if (got_io > 0)
                    r.io_bytes = parse_io(io, static_cast<size_t>(got_io));
            }
        }
        if (files.sched_fd >= 0 || files.stat_fd >= 0)
            rd.kept_next.push_back(files);
        if (r.pi_pid <= last_pid)
            ascending = false;
        last_pid = r.pi_pid;
        t.filled++;
    });
    while (k < rd.kept.size()) {
        close_kept(rd, rd.kept[k].sched_fd);
        close_kept(rd, rd.kept[k++].stat_fd);
    }
    rd.kept.swap(rd.kept_next);
    if (missing_runtime > 0 && missing_runtime == t.filled)
        rd.no_runtime = 1;
    end_of_reading(src, rd);
    t.reading = ++rd.readings;
    if (!listed) {
        error(src, "opendir(/proc) failed");
        t.filled = 0;
        return 0;
    }
    // /proc lists processes in pid order; a replayed root need not, and
    // pairing merges two tables in pid order.
    if (!ascending)
        std::sort(t.rec.begin(), t.rec.begin() + t.filled,
                  [](const procsinfo &a, const procsinfo &b) { return a.pi_pid < b.pi_pid; });
    if (rd.interval_failures > 0) {
        char msg[120];
        std::snprintf(msg, sizeof msg, "%d process files unreadable, e.g. /proc/%s", rd.interval_failures,
                      rd.last_failed);
        error(src, msg);
        if (src.error_on)
            std::fprintf(stderr, "pelk: %s\n", msg);
    }
    return t.filled;
}

void proc_details(sources &src, procs_reader &rd, procs_table &t)
{
    if (t.details.empty() || !open_proc_dir(src, rd))
        return;
    size_t need = 0;
    for (const proc_detail &d : t.details)
        need += d.want_cmdline ? t.cmd_room : 0;
    if (t.cmdlines.size() < need)
        t.cmdlines.resize(need);
    size_t at = 0;
    for (proc_detail &d : t.details) {
        d.statm_ok = false;
        d.cmd_len = -1;
        if (d.index < 0 || d.index >= t.filled)
            continue;
        const procsinfo &r = t.rec[static_cast<size_t>(d.index)];
        char path[48];
        if (d.want_statm) {
            rel_path(path, r.pi_pid, "statm");
            char text[256];
            ssize_t n = read_rel(rd, path, text, sizeof text);
            d.statm_ok = n > 0 && parse_statm(text, static_cast<size_t>(n), d.statm);
            if (!d.statm_ok)
                note_failure(rd, path);
        }
        if (d.want_cmdline && t.cmd_room > 0) {
            rel_path(path, r.pi_pid, "cmdline");
            char text[4096];
            ssize_t n = read_rel(rd, path, text, sizeof text);
            if (n >= 0) {
                d.cmd_at = at;
                d.cmd_len = static_cast<long>(
                    parse_cmdline(text, static_cast<size_t>(n), r.pi_comm, t.cmdlines.data() + at, t.cmd_room));
                at += t.cmd_room;
            }
        }
    }
    end_of_reading(src, rd);
}

} // namespace pelk
