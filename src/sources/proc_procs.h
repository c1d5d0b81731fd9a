// The process table: one listing of /proc per interval and, for every
// process, its /proc/PID/stat line (and /proc/PID/io when asked), read into
// the current snapshot, each record stamped when it was read; then
// /proc/PID/statm and /proc/PID/cmdline of the few processes the view will
// show or write, asked for by the view and read into the same snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sources/proc_cache.h"
#include "sources/proc_pid.h"

namespace pelk {

// The extra files of one process the view is going to list: asked for by
// the view (index and the want flags), read by proc_details.
struct proc_detail {
    int index = 0;                   // position in the table
    bool want_statm = false;
    bool want_cmdline = false;
    bool statm_ok = false;           // statm was read
    statm_info statm;
    long cmd_len = -1;               // the command line's length, -1 when not read (or the process ended)
    size_t cmd_at = 0;               // where it starts in the table's cmdlines
};

// A snapshot's process table: the room (rec.size()) and, beside it, how many
// records the last reading filled, in ascending pid order. Records past
// filled are stale and never read.
struct procs_table {
    std::vector<procsinfo> rec;
    int filled = 0;
    uint64_t reading = 0;            // the reader's number of the reading that filled it
    int io_read = 0;                 // that reading read every process's io
    long page_kb = 4;                // the system's page size and clock rate
    long ticks = 100;
    std::vector<proc_detail> details;  // the listed processes' extra files, in the view's order
    std::vector<char> cmdlines;      // their command lines, each NUL-terminated
    size_t cmd_room = 0;             // at most this many bytes per command line, NUL included
};

// The files of one process kept open between readings.
struct kept_files {
    int32_t pid = 0;                 // the directory's number
    int sched_fd = -1;               // /proc/PID/schedstat
    int stat_fd = -1;                // /proc/PID/stat, while the process keeps needing it
};

// What the process reader keeps for the run.
struct procs_reader {
    int dirfd = -1;                  // the root's /proc, open for the run
    std::string dirname;
    std::vector<char> dents;         // the listing buffer, reused
    long page_kb = 4;                // from sysconf at start-up
    long ticks = 100;                // clock ticks per second, from sysconf
    int want_io = 0;                 // also read /proc/PID/io (the I/O mode)
    int carry = 1;                   // carry the records of processes that have not run
    double (*clock)() = nullptr;     // the monotonic clock in seconds; nullptr: CLOCK_MONOTONIC
    // Each process's schedstat (and, while it keeps running, its stat) stays
    // open between readings and is re-read from offset 0: that saves the
    // path walk, open and close. On procfs only, where the descriptor of a
    // process that ended fails to read (even when its id is taken again), so
    // a descriptor that still reads names the process it was opened for. At
    // most keep_max of them (each pins a page of kernel memory), and none
    // once the descriptor limit is met: then every file is opened and closed.
    int keep = 0;                    // /proc is procfs and keeping is allowed
    size_t keep_max = 16384;
    size_t held = 0;                 // descriptors kept now
    std::vector<kept_files> kept;    // in ascending pid order
    std::vector<kept_files> kept_next;
    int no_runtime = 0;              // the kernel has no schedstat files
    uint64_t readings = 0;           // readings taken, numbering the tables
    int carried = 0;                 // records carried in the latest reading
    // Per-process files that could not be read or parsed: normal for a
    // process that ended after the listing, so counted, never printed.
    uint64_t failures = 0;           // over the run
    int interval_failures = 0;       // in the latest reading
    char last_failed[64] = "";       // the latest such file, relative to /proc
};

// Start-up: page size and clock rate from the system, and the descriptor
// limit raised to its hard limit when stat files are kept open. No file
// is opened.
void procs_init(procs_reader &rd);

// Closes every kept descriptor and /proc itself.
void procs_close(procs_reader &rd);

// Counts the processes of /proc (one listing), for start-up sizing.
int procs_count(sources &src, procs_reader &rd);

// Grows a table to room for at least n records with 128 to spare.
void procs_size(procs_table &t, int n);

// Lists /proc once and reads every process's stat (and io with want_io)
// into t, from index 0, growing the room when the listing has more
// processes than it; each record is stamped with the moment it was read.
// Returns t.filled; 0 when /proc cannot be listed (with "opendir(/proc)
// failed" through the error path).
//
// last: the table of the reader's previous reading, when the caller has it.
// A process that has not run since then (its one thread's run time
// unchanged) cannot have changed its times, faults or I/O, so its record
// is carried from last instead of its stat being read: most processes of a
// large machine sleep through an interval, and their stat is most of the
// cost. Only on procfs with kept descriptors (which prove the process is
// the same one), and only with carry set.
int proc_procs(sources &src, procs_reader &rd, procs_table &t, const procs_table *last = nullptr);

// Reads the extra files the view asked for in t.details: statm and the
// command line (at most t.cmd_room bytes) of each. A process that ended
// since the listing gets none (statm_ok false, cmd_len -1); statm failures
// are counted like those of stat.
void proc_details(sources &src, procs_reader &rd, procs_table &t);

} // namespace pelk
