// The areas of a run and the order they come in: the one place where an
// area is wired in. Each list below has one entry per area that takes part
// in it; docs/architecture.md says what a new area adds.
#pragma once

#include "views/area.h"

namespace pelk {

struct run_state;

// Kernel sources the run loop reads into the current snapshot, each at most
// once per interval, before the areas that need them.
enum source : unsigned {
    SRC_STAT = 1u << 0,          // /proc/stat: CPU and kernel counters
    SRC_UPTIME = 1u << 1,        // /proc/uptime and /proc/loadavg
    SRC_MEMINFO = 1u << 2,       // /proc/meminfo
    SRC_VMSTAT = 1u << 3,        // /proc/vmstat
    SRC_PROCS = 1u << 4,         // the process table: /proc listed, each process's stat
    SRC_NFS = 1u << 5,           // /proc/net/rpc/nfs and /proc/net/rpc/nfsd
    SRC_NET = 1u << 6,           // /proc/net/dev
    SRC_MACHINE = 1u << 7,       // /proc/cpuinfo and /proc/version
    SRC_JFS = 1u << 8,           // the space of every mounted filesystem
    SRC_DISK = 1u << 9,          // the disk counters (diskstats, partitions or the disk_io line)
};

// Reads the sources of mask into the current snapshot, each unless it was
// already read in this interval, and stamps when it was read.
void read_sources(run_state &s, unsigned mask);

// The interval's areas, in their fixed order: those whose gate is open read
// their sources, then take their step.
void visit_areas(run_state &s, const interval &iv);

// One area by its name, as the loop would visit it now whatever its gate:
// its sources read, then its step with this interval's snapshots. For tests
// and for tools that drive one area. Returns false for an unknown name.
bool run_area(run_state &s, const char *name);

// Start-up: the first readings into the current snapshot, copied into the
// previous one so that the first interval measures from start-up.
void first_readings(run_state &s);

// Capture set-up: the section header lines, in the file's order.
void write_section_headers(run_state &s);

// Key 0: every peak back to zero, and the long-term graph emptied.
void reset_peaks(run_state &s);

} // namespace pelk
