#include "sources/jfs.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelk {

namespace {

// The root as the kernel's list of mounts spells it: symbolic links in
// the root's own path resolved once (the list holds resolved paths).
std::string resolved_root(const sources &src)
{
    if (src.root.empty())
        return "";
    char buf[PATH_MAX];
    if (!realpath(src.root.c_str(), buf))
        return src.root;
    std::string r = buf;
    return r == "/" ? "" : r;
}

// The mount point name under the root, without the trailing "/" that "/"
// gets under a root of its own.
std::string under_root(const std::string &root, const std::string &name)
{
    std::string p = root + name;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// One path per distinct mount point (a name mounted twice, such as a
// filesystem mounted over another, is asked once), and each entry's path.
void make_paths(const sources &src, jfs_reader &rd)
{
    const std::string root = resolved_root(src);
    const size_t n = rd.table.size();
    std::vector<std::string> names(n);
    for (size_t i = 0; i < n; i++)
        names[i] = under_root(root, rd.table[i].name);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; i++)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    rd.paths.clear();
    rd.path_of.assign(n, 0);
    for (size_t k = 0; k < n; k++) {
        size_t i = order[k];
        if (k == 0 || names[i] != names[order[k - 1]])
            rd.paths.push_back(names[i]);
        rd.path_of[i] = rd.paths.size() - 1;
    }
    rd.mounted.assign(rd.paths.size(), 0);
    rd.local.assign(rd.paths.size(), 0);
    rd.denied.assign(rd.paths.size(), 0);
    rd.ask.assign(rd.paths.size(), 0);
    rd.remote.assign(rd.paths.size(), 0);
    rd.answers.assign(rd.paths.size(), jfs_space{});
}

query_limits limits_of(const jfs_reader &rd)
{
    return query_limits{rd.deadline, rd.stall};
}

} // namespace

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
    if (rd.pool)
        query_pool_stop(*rd.pool);
}

void jfs_query(sources &src, jfs_reader &rd, std::vector<jfs_space> &space)
{
    const size_t n = rd.table.size();
    space.resize(n);
    if (n == 0)
        return;
    if (rd.path_of.size() != n)
        make_paths(src, rd);
    // Whether each mount point is mounted changes only with the mounts,
    // which the kernel signals: no lookup of each path every interval.
    if (mount_set_refresh(rd.live)) {
        for (size_t p = 0; p < rd.paths.size(); p++) {
            const std::string &path = rd.paths[p];
            rd.mounted[p] = mount_set_has(rd.live, path) ? 1 : 0;
            rd.local[p] = rd.local_here && rd.mounted[p] && mount_set_local(rd.live, path) ? 1 : 0;
            rd.denied[p] = rd.local[p] && !jfs_may_read(path.c_str()) ? 1 : 0;
        }
        if (rd.pool)
            query_pool_recheck(*rd.pool);
    }
    const bool all_wanted = rd.wanted.size() != n;
    std::fill(rd.ask.begin(), rd.ask.end(), 0);
    for (size_t i = 0; i < n; i++) {
        size_t p = rd.path_of[i];
        if (rd.mounted[p] && (all_wanted || rd.wanted[i]))
            rd.ask[p] = 1;
    }
    bool any_remote = false;
    for (size_t p = 0; p < rd.paths.size(); p++) {
        rd.remote[p] = rd.ask[p] && !rd.local[p] ? 1 : 0;
        any_remote = any_remote || rd.remote[p];
    }
    if (any_remote && !rd.pool)
        rd.pool = query_pool_make(rd.paths);
    if (rd.pool) {
        // (With nothing remote the helpers are not woken at all.)
        query_pool_round(*rd.pool, rd.remote, limits_of(rd), rd.answers);
    } else {
        // No memory to share with helpers: nothing remote can be asked safely.
        for (size_t p = 0; p < rd.paths.size(); p++)
            rd.answers[p] = jfs_space{rd.remote[p] ? jfs_status::not_responding : jfs_status::not_asked, 0, 0, 0, 0};
    }
    for (size_t p = 0; p < rd.paths.size(); p++) {
        if (!rd.ask[p] || !rd.local[p])
            continue;
        if (rd.denied[p])
            rd.answers[p] = jfs_space{jfs_status::not_mounted, 0, 0, 0, 0};
        else
            rd.answers[p] = jfs_ask_path(rd.paths[p].c_str());
    }
    for (size_t i = 0; i < n; i++) {
        size_t p = rd.path_of[i];
        if (!rd.mounted[p])
            space[i] = jfs_space{jfs_status::not_mounted, 0, 0, 0, 0};
        else if (!all_wanted && !rd.wanted[i])
            space[i] = jfs_space{jfs_status::mounted, 0, 0, 0, 0};
        else
            space[i] = rd.answers[p];
    }
}

jfs_helpers jfs_helper_count(jfs_reader &rd)
{
    if (!rd.pool)
        return {};
    return query_pool_helpers(*rd.pool, limits_of(rd));
}

} // namespace pelk
