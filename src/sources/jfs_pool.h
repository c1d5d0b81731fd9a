// The helper pool behind the space queries: the mapping the run shares with
// its helpers (a block of round words and helper records, then one slot per
// path), the helpers themselves, and the run's own record of them. The
// rounds (jfs_query.cpp) publish work here and read the answers back.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "sources/jfs_query.h"

namespace pelk {

namespace helper_pool {

// Helpers alive at once, at most: one that works, the others each left to a
// different filesystem that has not answered. Past this many dead
// filesystems the rest of the table reads not_responding.
constexpr int max_helpers = 32;

// The round and a path index share one 64-bit word, so that a helper takes a
// path of the current round in one compare-and-swap and a helper late from
// an earlier round can take nothing of it: 40 bits of round (no run sees
// them wrap) and 24 of index.
constexpr int index_bits = 24;
constexpr uint64_t index_mask = (uint64_t{1} << index_bits) - 1;
constexpr size_t max_paths = static_cast<size_t>(index_mask);

using word32 = std::atomic<uint32_t>;
using word64 = std::atomic<uint64_t>;
static_assert(word32::is_always_lock_free && word64::is_always_lock_free, "words shared between processes");
static_assert(sizeof(word32) == sizeof(uint32_t), "a futex is a plain 32-bit word");

// One path's latest answer. The helper writes the fields, then round (with
// release), so whoever reads round == R reads the answer of round R.
struct shared_slot {
    word64 round;                // the round these fields answer; 0 none yet
    word32 held;                 // helper index + 1 while that helper is inside this path's query
    word32 asked;                // the run asks this path in its rounds
    word32 checked;              // the read check was made since the mounts last changed
    word32 denied;               // and the user may not read the mount point
    word64 status, f_blocks, f_bfree, f_bavail, f_frsize;
};

// What the run sees of one helper.
struct shared_helper {
    word32 current;              // path index + 1 while inside a query, 0 otherwise
    word32 queries;              // queries begun: it moves on when this changes
    word32 quit;                 // the run asks it to end between rounds
};

// The mapping shared with the helpers; the slots follow it.
struct shared_block {
    word32 round_word;           // low 32 bits of the round: idle helpers sleep on it
    word32 bell;                 // rounds finished: the run sleeps on it
    word64 work;                 // round << index_bits | the next path to take
    word64 done;                 // round << index_bits | paths of the round finished
    std::array<shared_helper, max_helpers> helper;
};

// The run's own record of one helper.
struct helper_record {
    pid_t pid = 0;               // 0: the record is free
    bool ending = false;         // killed or asked to end: waiting to be collected
    bool given_up = false;       // inside one query for longer than the stall time
    uint32_t seen_current = 0;   // the query it was seen in, and since when
    uint32_t seen_queries = 0;
    double seen_at = 0;
};

// Seconds on a clock that never steps.
double steady_now();

// Waits while *word holds expected, at most seconds (< 0: no limit); a
// wake, a change of the word or a signal ends the wait. Shared futexes:
// the word lives in memory shared between processes.
void futex_wait(word32 &word, uint32_t expected, double seconds);
int futex_wake(word32 &word, int count);

} // namespace helper_pool

struct query_pool {
    helper_pool::shared_block *block = nullptr;
    helper_pool::shared_slot *slots = nullptr;
    size_t map_bytes = 0;
    // The helpers read these from their copy of the run's memory; they are
    // fixed before the first helper starts.
    std::vector<std::string> paths;
    std::vector<char> asked;     // the run's copy of each slot's asked
    uint64_t round = 0;
    std::array<helper_pool::helper_record, helper_pool::max_helpers> helpers{};
};

namespace helper_pool {

// Starts a helper in a free record; false when none is free or the process
// could not be made.
bool start_helper(query_pool &pool);

// Collects the helpers that were asked to end or killed, once they have.
void collect_ending(query_pool &pool);

// Marks the helpers that have been inside one query for longer than the
// stall time, and collects any that ended on their own.
void watch_helpers(query_pool &pool, const query_limits &limits, double now);

// Helpers alive, not ending and not left to a filesystem that hangs.
int working_helpers(const query_pool &pool);

// After a dead filesystem came back its helper is one more idle one: all
// but one idle helper end.
void retire_extra(query_pool &pool);

} // namespace helper_pool

} // namespace pelk
