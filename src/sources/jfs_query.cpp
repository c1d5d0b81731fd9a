#include "sources/jfs_query.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <ctime>
#include <new>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelk {

namespace {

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

double steady_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Waits while *word holds expected, at most seconds (< 0: no limit); a
// wake, a change of the word or a signal ends the wait. Shared futexes:
// the word lives in memory shared between processes.
void futex_wait(word32 &word, uint32_t expected, double seconds)
{
    timespec ts{};
    timespec *limit = nullptr;
    if (seconds >= 0) {
        ts.tv_sec = static_cast<time_t>(seconds);
        ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
        limit = &ts;
    }
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT, expected, limit, nullptr, 0);
}

int futex_wake(word32 &word, int count)
{
    return static_cast<int>(syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAKE, count, nullptr,
                                    nullptr, 0));
}

} // namespace

struct query_pool {
    shared_block *block = nullptr;
    shared_slot *slots = nullptr;
    size_t map_bytes = 0;
    // The helpers read these from their copy of the run's memory; they are
    // fixed before the first helper starts.
    std::vector<std::string> paths;
    std::vector<char> asked;     // the run's copy of each slot's asked
    uint64_t round = 0;
    std::array<helper_record, max_helpers> helpers{};
};

namespace {

// Takes the paths of the current round one at a time until none is left,
// and counts each finished; the one that finishes the round rings the bell.
void take_paths(const query_pool &pool, int k)
{
    shared_block &b = *pool.block;
    shared_helper &me = b.helper[static_cast<size_t>(k)];
    const uint64_t n = pool.paths.size();
    for (;;) {
        uint64_t w = b.work.load(std::memory_order_acquire);
        uint64_t i = w & index_mask;
        if (i >= n)
            return;
        if (!b.work.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        const uint64_t round = w >> index_bits;
        shared_slot &s = pool.slots[i];
        // current is set before the path is held, so a helper that dies
        // holding it can be found from its record.
        me.current.store(static_cast<uint32_t>(i + 1), std::memory_order_relaxed);
        me.queries.fetch_add(1, std::memory_order_release);
        uint32_t unheld = 0;
        // A path still held is inside a query from an earlier round: it is
        // not asked again before that returns.
        if (s.asked.load(std::memory_order_relaxed) &&
            s.held.compare_exchange_strong(unheld, static_cast<uint32_t>(k + 1), std::memory_order_acquire)) {
            const char *path = pool.paths[i].c_str();
            if (!s.checked.load(std::memory_order_acquire)) {
                // A mount point the user may not read counts as not mounted;
                // checked again only after the mounts change.
                s.denied.store(!jfs_may_read(path), std::memory_order_relaxed);
                s.checked.store(1, std::memory_order_release);
            }
            jfs_space a;
            if (s.denied.load(std::memory_order_relaxed))
                a.status = jfs_status::not_mounted;
            else
                a = jfs_ask_path(path);
            s.status.store(static_cast<uint64_t>(a.status), std::memory_order_relaxed);
            s.f_blocks.store(a.f_blocks, std::memory_order_relaxed);
            s.f_bfree.store(a.f_bfree, std::memory_order_relaxed);
            s.f_bavail.store(a.f_bavail, std::memory_order_relaxed);
            s.f_frsize.store(a.f_frsize, std::memory_order_relaxed);
            s.round.store(round, std::memory_order_release);
            s.held.store(0, std::memory_order_release);
        }
        me.current.store(0, std::memory_order_release);
        uint64_t d = b.done.load(std::memory_order_acquire);
        while ((d >> index_bits) == round) {
            if (b.done.compare_exchange_weak(d, d + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
                if ((d & index_mask) + 1 == n) {
                    b.bell.fetch_add(1, std::memory_order_release);
                    futex_wake(b.bell, 1);
                }
                break;
            }
        }
    }
}

// The helper's whole life: each round's paths, then sleep until the next.
// Helpers are processes rather than threads: a request that a dead
// filesystem has taken and never answers keeps its caller waiting beyond the
// reach of any signal, and a thread in that state would keep the whole
// program from ending; a helper process in it only keeps itself.
[[noreturn]] void helper_main(const query_pool &pool, int k, pid_t parent)
{
    // It dies with the run, however the run ends; if the run is gone already, now.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    // The terminal's and the run's own signals are not for it.
    for (int sig : {SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGWINCH, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
        signal(sig, SIG_IGN);
    // No descriptor at all: one left waiting on a dead filesystem keeps no
    // file, pipe or terminal of the run open.
    close_range(0, ~0U, 0);
    shared_block &b = *pool.block;
    shared_helper &me = b.helper[static_cast<size_t>(k)];
    for (;;) {
        // Read before the work: a round published meanwhile changes the
        // word, and the wait below returns at once.
        uint32_t seen = b.round_word.load(std::memory_order_acquire);
        take_paths(pool, k);
        if (me.quit.load(std::memory_order_acquire))
            _exit(0);
        futex_wait(b.round_word, seen, -1);
        if (me.quit.load(std::memory_order_acquire))
            _exit(0);
    }
}

// Starts a helper in a free record. Its ending sends the run no signal (no
// exit signal: a capture's sleep is not cut short, and the run's handler of
// ended commands never sees it); the run collects it itself.
bool spawn(query_pool &pool)
{
    auto free_rec = std::find_if(pool.helpers.begin(), pool.helpers.end(), [](const helper_record &h) { return h.pid == 0; });
    if (free_rec == pool.helpers.end())
        return false;
    const int k = static_cast<int>(free_rec - pool.helpers.begin());
    shared_helper &sh = pool.block->helper[static_cast<size_t>(k)];
    sh.current.store(0);
    sh.queries.store(0);
    sh.quit.store(0);
    const pid_t parent = getpid();
    // clone() with no flags: a copy of the process like fork(), whose exit
    // signal is none.
    long pid = syscall(SYS_clone, 0L, nullptr, nullptr, nullptr, nullptr);
    if (pid == 0)
        helper_main(pool, k, parent);
    if (pid < 0)
        return false;
    *free_rec = helper_record{};
    free_rec->pid = static_cast<pid_t>(pid);
    return true;
}

// A helper that has ended is collected; a path it died holding is free again.
bool collect(query_pool &pool, helper_record &h, int k)
{
    int status = 0;
    pid_t r = waitpid(h.pid, &status, WNOHANG | __WALL);
    if (r == 0 || (r < 0 && errno == EINTR))
        return false;
    uint32_t cur = pool.block->helper[static_cast<size_t>(k)].current.load(std::memory_order_acquire);
    if (cur > 0 && cur <= pool.paths.size()) {
        uint32_t mine = static_cast<uint32_t>(k + 1);
        pool.slots[cur - 1].held.compare_exchange_strong(mine, 0);
    }
    h = helper_record{};
    return true;
}

void collect_ending(query_pool &pool)
{
    for (size_t k = 0; k < pool.helpers.size(); k++)
        if (pool.helpers[k].pid > 0 && pool.helpers[k].ending)
            collect(pool, pool.helpers[k], static_cast<int>(k));
}

// Marks the helpers that have been inside one query for longer than the
// stall time, and collects any that ended on their own.
void watch(query_pool &pool, const query_limits &limits, double now)
{
    for (size_t k = 0; k < pool.helpers.size(); k++) {
        helper_record &h = pool.helpers[k];
        if (h.pid <= 0 || h.ending)
            continue;
        if (collect(pool, h, static_cast<int>(k)))
            continue;   // killed from outside
        const shared_helper &sh = pool.block->helper[k];
        uint32_t cur = sh.current.load(std::memory_order_acquire);
        uint32_t q = sh.queries.load(std::memory_order_acquire);
        if (cur == 0 || cur != h.seen_current || q != h.seen_queries) {
            h.seen_current = cur;
            h.seen_queries = q;
            h.seen_at = now;
            h.given_up = false;
            continue;
        }
        if (now - h.seen_at >= limits.stall)
            h.given_up = true;
    }
}

int working_helpers(const query_pool &pool)
{
    int n = 0;
    for (const helper_record &h : pool.helpers)
        if (h.pid > 0 && !h.ending && !h.given_up)
            n++;
    return n;
}

bool round_done(const shared_block &b, uint64_t round, uint64_t n)
{
    return b.done.load(std::memory_order_acquire) == ((round << index_bits) | n);
}

// After a dead filesystem came back its helper is one more idle one: all
// but one idle helper end.
void retire_extra(query_pool &pool)
{
    if (working_helpers(pool) <= 1)
        return;
    bool kept = false, asked = false;
    for (size_t k = 0; k < pool.helpers.size(); k++) {
        helper_record &h = pool.helpers[k];
        if (h.pid <= 0 || h.ending || h.given_up)
            continue;
        if (!kept) {
            kept = true;
            continue;
        }
        pool.block->helper[k].quit.store(1, std::memory_order_release);
        h.ending = true;
        asked = true;
    }
    if (asked)
        futex_wake(pool.block->round_word, INT_MAX);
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

void query_pool_end::operator()(query_pool *pool) const
{
    if (!pool)
        return;
    query_pool_stop(*pool);
    if (pool->block)
        munmap(pool->block, pool->map_bytes);
    delete pool;
}

query_pool_ptr query_pool_make(const std::vector<std::string> &paths)
{
    query_pool_ptr pool(new query_pool);
    pool->paths.assign(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(std::min(paths.size(), max_paths)));
    const size_t n = pool->paths.size();
    pool->map_bytes = sizeof(shared_block) + n * sizeof(shared_slot);
    void *mem = mmap(nullptr, pool->map_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        pool->block = nullptr;
        return nullptr;
    }
    pool->block = new (mem) shared_block{};
    pool->slots = reinterpret_cast<shared_slot *>(static_cast<char *>(mem) + sizeof(shared_block));
    for (size_t i = 0; i < n; i++)
        new (&pool->slots[i]) shared_slot{};
    pool->asked.assign(n, 0);
    return pool;
}

void query_pool_round(query_pool &pool, const std::vector<char> &ask, const query_limits &limits,
                      std::vector<jfs_space> &out)
{
    const size_t n = pool.paths.size();
    // (Paths past what one pool holds are never asked.)
    out.assign(std::max(ask.size(), n), jfs_space{});
    for (size_t i = n; i < ask.size(); i++)
        if (ask[i])
            out[i].status = jfs_status::not_responding;
    shared_block &b = *pool.block;
    collect_ending(pool);
    bool any = false;
    for (size_t i = 0; i < n; i++) {
        char a = i < ask.size() && ask[i] ? 1 : 0;
        if (a != pool.asked[i]) {
            pool.slots[i].asked.store(static_cast<uint32_t>(a), std::memory_order_relaxed);
            pool.asked[i] = a;
        }
        any = any || a;
    }
    // Nothing to ask but paths still inside earlier queries: no helper is
    // woken, they read not_responding. (A helper that died inside one, killed
    // from outside, is collected here and its path asked again.)
    if (any && !paths_left(pool, 0))
        watch(pool, limits, steady_now());
    if (!any || !paths_left(pool, 0)) {
        for (size_t i = 0; i < n; i++)
            if (pool.asked[i])
                out[i].status = jfs_status::not_responding;
        return;
    }
    const uint64_t round = ++pool.round;
    b.done.store(round << index_bits, std::memory_order_relaxed);
    b.work.store(round << index_bits, std::memory_order_release);
    b.round_word.store(static_cast<uint32_t>(round), std::memory_order_release);
    // One sleeping helper takes the round; the others sleep on.
    if (working_helpers(pool) == 0)
        spawn(pool);
    else
        futex_wake(b.round_word, 1);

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
            // A helper that has waited too long on one filesystem is left to
            // it; another takes the rest of the round.
            watch(pool, limits, now);
            if (paths_left(pool, b.work.load(std::memory_order_acquire) & index_mask)) {
                if (working_helpers(pool) == 0)
                    spawn(pool);
                else
                    futex_wake(b.round_word, 1);
            }
            next_watch = now + tick;
        }
        futex_wait(b.bell, bell, std::min(deadline, next_watch) - now);
    }

    for (size_t i = 0; i < n; i++) {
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
    retire_extra(pool);
}

void query_pool_recheck(query_pool &pool)
{
    for (size_t i = 0; i < pool.paths.size(); i++)
        pool.slots[i].checked.store(0, std::memory_order_release);
}

void query_pool_stop(query_pool &pool)
{
    bool any = false;
    for (helper_record &h : pool.helpers) {
        if (h.pid <= 0)
            continue;
        kill(h.pid, SIGKILL);
        h.ending = true;
        any = true;
    }
    // A killed helper ends within moments, unless its filesystem holds it
    // in a request it has taken: that one ends when the filesystem answers,
    // and is collected by a later call (or, after the run, by init).
    const double until = steady_now() + 0.5;
    while (any) {
        collect_ending(pool);
        any = std::any_of(pool.helpers.begin(), pool.helpers.end(), [](const helper_record &h) { return h.pid > 0; });
        if (!any || steady_now() >= until)
            break;
        timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
}

jfs_helpers query_pool_helpers(query_pool &pool, const query_limits &limits)
{
    collect_ending(pool);
    watch(pool, limits, steady_now());
    jfs_helpers c;
    for (const helper_record &h : pool.helpers) {
        if (h.pid <= 0)
            continue;
        c.alive++;
        if (h.given_up && !h.ending)
            c.given_up++;
    }
    return c;
}

} // namespace pelk
