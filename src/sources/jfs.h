// The filesystem reader: the mount table, read once, and the space of each
// mount point that something shows, asked every interval through the
// helpers of the query pool with a deadline, so that a filesystem that never
// answers stops neither the interval nor the end of the run.
#pragma once

#include <string>
#include <vector>

#include "sources/jfs_query.h"
#include "sources/jfs_table.h"
#include "sources/proc_cache.h"

namespace pelk {

// The mount table and what the interval knows of its mount points.
struct jfs_reader {
    std::vector<jfs> table;      // every entry, in mount-table order
    bool read = false;           // the mount table has been read (it is read once per run)
    std::string table_file;      // the file it came from ("" when none could be opened)
    // The entries whose space something shows (set by the area from the
    // view's rules; empty: every entry). The others are only looked up in
    // the mount set.
    std::vector<char> wanted;
    double deadline = 1.0;       // seconds an interval waits for the answers
    double stall = 0.25;         // seconds one query may take before its helper is left to it
    bool local_here = true;      // ask mount points on local filesystems here (false: all by helpers)
    proc_file mtab;              // the mount table's text

    // Kept between intervals, made at the first query.
    mount_set live;              // what is mounted now
    std::vector<size_t> path_of; // entry -> index of its path (entries on one mount point share it)
    std::vector<std::string> paths;   // mount points under the root, each once
    std::vector<char> mounted;   // per path: mounted now
    std::vector<char> local;     // per path: asked here rather than by a helper (mount_set_local)
    std::vector<char> denied;    // per local path: the user may not read it
    std::vector<char> ask;       // per path: asked this interval
    std::vector<char> remote;    // per path: asked by a helper this interval
    std::vector<jfs_space> answers;   // per path, this interval
    query_pool_ptr pool;
};

// Reads the mount table under the root on first use: etc/mtab, or when that
// cannot be opened proc/self/mounts, then proc/mounts. With none of them the
// table stays empty and the failure goes through the error path.
void jfs_read_table(sources &src, jfs_reader &rd);

// Switches the area on (1: read the table on first use) or off (0: the
// helpers end).
void jfs_load(sources &src, jfs_reader &rd, int load);

// The space of every entry of the table, waiting at most rd.deadline
// seconds; space gets one entry per table entry. An entry not mounted now
// reads not_mounted and is not asked; one not wanted reads mounted. A mount
// point on local filesystems only (memory and local disks) is asked here
// with one statfs(); the others are asked by the helpers. A mount point
// whose query is still running from an earlier interval is not asked again
// until that query returns; it reads not_responding meanwhile, so a dead
// filesystem holds one helper, never more.
void jfs_query(sources &src, jfs_reader &rd, std::vector<jfs_space> &space);

// Helpers alive now, and of them those left to a filesystem that did not
// answer in time. For tests.
jfs_helpers jfs_helper_count(jfs_reader &rd);

} // namespace pelk
