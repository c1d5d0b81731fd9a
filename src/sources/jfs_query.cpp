#include "sources/jfs_query.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "sources/jfs_pool.h"

namespace pelk {

using namespace helper_pool;

namespace {

// Every path of the round has been taken and finished.
bool round_done(const shared_block &b, uint64_t round, uint64_t n)
{
    return b.done.load(std::memory_order_acquire) == ((round << index_bits) | n);
}

// Whether some path the run asks is still to be taken by a helper (and is
// not inside a query from an earlier round).
bool paths_left(const query_pool &pool, uint64_t next)
{
    for (size_t i = static_cast<size_t>(next); i < pool.asked.size(); i++)
        if (pool.asked[i] && pool.slots[i].held.load(std::memory_order_acquire) == 0)
            return true;
    return false;
}

// Copies which paths this round asks into their slots (paths past what one
// pool holds are never asked). True when any is asked.
bool mark_asked(query_pool &pool, const std::vector<char> &ask)
{
    bool any = false;
    for (size_t i = 0; i < pool.paths.size(); i++) {
        char a = i < ask.size() && ask[i] ? 1 : 0;
        if (a != pool.asked[i]) {
            pool.slots[i].asked.store(static_cast<uint32_t>(a), std::memory_order_relaxed);
            pool.asked[i] = a;
        }
        any = any || a;
    }
    return any;
}

// One helper takes the work: a sleeping one wakes (the others sleep on), or
// one starts when none is working.
void wake_one(query_pool &pool)
{
    if (working_helpers(pool) == 0)
        start_helper(pool);
    else
        futex_wake(pool.block->round_word, 1);
}

// Publishes the next round to the helpers and returns its number.
uint64_t publish_round(query_pool &pool)
{
    shared_block &b = *pool.block;
    const uint64_t round = ++pool.round;
    b.done.store(round << index_bits, std::memory_order_relaxed);
    b.work.store(round << index_bits, std::memory_order_release);
    b.round_word.store(static_cast<uint32_t>(round), std::memory_order_release);
    return round;
}

// Waits, at most limits.deadline, for the round to be done. A helper that
// has waited too long on one filesystem is left to it; another takes the
// rest of the round.
void wait_for_round(query_pool &pool, uint64_t round, const query_limits &limits)
{
    shared_block &b = *pool.block;
    const uint64_t n = pool.paths.size();
    const double start = steady_now();
    const double deadline = start + limits.deadline;
    const double tick = std::max(limits.stall / 4, 0.001);
    double next_watch = start + tick;
    while (!round_done(b, round, n)) {
        uint32_t bell = b.bell.load(std::memory_order_acquire);
        if (round_done(b, round, n))
            break;
        double now = steady_now();
        if (now >= deadline)
            break;
        if (now >= next_watch) {
            watch_helpers(pool, limits, now);
            if (paths_left(pool, b.work.load(std::memory_order_acquire) & index_mask))
                wake_one(pool);
            next_watch = now + tick;
        }
        futex_wait(b.bell, bell, std::min(deadline, next_watch) - now);
    }
}

// The answers of the round into out, for every path asked; not_responding
// where its slot holds no answer of this round.
void read_answers(const query_pool &pool, uint64_t round, std::vector<jfs_space> &out)
{
    for (size_t i = 0; i < pool.paths.size(); i++) {
        const shared_slot &s = pool.slots[i];
        if (!pool.asked[i]) {
            continue;
        } else if (s.round.load(std::memory_order_acquire) == round) {
            jfs_space &a = out[i];
            uint64_t st = s.status.load(std::memory_order_relaxed);
            a.status = st <= static_cast<uint64_t>(jfs_status::mounted) ? static_cast<jfs_status>(st)
                                                                         : jfs_status::statfs_failed;
            a.f_blocks = s.f_blocks.load(std::memory_order_relaxed);
            a.f_bfree = s.f_bfree.load(std::memory_order_relaxed);
            a.f_bavail = s.f_bavail.load(std::memory_order_relaxed);
            a.f_frsize = s.f_frsize.load(std::memory_order_relaxed);
        } else {
            out[i] = jfs_space{jfs_status::not_responding, 0, 0, 0, 0};
        }
    }
}

} // namespace

jfs_space jfs_ask_path(const char *path)
{
    jfs_space s;
    struct statfs fs {};
    int r = 0;
    do {
        r = statfs(path, &fs);
    } while (r != 0 && errno == EINTR);
    if (r == 0)
        return jfs_space_of(fs);
    s.status = (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ELOOP) ? jfs_status::not_mounted
                                                                                          : jfs_status::statfs_failed;
    return s;
}

bool jfs_may_read(const char *path)
{
    return access(path, R_OK) == 0 || errno != EACCES;
}

jfs_space jfs_space_of(const struct statfs &fs)
{
    jfs_space s;
    s.status = jfs_status::answered;
    s.f_blocks = static_cast<uint64_t>(fs.f_blocks);
    s.f_bfree = static_cast<uint64_t>(fs.f_bfree);
    s.f_bavail = static_cast<uint64_t>(fs.f_bavail);
    s.f_frsize = fs.f_frsize != 0 ? static_cast<uint64_t>(fs.f_frsize) : static_cast<uint64_t>(fs.f_bsize);
    return s;
}

void query_pool_round(query_pool &pool, const std::vector<char> &ask, const query_limits &limits,
                      std::vector<jfs_space> &out)
{
    const size_t n = pool.paths.size();
    out.assign(std::max(ask.size(), n), jfs_space{});
    for (size_t i = n; i < ask.size(); i++)
        if (ask[i])
            out[i].status = jfs_status::not_responding;
    collect_ending(pool);
    bool any = mark_asked(pool, ask);
    // Nothing to ask but paths still inside earlier queries: no helper is
    // woken, they read not_responding. (A helper that died inside one, killed
    // from outside, is collected here and its path asked again.)
    if (any && !paths_left(pool, 0))
        watch_helpers(pool, limits, steady_now());
    if (!any || !paths_left(pool, 0)) {
        for (size_t i = 0; i < n; i++)
            if (pool.asked[i])
                out[i].status = jfs_status::not_responding;
        return;
    }
    const uint64_t round = publish_round(pool);
    wake_one(pool);
    wait_for_round(pool, round, limits);
    read_answers(pool, round, out);
    retire_extra(pool);
}

} // namespace pelk
