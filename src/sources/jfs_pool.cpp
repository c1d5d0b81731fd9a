#include "sources/jfs_pool.h"

#include <algorithm>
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

namespace helper_pool {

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

} // namespace

double steady_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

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

// A helper's ending sends the run no signal (no exit signal: a capture's
// sleep is not cut short, and the run's handler of ended commands never
// sees it); the run collects it itself.
bool start_helper(query_pool &pool)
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

void collect_ending(query_pool &pool)
{
    for (size_t k = 0; k < pool.helpers.size(); k++)
        if (pool.helpers[k].pid > 0 && pool.helpers[k].ending)
            collect(pool, pool.helpers[k], static_cast<int>(k));
}

void watch_helpers(query_pool &pool, const query_limits &limits, double now)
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

} // namespace helper_pool

using namespace helper_pool;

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
    watch_helpers(pool, limits, steady_now());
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
