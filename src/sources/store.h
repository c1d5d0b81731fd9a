// The snapshot store: two complete readings of every counter, the current
// one (p) that the readers fill and the previous one (q) that the views
// subtract; they swap roles once per interval, so no counter is copied.
#pragma once

#include <ctime>
#include <sys/time.h>
#include <vector>

#include "core/host.h"
#include "sources/jfs.h"
#include "sources/proc_cpu.h"
#include "sources/proc_disk.h"
#include "sources/proc_mem.h"
#include "sources/proc_net.h"
#include "sources/proc_nfs.h"
#include "sources/proc_procs.h"

namespace pelk {

// When a source was read into a snapshot: the snapshot's moment on the
// monotonic clock and its interval (0 for the start-up reading, -1 never).
// A rate divides by the time between the two readings it compares, which is
// longer than one interval when the area was switched off in between.
struct reading_time {
    double mono = 0;
    int loop = -1;
};

// Seconds between two readings of a source; 0 when either was never taken.
inline double reading_gap(const reading_time &now, const reading_time &before)
{
    if (now.loop < 0 || before.loop < 0)
        return 0.0;
    return now.mono - before.mono;
}

// The two readings come from successive intervals (the start-up reading
// counts as interval 0): only then may their figures raise a peak.
inline bool successive(const reading_time &now, const reading_time &before)
{
    return before.loop >= 0 && now.loop == before.loop + 1;
}

// One complete reading.
struct data {
    cpu_stat cpu_total;               // machine-wide CPU and kernel counters
    std::vector<cpu_stat> cpuN;       // one per CPU, sized from the CPU count at start-up
    reading_time cpu_at;              // /proc/stat read into cpu_total and cpuN
    mem_stat mem;
    reading_time mem_at;
    vm_stat vm;
    reading_time vm_at;
    std::vector<jfs_space> jfs;       // one answer per entry of the filesystem table
    reading_time jfs_at;
    std::vector<net_stat> ifnets;     // every interface of /proc/net/dev, in the file's order
    reading_time net_at;
    nfs_stat nfs;
    reading_time nfs_at;
    disk_table disk;                  // the disks, sized from the machine at start-up
    reading_time dk_at;
    procs_table procs;                // the process table and its filled count
    reading_time procs_at;
    timeval tv{};                     // wall-clock time when this reading began
    double time = 0;                  // tv as seconds
    double mono = 0;                  // the same moment on the monotonic clock
};

struct store {
    data database[2];
    data *p = &database[1];           // current
    data *q = &database[0];           // previous
    int which = 1;
    int flash_on = 0;                 // the title's help hint is drawn
    int loop = 0;                     // snapshot number, from 1
    time_t timer = 0;                 // wall-clock second at the top of the interval
    double elapsed = 0;               // seconds between the two readings
    int tag_width = 4;                // digits of every snapshot tag of the run (tag_width_for)
};

// Sizes the per-CPU records of both snapshots for cpus CPUs.
void store_size(store &st, int cpus);

// Swaps the roles of the two snapshots and inverts flash_on.
void switcher(store &st);

// Reads the clocks into the current snapshot (tv and mono) and returns the
// wall-clock time in seconds.
double doubletime(store &st, const host_facts &host);

} // namespace pelk
