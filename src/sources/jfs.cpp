#include "sources/jfs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sources/parse.h"

namespace pelk {

namespace {

// Helpers alive at once, at most: one that works, the others each waiting on
// a different filesystem that has not answered. Past this many dead
// filesystems the rest of the table reads not_responding.
constexpr int max_helpers = 32;

// Mount points handed to a helper in one message; it answers them one by one.
// A message per mount point would cost a round trip each, which counts on a
// host with thousands of mounts.
constexpr int batch_size = 64;

double steady_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A helper's answer for one mount point, one message on its socket.
struct jfs_reply {
    int32_t mount;
    uint8_t status;
    uint64_t f_blocks;
    uint64_t f_bfree;
    uint64_t f_frsize;
};

} // namespace

// One helper process as the interval sees it. Helpers are processes rather
// than threads: a request a dead filesystem never answers can leave its
// caller in an uninterruptible wait (a FUSE daemon that hangs does this), and
// a thread in that state would keep the whole program from ending. A helper
// process in it is simply left behind. Helpers are not children of the run
// (they are started through a process that ends at once), so their ending
// sends the run no signal that would cut a capture's sleep short, and the
// system collects them.
struct jfs_helper {
    int fd = -1;                 // its socket; -1 once retired
    int32_t batch[batch_size] = {};  // the mount points it was given, in order
    int count = 0;               // of batch
    int pos = 0;                 // batch[pos] is being asked now; pos == count: idle
    uint64_t round = 0;          // the interval that asked it
    double since = 0;            // when the query of batch[pos] began
    bool given_up = false;       // took too long: it is asked nothing more
    int mount() const { return pos < count ? batch[pos] : -1; }
};

struct jfs_pool {
    std::vector<std::string> paths;     // mount points under the root
    std::vector<jfs_space> answer;      // the latest answer of each mount point
    std::vector<uint64_t> answer_round; // the round that asked for it
    std::vector<char> busy;             // a helper is inside a query of this mount point
    std::vector<int> queue;             // this round's mount points; next is the first not asked
    size_t next = 0;
    uint64_t round = 0;
    size_t pending = 0;                 // mount points of this round not answered yet
    std::vector<jfs_helper> helpers;
    std::vector<pollfd> polled;         // reused by each wait
};

namespace {

bool readable_now(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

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

// The helper's whole life: mount points' numbers in, one answer out for each,
// until the socket closes. It holds no descriptor but its socket, so a helper left
// waiting on a dead filesystem keeps no file, pipe or terminal of the run open.
[[noreturn]] void helper_main(int sock, const std::vector<std::string> &paths)
{
    for (int sig : {SIGINT, SIGUSR1, SIGUSR2, SIGWINCH, SIGHUP, SIGPIPE})
        signal(sig, SIG_IGN);
    if (sock != 3) {
        dup2(sock, 3);
        sock = 3;
    }
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
    }
    close_range(4, ~0U, 0);
    for (;;) {
        int32_t batch[batch_size];
        ssize_t n = read(sock, batch, sizeof batch);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || n % static_cast<ssize_t>(sizeof batch[0]) != 0)
            _exit(0);
        for (ssize_t k = 0; k < n / static_cast<ssize_t>(sizeof batch[0]); k++) {
            // Nothing more is sent during a batch but the end of the socket,
            // which says the run gave up on this helper: the rest of the
            // batch went to another, and is not asked twice.
            if (k > 0 && readable_now(sock))
                _exit(0);
            int32_t i = batch[k];
            if (i < 0 || static_cast<size_t>(i) >= paths.size())
                _exit(0);
            jfs_space s = query_mount(paths[static_cast<size_t>(i)]);
            jfs_reply r{i, static_cast<uint8_t>(s.status), s.f_blocks, s.f_bfree, s.f_frsize};
            // The run has ended or gave up on this helper: nothing to answer.
            if (send(sock, &r, sizeof r, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof r))
                _exit(0);
        }
    }
}

// Starts one helper. Returns its index in pool.helpers, or -1.
int spawn_helper(jfs_pool &pool)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(sv[0]);
        close(sv[1]);
        return -1;
    }
    if (pid == 0) {
        close(sv[0]);
        pid_t helper = fork();
        if (helper == 0)
            helper_main(sv[1], pool.paths);
        _exit(helper < 0 ? 1 : 0);
    }
    close(sv[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // (Collected already when the run's own handler of ended children came
    // first.) A helper that could not be started shows as a closed socket.
    jfs_helper h;
    h.fd = sv[0];
    pool.helpers.push_back(h);
    return static_cast<int>(pool.helpers.size()) - 1;
}

// Closes a helper's socket: an idle helper ends at once, one inside a query
// when that returns.
void retire(jfs_pool &pool, jfs_helper &h)
{
    if (h.fd >= 0)
        close(h.fd);
    h.fd = -1;
    for (int k = h.pos; k < h.count; k++)
        pool.busy[static_cast<size_t>(h.batch[k])] = 0;
    h.pos = h.count = 0;
}

// Leaves h to the query it is in: the rest of its batch goes back to the
// queue (when it belongs to this round) for another helper.
void give_up(jfs_pool &pool, jfs_helper &h)
{
    h.given_up = true;
    shutdown(h.fd, SHUT_WR);   // the helper stops after its current query
    for (int k = h.pos + 1; k < h.count; k++) {
        pool.busy[static_cast<size_t>(h.batch[k])] = 0;
        if (h.round == pool.round)
            pool.queue.push_back(h.batch[k]);
    }
    h.count = std::min(h.count, h.pos + 1);
}

// Drops retired helpers.
void tidy(jfs_pool &pool)
{
    pool.helpers.erase(std::remove_if(pool.helpers.begin(), pool.helpers.end(),
                                      [](const jfs_helper &h) { return h.fd < 0; }),
                       pool.helpers.end());
}

int working_helpers(const jfs_pool &pool)
{
    int n = 0;
    for (const jfs_helper &h : pool.helpers)
        if (h.fd >= 0 && !h.given_up)
            n++;
    return n;
}

int alive_helpers(const jfs_pool &pool)
{
    int n = 0;
    for (const jfs_helper &h : pool.helpers)
        if (h.fd >= 0)
            n++;
    return n;
}

// Gives an idle working helper the next mount points of the queue.
void ask(jfs_pool &pool, jfs_helper &h)
{
    size_t left = pool.queue.size() - pool.next;
    if (left == 0)
        return;
    int n = static_cast<int>(std::min(left, static_cast<size_t>(batch_size)));
    for (int k = 0; k < n; k++)
        h.batch[k] = pool.queue[pool.next + static_cast<size_t>(k)];
    size_t bytes = static_cast<size_t>(n) * sizeof h.batch[0];
    if (send(h.fd, h.batch, bytes, MSG_NOSIGNAL) != static_cast<ssize_t>(bytes)) {
        retire(pool, h);   // the helper is gone; the items stay queued
        return;
    }
    pool.next += static_cast<size_t>(n);
    h.count = n;
    h.pos = 0;
    h.round = pool.round;
    h.since = steady_now();
    for (int k = 0; k < n; k++)
        pool.busy[static_cast<size_t>(h.batch[k])] = 1;
}

// Takes the answer waiting on h's socket (the socket is readable).
void take_answer(jfs_pool &pool, jfs_helper &h)
{
    jfs_reply r{};
    ssize_t n;
    do {
        n = read(h.fd, &r, sizeof r);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof r) || r.mount != h.mount() || r.status > uint8_t(jfs_status::not_responding)) {
        retire(pool, h);   // ended (or garbled): its mount points are asked again later
        return;
    }
    size_t m = static_cast<size_t>(r.mount);
    pool.answer[m] = jfs_space{static_cast<jfs_status>(r.status), r.f_blocks, r.f_bfree, r.f_frsize};
    pool.answer_round[m] = h.round;
    pool.busy[m] = 0;
    if (h.round == pool.round && pool.pending > 0)
        pool.pending--;
    h.pos++;
    h.since = steady_now();
    if (h.given_up)
        retire(pool, h);
}

// Waits at most timeout seconds for answers of busy helpers and takes them.
void wait_answers(jfs_pool &pool, double timeout)
{
    pool.polled.clear();
    for (const jfs_helper &h : pool.helpers)
        if (h.fd >= 0 && h.mount() >= 0)
            pool.polled.push_back(pollfd{h.fd, POLLIN, 0});
    if (pool.polled.empty())
        return;
    int ms = static_cast<int>(std::max(0.0, timeout) * 1000.0 + 0.5);
    int n = poll(pool.polled.data(), pool.polled.size(), ms);
    if (n <= 0)
        return;
    for (const pollfd &p : pool.polled) {
        if (!p.revents)
            continue;
        for (jfs_helper &h : pool.helpers) {
            if (h.fd != p.fd)
                continue;
            // Every answer already waiting, not only the first.
            do {
                take_answer(pool, h);
            } while (h.fd >= 0 && h.mount() >= 0 && readable_now(h.fd));
            break;
        }
    }
}

// Late answers of earlier intervals, and helpers that ended.
void collect(jfs_pool &pool)
{
    wait_answers(pool, 0);
    tidy(pool);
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
    for (jfs_helper &h : pool->helpers)
        retire(*pool, h);
    tidy(*pool);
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
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat sb {};
        if (fd >= 0 && (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode))) {
            close(fd);   // a directory or a FIFO by that name is no mount table
            fd = -1;
        }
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
        return;
    }
    if (!rd.pool)
        return;
    // Idle helpers end; one still inside a query ends when it returns.
    for (jfs_helper &h : rd.pool->helpers)
        if (h.mount() < 0)
            retire(*rd.pool, h);
    tidy(*rd.pool);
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
    collect(pool);
    pool.round++;
    pool.queue.clear();
    pool.next = 0;
    pool.pending = 0;
    for (size_t i = 0; i < n; i++) {
        if (pool.busy[i])
            continue;   // still waiting for its answer from an earlier interval
        pool.queue.push_back(static_cast<int>(i));
        pool.pending++;
    }

    const double deadline = steady_now() + rd.deadline;
    while (pool.pending > 0) {
        double now = steady_now();
        // A helper that has waited too long on one filesystem is left to it;
        // a fresh one takes over the rest of the table.
        for (jfs_helper &h : pool.helpers)
            if (h.fd >= 0 && !h.given_up && h.mount() >= 0 && now - h.since > rd.stall)
                give_up(pool, h);
        if (pool.next < pool.queue.size()) {
            for (size_t k = 0; k < pool.helpers.size(); k++) {
                jfs_helper &h = pool.helpers[k];
                if (h.fd >= 0 && !h.given_up && h.mount() < 0)
                    ask(pool, h);
            }
            if (pool.next < pool.queue.size() && working_helpers(pool) == 0 && alive_helpers(pool) < max_helpers) {
                int k = spawn_helper(pool);
                if (k >= 0)
                    ask(pool, pool.helpers[static_cast<size_t>(k)]);
            }
        }
        if (now >= deadline)
            break;
        wait_answers(pool, std::min(deadline - now, std::max(rd.stall / 4, 0.001)));
    }
    // Mount points no helper took in time are dropped; the next interval asks again.
    pool.queue.clear();
    pool.next = 0;
    pool.pending = 0;
    tidy(pool);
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

jfs_helpers jfs_helper_count(jfs_reader &rd)
{
    jfs_helpers h;
    if (!rd.pool)
        return h;
    collect(*rd.pool);
    for (const jfs_helper &w : rd.pool->helpers) {
        if (w.fd < 0)
            continue;
        h.alive++;
        if (w.given_up)
            h.given_up++;
    }
    return h;
}

} // namespace pelk
