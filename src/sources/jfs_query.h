// The space query of mount points, made by helper processes so that a
// filesystem that never answers (a hard-mounted network share whose server
// is down, a FUSE daemon that hangs) can stop neither the interval nor the
// end of the run. Helpers and run share one mapping: the run publishes a
// round, one helper wakes and takes the paths one by one, each answer goes
// into the path's slot with the round that asked for it, and the helper that
// finishes the round wakes the run, which waits once, with a deadline.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/vfs.h>

namespace pelk {

// What the last query of a mount point gave.
enum class jfs_status : uint8_t {
    not_asked,                   // not queried (the area was off)
    not_mounted,                 // nothing is mounted there now, or the user may not read it
    statfs_failed,               // mounted, but the space query failed
    answered,                    // the space query answered
    not_responding,              // no answer within the interval's deadline
    mounted,                     // mounted; its space was not asked, as nothing shows it
};

// The space of one mount point in one reading.
struct jfs_space {
    jfs_status status = jfs_status::not_asked;
    uint64_t f_blocks = 0;       // size in blocks of f_frsize bytes
    uint64_t f_bfree = 0;        // free blocks (for the superuser)
    uint64_t f_bavail = 0;       // free blocks an unprivileged user may take
    uint64_t f_frsize = 0;       // bytes per block: the fragment size, else the block size
};

// The space of a statfs answer: sizes in f_frsize units, or f_bsize when the
// filesystem leaves the fragment size 0.
jfs_space jfs_space_of(const struct statfs &fs);

// One space query: statfs() of the path. A path that cannot be looked up
// is not mounted (any more); any other failure is statfs_failed.
jfs_space jfs_ask_path(const char *path);

// Whether the user may read the mount point: one who may not counts it as
// not mounted.
bool jfs_may_read(const char *path);

struct query_pool;
struct query_pool_end {
    void operator()(query_pool *pool) const;   // ends every helper, then frees the pool
};
using query_pool_ptr = std::unique_ptr<query_pool, query_pool_end>;

// A pool for these paths (nothing starts until the first round). Null when
// the shared mapping cannot be made.
query_pool_ptr query_pool_make(const std::vector<std::string> &paths);

// How long a round may take.
struct query_limits {
    double deadline = 1.0;       // seconds the run waits for the round's answers
    double stall = 0.25;         // seconds one query may take before its helper is left to it
};

// Asks every path i with ask[i] set (ask has one entry per path) and waits
// for the answers at most limits.deadline. out[i] gets the answer of this
// round, or not_responding
// (also for a path whose query from an earlier round has not returned: it
// is not asked again until it does), or not_asked where ask[i] is 0.
// A helper that waits longer than limits.stall on one path is left to it
// and another takes the rest; at most 32 helpers live at once.
void query_pool_round(query_pool &pool, const std::vector<char> &ask, const query_limits &limits,
                      std::vector<jfs_space> &out);

// The next query of each path checks again that the user may read it (after
// a change of the mounts).
void query_pool_recheck(query_pool &pool);

// Ends every helper now (SIGKILL) and waits briefly for them: one inside a
// request its filesystem has taken and not answered cannot end before the
// filesystem answers, and ends then. Its path is not asked again until it
// has ended.
void query_pool_stop(query_pool &pool);

// Helpers alive now (ended ones not yet collected included), and of them
// those left to a filesystem that did not answer in time. For tests.
struct jfs_helpers {
    int alive = 0;
    int given_up = 0;
};
jfs_helpers query_pool_helpers(query_pool &pool, const query_limits &limits);

} // namespace pelk
