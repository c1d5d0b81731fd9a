// The filesystem table: every entry of the mount table, read once, and the
// space of each mount point asked by small helper processes with a deadline,
// so that a filesystem that never answers (a hard-mounted network share
// whose server is down, a FUSE daemon that hangs) can stop neither the
// interval nor the end of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/vfs.h>

#include "sources/proc_cache.h"

namespace pelk {

// One mounted filesystem, as the mount table lists it.
struct jfs {
    std::string name;            // mount point, escapes (\040 ...) decoded
    std::string device;          // the mounted device or source
    std::string type;            // filesystem type, its first 8 characters
};

// What the last query of a mount point gave.
enum class jfs_status : uint8_t {
    not_asked,                   // not queried (the area was off)
    not_mounted,                 // the mount point could not be looked up or opened
    statfs_failed,               // opened, but the space query failed
    answered,                    // the space query answered
    not_responding,              // no answer within the interval's deadline
};

// The space of one mount point in one reading.
struct jfs_space {
    jfs_status status = jfs_status::not_asked;
    uint64_t f_blocks = 0;       // size in blocks of f_frsize bytes
    uint64_t f_bfree = 0;        // free blocks (for the superuser)
    uint64_t f_frsize = 0;       // bytes per block: the fragment size, else the block size
};

struct jfs_pool;                 // the helpers and what the interval knows of them

// The mount table and the helpers that ask its mount points.
struct jfs_reader {
    std::vector<jfs> table;      // every entry, in mount-table order
    bool read = false;           // the mount table has been read (it is read once per run)
    std::string table_file;      // the file it came from ("" when none could be opened)
    double deadline = 1.0;       // seconds an interval waits for the answers
    double stall = 0.25;         // seconds one query may take before its helper is left to it
    std::shared_ptr<jfs_pool> pool;
    proc_file mtab;              // the mount table's text
    ~jfs_reader();
};

// Decodes the mount table's octal escapes (\040 space, \011 tab, \012 line
// end, \134 backslash) of n bytes at s. Anything else is kept as it is.
std::string mount_unescape(const char *s, size_t n);

// Parses mount-table text (device, mount point, type, options, ...) into
// table, one entry per line with at least three fields; comment and blank
// lines are skipped. Returns the number of entries.
size_t jfs_parse(const proc_file &f, std::vector<jfs> &table);

// Reads the mount table under the root on first use: etc/mtab, or when that
// cannot be opened proc/self/mounts, then proc/mounts. With none of them the
// table stays empty and the failure goes through the error path.
void jfs_read_table(sources &src, jfs_reader &rd);

// Switches the area on (1: read the table on first use) or off (0: the idle
// helpers end; one that is still waiting for a filesystem ends when its
// query returns).
void jfs_load(sources &src, jfs_reader &rd, int load);

// Asks every mount point of the table for its space and waits at most
// rd.deadline seconds. space gets one entry per table entry. A mount point
// whose query is still running from an earlier interval is not asked again
// until that query returns; it reads not_responding meanwhile, so a dead
// filesystem holds one helper (and its one socket here), never more.
void jfs_query(sources &src, jfs_reader &rd, std::vector<jfs_space> &space);

// The space of a statfs answer: sizes in f_frsize units, or f_bsize when the
// filesystem leaves the fragment size 0.
jfs_space jfs_space_of(const struct statfs &fs);

// Helpers alive now, and of them those left to a filesystem that did not
// answer in time (late answers are taken first). For tests.
struct jfs_helpers {
    int alive = 0;
    int given_up = 0;
};
jfs_helpers jfs_helper_count(jfs_reader &rd);

} // namespace pelk
