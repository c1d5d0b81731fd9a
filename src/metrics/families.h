// The families one scrape serves, built from one reading as plain values:
// the kernel's cumulative counters as counters in base units (seconds,
// bytes, operations), levels as gauges, each family under the one prefix
// "pelk_". README.md has the table of every family.
#pragma once

#include <vector>

#include "metrics/exposition.h"
#include "sources/jfs_table.h"
#include "sources/store.h"
#include "views/top.h"

namespace pelk {

// Which kernel files of the reading could be read: the families of a file
// that could not are left out rather than served from an older text.
struct source_health {
    bool stat = false;           // /proc/stat
    bool kernel = false;         // /proc/uptime and /proc/loadavg
    bool mem = false;            // /proc/meminfo
    bool vm = false;             // /proc/vmstat
};

// What one scrape shows.
struct metrics_input {
    const data &p;                             // the reading
    const std::vector<int> &cpu_ids;           // the kernel's number of each per-CPU record of p
    const std::vector<jfs> &filesystems;       // the mount table: p.jfs holds an answer per entry
    const std::vector<top_row> *top = nullptr; // the processes listed (-t), rows of p.procs
    long hz = 100;                             // clock ticks per second
    source_health ok;
};

// The system-wide families: CPU seconds, the kernel's counters and levels,
// memory and swap, huge pages, paging.
void system_families(exposition &x, const metrics_input &in);

// The families by device, mount point and process: disks, network
// interfaces, NFS operations, filesystems and the listed processes.
void device_families(exposition &x, const metrics_input &in);

// The whole text of a scrape in format f.
void metrics_text(exposition &x, const metrics_input &in, metrics_format f);

} // namespace pelk
