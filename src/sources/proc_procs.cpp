#include "sources/proc_procs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Opens path relative to /proc and reads up to room bytes with one read
// (a per-process file is made whole on its first read). Returns the bytes
// read, or -1.
ssize_t read_rel(const procs_reader &rd, const char *path, char *buf, size_t room)
{
    int fd = openat(rd.dirfd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n;
    do
        n = read(fd, buf, room);
    while (n < 0 && errno == EINTR);
    close(fd);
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

// The stat text of the process in directory name: through its kept
// descriptor when it has one that still reads, else opened afresh (and
// kept when there is room). Returns the bytes read, or -1.
ssize_t read_stat(procs_reader &rd, size_t &k, const char *name, char *text, size_t room)
{
    int32_t pid = 0;
    for (const char *c = name; *c && pid < 100000000; c++)
        pid = pid * 10 + (*c - '0');
    // Descriptors of processes no longer listed (ended) are closed.
    while (k < rd.kept.size() && rd.kept[k].pid < pid)
        close(rd.kept[k++].fd);
    if (k < rd.kept.size() && rd.kept[k].pid == pid) {
        int fd = rd.kept[k++].fd;
        ssize_t n = pread(fd, text, room, 0);
        if (n > 0) {
            rd.kept_next.push_back({pid, fd});
            return n;
        }
        close(fd);   // the process ended: its id may name a new one now
    }
    char path[48];
    std::snprintf(path, sizeof path, "%s/stat", name);
    int fd = openat(rd.dirfd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if ((errno != EMFILE && errno != ENFILE) || rd.kept_next.empty())
            return -1;   // the process ended after the listing
        // Out of descriptors: give one back and keep no more; the rest of
        // the processes are opened and closed.
        close(rd.kept_next.back().fd);
        rd.kept_next.pop_back();
        rd.keep_max = rd.kept_next.size();
        return read_rel(rd, path, text, room);
    }
    ssize_t n;
    do
        n = read(fd, text, room);
    while (n < 0 && errno == EINTR);
    if (n > 0 && rd.keep && rd.kept_next.size() < rd.keep_max)
        rd.kept_next.push_back({pid, fd});
    else
        close(fd);
    return n;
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
    // Fields 4 to 39 of proc(5); later kernels add more, which are ignored.
    return c.fields(r.pi_ppid, r.pi_pgrp, r.pi_session, r.pi_tty_nr, r.pi_tty_pgrp, r.pi_flags, r.pi_minflt,
                    r.pi_cmin_flt, r.pi_majflt, r.pi_cmaj_flt, r.pi_utime, r.pi_stime, r.pi_cutime, r.pi_cstime,
                    r.pi_pri, r.pi_nice, r.junk, r.pi_it_real_value, r.pi_start_time, r.pi_vsize, r.pi_rss,
                    r.pi_rlim_cur, r.pi_start_code, r.pi_end_code, r.pi_start_stack, r.pi_esp, r.pi_eip,
                    r.pi_pending_signal, r.pi_blocked_sig, r.pi_sigign, r.pi_sigcatch, r.pi_wchan, r.pi_nswap,
                    r.pi_cnswap, r.pi_exit_signal, r.pi_cpu);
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
    for (const kept_stat &k : rd.kept)
        close(k.fd);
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
    if (!list_pids(rd, [&n](const char *) { n++; }))
        return 0;
    return n;
}

int proc_procs(sources &src, procs_reader &rd, procs_table &t)
{
    t.filled = 0;
    rd.interval_failures = 0;
    if (!open_proc_dir(src, rd))
        return 0;
    char text[stat_room];
    bool ascending = true;
    int32_t last_pid = 0;
    size_t k = 0;
    rd.kept_next.clear();
    bool listed = list_pids(rd, [&](const char *name) {
        char path[48];
        std::snprintf(path, sizeof path, "%s/stat", name);
        ssize_t got = read_stat(rd, k, name, text, sizeof text);
        if (static_cast<size_t>(t.filled) == t.rec.size())
            procs_size(t, t.filled + static_cast<int>(t.rec.size() / 4) + 1);
        procsinfo &r = t.rec[static_cast<size_t>(t.filled)];
        if (got <= 0 || !parse_stat(text, static_cast<size_t>(got), r)) {
            note_failure(rd, path);
            return;
        }
        r.io_bytes = -1;
        if (rd.want_io) {
            char io[1024];
            std::snprintf(path, sizeof path, "%s/io", name);
            ssize_t got_io = read_rel(rd, path, io, sizeof io);
            if (got_io > 0)
                r.io_bytes = parse_io(io, static_cast<size_t>(got_io));
        }
        if (r.pi_pid <= last_pid)
            ascending = false;
        last_pid = r.pi_pid;
        t.filled++;
    });
    while (k < rd.kept.size())
        close(rd.kept[k++].fd);
    rd.kept.swap(rd.kept_next);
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

bool proc_statm(procs_reader &rd, int32_t pid, statm_info &m)
{
    char path[48];
    rel_path(path, pid, "statm");
    char text[256];
    ssize_t n = rd.dirfd >= 0 ? read_rel(rd, path, text, sizeof text) : -1;
    if (n <= 0 || !parse_statm(text, static_cast<size_t>(n), m)) {
        note_failure(rd, path);
        return false;
    }
    return true;
}

long proc_cmdline(procs_reader &rd, int32_t pid, const char *comm, char *out, size_t size)
{
    char path[48];
    rel_path(path, pid, "cmdline");
    char text[4096];
    ssize_t n = rd.dirfd >= 0 ? read_rel(rd, path, text, sizeof text) : -1;
    if (n < 0) {
        if (size > 0)
            out[0] = '\0';
        return -1;
    }
    return static_cast<long>(parse_cmdline(text, static_cast<size_t>(n), comm, out, size));
}

} // namespace pelk
