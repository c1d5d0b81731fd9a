#include "sources/jfs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sources/parse.h"

namespace pelk {

namespace {

// Helper threads alive at once, at most: one that works, the others each
// waiting on a different filesystem that has not answered. Past this many
// dead filesystems the rest of the table reads not_responding.
constexpr int max_helpers = 32;

// Enough for the few system calls of a query, with room for the sanitizers.
constexpr size_t helper_stack = 256 * 1024;

double steady_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// One helper thread as the interval sees it.
struct jfs_worker {
    int mount = -1;              // the mount point it is asking, -1 while it waits for work
    double since = 0;            // when that query began
    bool given_up = false;       // it ends as soon as its query returns
    bool done = false;           // the thread has left the pool (the record can go)
};

struct jfs_item {
    int mount;
    uint64_t round;              // the interval that asked
};

// Shared by the interval and its helpers, under m. The paths never change
// once the pool exists, so a helper reads its path without the lock.
struct jfs_pool {
    std::mutex m;
    std::condition_variable work;       // items queued, or helpers asked to end
    std::condition_variable answered;   // a query returned
    std::vector<std::string> paths;     // mount points under the root
    std::vector<jfs_space> answer;      // the latest answer of each mount point
    std::vector<uint64_t> answer_round; // the round that asked for it
    std::vector<char> busy;             // a helper is inside a query of this mount point
    std::vector<jfs_item> queue;        // this round's items; next is the first not taken
    size_t next = 0;
    uint64_t round = 0;
    size_t pending = 0;                 // items of this round not answered yet
    bool closing = false;               // helpers without work end
    std::list<jfs_worker> workers;      // list: the records keep their addresses
};

namespace {

// Looks the mount point up, opens it and asks for its space. A path that is
// no longer the root of a mount (the filesystem went away, or a replayed
// table names directories of another machine) counts as not mounted rather
// than reporting the filesystem beneath it. A directory is opened for
// reading, as a user would (one without read permission counts as not
// mounted); any other kind of mount point (a bind-mounted file or device) is
// opened as a bare path so that opening it has no side effect.
jfs_space query_mount(const std::string &path)
{
    jfs_space s;
    struct statx sx {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE, &sx) != 0) {
        s.status = jfs_status::not_mounted;
        return s;
    }
    // Kernels before 5.8 cannot tell; the path is taken as it is then.
    if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && !(sx.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
        s.status = jfs_status::not_mounted;
        return s;
    }
    int flags = O_CLOEXEC | O_NOCTTY;
    if (S_ISDIR(sx.stx_mode))
        flags |= O_RDONLY | O_DIRECTORY;
    else if (S_ISREG(sx.stx_mode))
        flags |= O_RDONLY | O_NONBLOCK;
    else
        flags |= O_PATH;
    int fd = open(path.c_str(), flags);
    if (fd < 0) {
        s.status = jfs_status::not_mounted;
        return s;
    }
    struct statfs fs {};
    int r = 0;
    do {
        r = fstatfs(fd, &fs);
    } while (r != 0 && errno == EINTR);
    close(fd);
    if (r != 0) {
        s.status = jfs_status::statfs_failed;
        return s;
    }
    return jfs_space_of(fs);
}

struct worker_start {
    std::shared_ptr<jfs_pool> pool;
    jfs_worker *me;
};

void *worker_main(void *arg)
{
    std::shared_ptr<jfs_pool> pool;
    jfs_worker *me = nullptr;
    {
        std::unique_ptr<worker_start> start(static_cast<worker_start *>(arg));
        pool = std::move(start->pool);
        me = start->me;
    }
    std::unique_lock<std::mutex> lk(pool->m);
    for (;;) {
        pool->work.wait(lk, [&] { return pool->closing || me->given_up || pool->next < pool->queue.size(); });
        if (pool->closing || me->given_up)
            break;
        jfs_item item = pool->queue[pool->next++];
        pool->busy[item.mount] = 1;
        me->mount = item.mount;
        me->since = steady_now();
        const std::string &path = pool->paths[item.mount];
        lk.unlock();
        jfs_space s = query_mount(path);
        lk.lock();
        pool->answer[item.mount] = s;
        pool->answer_round[item.mount] = item.round;
        pool->busy[item.mount] = 0;
        me->mount = -1;
        if (item.round == pool->round && pool->pending > 0)
            pool->pending--;
        pool->answered.notify_all();
        if (me->given_up)
            break;
    }
    // The last touch of the record; the interval may drop it from now on.
    me->done = true;
    return nullptr;
}

// Starts one helper, with every signal blocked in it: signals stay with the
// main thread, whose sleeps they are meant to cut short. Called under pool.m.
bool spawn_helper(const std::shared_ptr<jfs_pool> &pool)
{
    pool->workers.emplace_back();
    jfs_worker *me = &pool->workers.back();
    auto *start = new worker_start{pool, me};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, helper_stack);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t tid;
    int err = pthread_create(&tid, &attr, worker_main, start);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        delete start;
        pool->workers.pop_back();
        return false;
    }
    return true;
}

void prune_workers(jfs_pool &pool)
{
    pool.workers.remove_if([](const jfs_worker &w) { return w.done; });
}

int working_helpers(const jfs_pool &pool)
{
    int n = 0;
    for (const jfs_worker &w : pool.workers)
        if (!w.done && !w.given_up)
            n++;
    return n;
}

int alive_helpers(const jfs_pool &pool)
{
    int n = 0;
    for (const jfs_worker &w : pool.workers)
        if (!w.done)
            n++;
    return n;
}

void make_pool(const sources &src, jfs_reader &rd)
{
    auto pool = std::make_shared<jfs_pool>();
    size_t n = rd.table.size();
    pool->paths.reserve(n);
    for (const jfs &e : rd.table)
        pool->paths.push_back(kernel_path(src, e.name.c_str()));
    pool->answer.assign(n, jfs_space{});
    pool->answer_round.assign(n, 0);
    pool->busy.assign(n, 0);
    pool->queue.reserve(n);
    rd.pool = std::move(pool);
}

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

} // namespace

jfs_reader::~jfs_reader()
{
    if (!pool)
        return;
    // Helpers still inside a query keep the pool alive and end when it returns.
    std::lock_guard<std::mutex> lk(pool->m);
    pool->closing = true;
    pool->queue.clear();
    pool->next = 0;
    pool->work.notify_all();
}

std::string mount_unescape(const char *s, size_t n)
{
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; i++) {
        if (s[i] == '\\' && n - i > 3 && s[i + 1] >= '0' && s[i + 1] <= '3' && is_octal(s[i + 2]) &&
            is_octal(s[i + 3])) {
            char c = static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
            if (c != '\0') {
                out.push_back(c);
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

size_t jfs_parse(const proc_file &f, std::vector<jfs> &table)
{
    table.clear();
    for (int k = 0; k <= f.lines; k++) {
        const char *s = skip_blanks(line_at(f, k));
        if (*s == '\0' || *s == '#')
            continue;
        // device, mount point, type; the options and the two numbers after
        // them are not needed.
        const char *field[3];
        size_t len[3];
        int nf = 0;
        while (*s && nf < 3) {
            const char *b = s;
            while (*s && !is_blank(*s))
                s++;
            field[nf] = b;
            len[nf] = static_cast<size_t>(s - b);
            nf++;
            s = skip_blanks(s);
        }
        if (nf < 3)
            continue;
        jfs e;
        e.device = mount_unescape(field[0], len[0]);
        e.name = mount_unescape(field[1], len[1]);
        e.type = mount_unescape(field[2], len[2]).substr(0, 8);
        table.push_back(std::move(e));
    }
    return table.size();
}

void jfs_read_table(sources &src, jfs_reader &rd)
{
    if (rd.read)
        return;
    rd.read = true;
    rd.table.clear();
    // Many containers and small systems have no etc/mtab; the kernel's own
    // list of the mounts then serves.
    static constexpr const char *tables[] = {"/etc/mtab", "/proc/self/mounts", "/proc/mounts"};
    for (const char *t : tables) {
        std::string path = kernel_path(src, t);
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            rd.mtab.filename = path;
            rd.mtab.fd = fd;
            break;
        }
    }
    if (rd.mtab.fd < 0) {
        rd.mtab.filename = kernel_path(src, tables[0]);
        char msg[600];
        std::snprintf(msg, sizeof msg, "failed to open mount table %s", rd.mtab.filename.c_str());
        file_failed(src, rd.mtab, msg);
        return;
    }
    rd.table_file = rd.mtab.filename;
    if (file_refresh(src, rd.mtab, "failed to open file %s"))
        jfs_parse(rd.mtab, rd.table);
    if (rd.mtab.fd >= 0)
        close(rd.mtab.fd);
    rd.mtab.fd = -1;
}

void jfs_load(sources &src, jfs_reader &rd, int load)
{
    if (load) {
        jfs_read_table(src, rd);
        if (rd.pool) {
            std::lock_guard<std::mutex> lk(rd.pool->m);
            rd.pool->closing = false;
        }
        return;
    }
    if (!rd.pool)
        return;
    std::lock_guard<std::mutex> lk(rd.pool->m);
    rd.pool->closing = true;
    rd.pool->work.notify_all();
}

void jfs_query(sources &src, jfs_reader &rd, std::vector<jfs_space> &space)
{
    size_t n = rd.table.size();
    space.resize(n);
    if (n == 0)
        return;
    if (!rd.pool)
        make_pool(src, rd);
    jfs_pool &pool = *rd.pool;
    std::unique_lock<std::mutex> lk(pool.m);
    pool.closing = false;
    pool.round++;
    pool.queue.clear();
    pool.next = 0;
    pool.pending = 0;
    for (size_t i = 0; i < n; i++) {
        if (pool.busy[i])
            continue;   // still waiting for its answer from an earlier interval
        pool.queue.push_back(jfs_item{static_cast<int>(i), pool.round});
        pool.pending++;
    }
    prune_workers(pool);
    if (pool.pending > 0 && working_helpers(pool) == 0 && alive_helpers(pool) < max_helpers)
        spawn_helper(rd.pool);
    pool.work.notify_all();

    const double deadline = steady_now() + rd.deadline;
    while (pool.pending > 0) {
        double now = steady_now();
        if (now >= deadline)
            break;
        // A helper that has waited too long on one filesystem is left to it;
        // a fresh one takes over the rest of the table.
        for (jfs_worker &w : pool.workers)
            if (!w.done && !w.given_up && w.mount >= 0 && now - w.since > rd.stall)
                w.given_up = true;
        if (pool.next < pool.queue.size() && working_helpers(pool) == 0 && alive_helpers(pool) < max_helpers)
            spawn_helper(rd.pool);
        double wait = std::min(deadline - now, std::max(rd.stall / 4, 0.001));
        pool.answered.wait_for(lk, std::chrono::duration<double>(wait));
    }
    // Items no helper took in time are dropped; the next interval asks again.
    pool.queue.clear();
    pool.next = 0;
    pool.pending = 0;
    for (size_t i = 0; i < n; i++) {
        if (pool.answer_round[i] == pool.round)
            space[i] = pool.answer[i];
        else
            space[i] = jfs_space{jfs_status::not_responding, 0, 0, 0};
    }
}

jfs_space jfs_space_of(const struct statfs &fs)
{
    jfs_space s;
    s.status = jfs_status::answered;
    s.f_blocks = static_cast<uint64_t>(fs.f_blocks);
    s.f_bfree = static_cast<uint64_t>(fs.f_bfree);
    s.f_frsize = fs.f_frsize != 0 ? static_cast<uint64_t>(fs.f_frsize) : static_cast<uint64_t>(fs.f_bsize);
    return s;
}

jfs_helpers jfs_helper_count(const jfs_reader &rd)
{
    jfs_helpers h;
    if (!rd.pool)
        return h;
    std::lock_guard<std::mutex> lk(rd.pool->m);
    for (const jfs_worker &w : rd.pool->workers) {
        if (w.done)
            continue;
        h.alive++;
        if (w.given_up)
            h.given_up++;
    }
    return h;
}

} // namespace pelk
