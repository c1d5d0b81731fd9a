// The readers several areas share, and the rule that reads each of their
// sources at most once an interval, into the current snapshot, before the
// first area that needs it. A kernel file only one area reads is that
// area's own (its record's read step); these are the ones areas share.
#pragma once

#include "core/host.h"
#include "sources/proc_cache.h"
#include "sources/proc_cpu.h"
#include "sources/proc_disk.h"
#include "sources/store.h"

namespace pelk {

enum source : unsigned {
    SRC_STAT = 1u << 0,          // /proc/stat: CPU and kernel counters (the CPU, kernel and verbose areas)
    SRC_DISK = 1u << 1,          // the disk counters: diskstats, partitions or the disk_io line (disks, groups)
};

struct readers {
    sources src;                 // the root and the small kernel files the cache keeps open
    cpu_reader cpu;              // the CPU count and the kernel's numbers of the CPUs
    disk_reader disk;            // the disks' source and its files
    const host_facts *host = nullptr;   // whose monotonic clock stamps the readings
};

// A reading stamped now: the moment it is taken, not when the snapshot
// began, since a busy machine may take seconds to come to a later source.
inline reading_time reading_now(const readers &rd, int loop)
{
    return reading_time{rd.host ? rd.host->monotonic() : 0.0, loop};
}

// Reads the sources of mask into p, each unless it was already read in
// interval loop, and stamps when it was read.
void read_sources(readers &rd, data &p, unsigned mask, int loop);

} // namespace pelk
