// Disk counters from one of three kernel sources, brought into one record
// layout: /proc/diskstats, /proc/partitions with statistics columns, or the
// "disk_io" line of /proc/stat (2.4 kernels).
#pragma once

#include <cstdint>
#include <vector>

#include "sources/proc_cache.h"

namespace pelk {

inline constexpr int disk_name_size = 32;

// One disk (or partition). Counters are cumulative since boot except
// dk_inflight, dk_blocks and dk_partition; all of them are held in 64 bits,
// so kilobyte counts of busy disks and their products never wrap.
struct dsk_stat {
    char dk_name[disk_name_size] = "";  // device name (disk_io: "dev-major-minor"), cut to 31
    int32_t dk_major = 0;
    int32_t dk_minor = 0;               // disk_io: the disk's index
    int64_t dk_noinfo = 0;              // disk_io: total I/O requests
    uint64_t dk_reads = 0;              // reads completed (partition lines: issued)
    uint64_t dk_rmerge = 0;
    uint64_t dk_rmsec = 0;              // milliseconds spent reading
    uint64_t dk_rkb = 0;                // kilobytes read
    uint64_t dk_writes = 0;
    uint64_t dk_wmerge = 0;
    uint64_t dk_wmsec = 0;
    uint64_t dk_wkb = 0;
    uint64_t dk_xfers = 0;              // transfers
    uint64_t dk_bsize = 0;              // mean transfer size since boot, bytes
    uint64_t dk_time = 0;               // busy time, units of 10 ms (0: the source has none)
    uint64_t dk_inflight = 0;           // requests in progress now
    uint64_t dk_11 = 0;                 // weighted milliseconds doing I/O
    uint32_t dk_partition = 0;          // 1 for a diskstats partition line
    uint64_t dk_blocks = 0;             // size in 1 KB blocks (partitions)
    uint64_t dk_use = 0;                // partitions: 'use'
    uint64_t dk_aveq = 0;               // partitions: 'aveq'
};

// The disks of one snapshot, in the order of the kernel's file. dk holds the
// capacity; records 0 to disks-1 are valid.
struct disk_table {
    std::vector<dsk_stat> dk;
    int disks = 0;
};

// The chosen source.
enum disk_source { DISK_NONE = 0, DISK_IO = 1, DISK_STATS = 2, DISK_PARTITIONS = 3 };

// A line a parse could not use: how many fields it gave and its text (cut).
struct disk_issue {
    int count = 0;               // lines refused this reading
    int fields = 0;              // fields of the first refused line
    char line[120] = "";         // its text
};

// What the disk reader keeps for the run.
struct disk_reader {
    int disk_mode = DISK_NONE;   // fixed by the first proc_disk call
    int cap = 0;                 // the most disks kept (option -d); 0: no cap, the table grows
    proc_file diskstats;
    proc_file partitions;
    bool issue_shown = false;    // a refused line has been shown on standard error
};

// The position of the record named name among t's disks, or -1. The search
// starts at hint (the expected position) and leaves hint after the record
// found, so walking two tables in the kernel's order costs one comparison
// per disk even when devices come and go.
int find_disk(const disk_table &t, const char *name, int &hint);

// Gives t room for n records (it never shrinks).
void disk_table_reserve(disk_table &t, int n);

// The three parsers: each rewrites t from its text, growing t when more
// disks are listed than it holds (up to cap when cap > 0). Lines that cannot
// be used are counted in the result.
disk_issue parse_diskstats(const proc_file &f, int cap, disk_table &t);
disk_issue parse_partitions(const proc_file &f, int cap, disk_table &t);
disk_issue parse_disk_io(const proc_file &stat, int cap, disk_table &t);

// Assigns the reader's paths under the root and sets the cap.
void disk_reader_init(sources &src, disk_reader &rd, int cap);

// Reads the disks into t. The first call picks the source (diskstats, else
// partitions, else the disk_io line of stat, which the caller has just
// refreshed). Open failures and refused lines go through the error path; a
// missing file leaves no disks and is tried again at the next call.
void proc_disk(sources &src, disk_reader &rd, const proc_file &stat, disk_table &t);

// The source's name for the panel title.
const char *disk_source_name(int disk_mode);

} // namespace pelk
