// One process's files under /proc/PID: the records its stat and statm
// fill, and the parsers of those files and of its io, schedstat and
// command line. Each parser reads the text of one file with bounds and
// writes nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelk {

// One process: the fields of /proc/PID/stat that its figures and the panel
// use, numbered as proc(5) numbers them, each as wide as the kernel prints
// it (times, faults and sizes are 64-bit: a start time in ticks passes 2^32
// after 497 days). The parser checks every field up to 39 for its form and
// range, kept or not; the others (session, children's times and faults,
// addresses, signal masks, ...) are not kept, so that the two tables of a
// machine of 10,000 processes stay small.
struct procsinfo {
    int32_t pi_pid = 0;              // 1
    char pi_comm[64] = "";           // 2: the whole name, up to 63 bytes, raw
    char pi_state = 0;               // 3
    int32_t pi_ppid = 0;             // 4
    int32_t pi_pgrp = 0;             // 5
    int32_t pi_tty_nr = 0;           // 7
    uint32_t pi_flags = 0;           // 9
    uint64_t pi_minflt = 0;          // 10
    uint64_t pi_majflt = 0;          // 12
    uint64_t pi_utime = 0;           // 14, ticks
    uint64_t pi_stime = 0;           // 15, ticks
    int64_t pi_pri = 0;              // 18
    int64_t pi_nice = 0;             // 19
    int64_t junk = 0;                // 20: the thread count
    uint64_t pi_start_time = 0;      // 22, ticks after boot
    int64_t pi_rss = 0;              // 24, pages
    // read_bytes + write_bytes of /proc/PID/io, -1 when not read or not
    // readable (another user's process).
    int64_t io_bytes = -1;
    // Nanoseconds the process's first thread has run (/proc/PID/schedstat),
    // read just before the stat line; 0 when not read.
    uint64_t pi_runtime = 0;
    // When the record was read, in seconds on the monotonic clock: a rate
    // divides by the time between the two readings of this process, not of
    // the snapshot, since reading a large table takes a while.
    double pi_read_at = 0;
};

// /proc/PID/statm, in pages, in the kernel's order: the library count
// comes before the data count (and is 0 since 2.6), so data and stack are
// the sixth value.
struct statm_info {
    uint64_t statm_size = 0;         // 1: total program size
    uint64_t statm_resident = 0;     // 2
    uint64_t statm_share = 0;        // 3
    uint64_t statm_trs = 0;          // 4: text
    uint64_t statm_lrs = 0;          // 5: library
    uint64_t statm_drs = 0;          // 6: data and stack
    uint64_t statm_dt = 0;           // 7: dirty (0 since 2.6)
};

// The parsers, over the text of one file (n bytes, not NUL-terminated).
// The stat name is everything between the first "(" and the last ")"; the
// fields are read after that last ")". Each returns false on a line that
// does not hold every field, leaving the record of no use.
bool parse_stat(const char *text, size_t n, procsinfo &r);
bool parse_statm(const char *text, size_t n, statm_info &m);
// read_bytes + write_bytes, or -1 when either is missing.
int64_t parse_io(const char *text, size_t n);
// The first value of schedstat (nanoseconds on a CPU), or 0 when missing.
uint64_t parse_schedstat(const char *text, size_t n);
// The command line (NUL-separated arguments) joined by single blanks into
// out (size bytes, NUL-terminated); a process without one (a kernel thread,
// a zombie) gives its name in brackets. Returns the length.
size_t parse_cmdline(const char *text, size_t n, const char *comm, char *out, size_t size);

// Every character of s is a decimal digit ("" counts as such).
bool isnumbers(const char *s);

// The 9-character text of a run state ("Running  "); another letter gives
// its code in decimal, in buf.
const char *get_state(char state, char (&buf)[16]);

} // namespace pelk
