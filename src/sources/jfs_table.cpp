#include "sources/jfs_table.h"

#include <algorithm>
#include <poll.h>
#include <string_view>
#include <unistd.h>

#include "sources/parse.h"

namespace pelk {

namespace {

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

// The first fields of a mount-table line (device, mount point, type,
// options, ...), at most N of them, split at blanks. Returns how many the
// line has, up to N; a blank line or a comment has none.
template <size_t N> int mount_fields(const char *line, std::string_view (&field)[N])
{
    const char *s = skip_blanks(line);
    if (*s == '#')
        return 0;
    int nf = 0;
    while (*s && nf < static_cast<int>(N)) {
        const char *b = s;
        while (*s && !is_blank(*s))
            s++;
        field[nf++] = std::string_view(b, static_cast<size_t>(s - b));
        s = skip_blanks(s);
    }
    return nf;
}

} // namespace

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
        // device, mount point, type; the options and the two numbers after
        // them are not needed.
        std::string_view field[3];
        if (mount_fields(line_at(f, k), field) < 3)
            continue;
        jfs e;
        e.device = mount_unescape(field[0].data(), field[0].size());
        e.name = mount_unescape(field[1].data(), field[1].size());
        e.type = mount_unescape(field[2].data(), field[2].size()).substr(0, 8);
        table.push_back(std::move(e));
    }
    return table.size();
}

namespace {

// Filesystems whose space query reads only the kernel's memory: memory
// filesystems, and disk filesystems whose statfs() sums counters held in
// memory (with quotas it may read them from the disk, so those go to the
// helpers). Removable-media filesystems are not here: FAT counts its free
// clusters on the disk at the first query.
bool local_type(std::string_view type, std::string_view options)
{
    static constexpr std::string_view memory[] = {
        "tmpfs",   "devtmpfs", "ramfs",      "proc",      "sysfs",   "cgroup", "cgroup2",     "devpts",
        "mqueue",  "debugfs",  "tracefs",    "securityfs", "pstore", "bpf",    "configfs",    "hugetlbfs",
        "fusectl", "nsfs",     "binfmt_misc", "squashfs", "iso9660",
    };
    static constexpr std::string_view disk[] = {"ext2", "ext3", "ext4", "xfs", "btrfs"};
    for (std::string_view t : memory)
        if (type == t)
            return true;
    for (std::string_view t : disk)
        if (type == t)
            return options.find("quota") == std::string_view::npos;
    return false;
}

} // namespace

void mount_set_parse(const proc_file &f, std::vector<mount_point> &points)
{
    points.clear();
    for (int k = 0; k <= f.lines; k++) {
        // device, mount point, type, options
        std::string_view field[4];
        if (mount_fields(line_at(f, k), field) < 3)
            continue;
        std::string type = mount_unescape(field[2].data(), field[2].size());
        points.push_back(mount_point{mount_unescape(field[1].data(), field[1].size()), local_type(type, field[3])});
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const mount_point &a, const mount_point &b) { return a.path < b.path; });
    // One entry per path: local only when every filesystem mounted there is.
    size_t out = 0;
    for (size_t i = 0; i < points.size(); i++) {
        if (out > 0 && points[out - 1].path == points[i].path) {
            points[out - 1].local = points[out - 1].local && points[i].local;
            continue;
        }
        if (out != i)
            points[out] = std::move(points[i]);
        out++;
    }
    points.resize(out);
}

mount_set::~mount_set()
{
    if (mounts.fd >= 0)
        close(mounts.fd);
}

bool mount_set_refresh(mount_set &m)
{
    const bool first = m.mounts.filename.empty();
    if (!first) {
        if (m.mounts.fd < 0)
            return false;   // no list on this machine: every path stays a candidate
        // The kernel reports a change of the mounts since the last poll as
        // POLLPRI (with POLLERR); without one the points still hold.
        pollfd p{m.mounts.fd, POLLPRI, 0};
        if (poll(&p, 1, 0) <= 0)
            return false;
    }
    // The failure of this list is nobody's business but the query's: it
    // then asks every mount point as it is, so the text goes nowhere.
    sources quiet;
    if (first)
        proc_file_init(quiet, m.mounts, "/proc/self/mounts");
    if (!file_refresh(quiet, m.mounts, "%s")) {
        m.known = false;
        m.points.clear();
        return true;
    }
    mount_set_parse(m.mounts, m.points);
    m.known = true;
    return true;
}

namespace {

const mount_point *find_point(const mount_set &m, std::string_view path)
{
    auto at = std::lower_bound(m.points.begin(), m.points.end(), path,
                               [](const mount_point &p, std::string_view v) { return p.path < v; });
    return at != m.points.end() && at->path == path ? &*at : nullptr;
}

} // namespace

bool mount_set_has(const mount_set &m, const std::string &path)
{
    return !m.known || find_point(m, path) != nullptr;
}

bool mount_set_local(const mount_set &m, const std::string &path)
{
    if (!m.known || path.empty() || path[0] != '/')
        return false;
    const mount_point *own = find_point(m, path);
    if (!own || !own->local)
        return false;
    // Every mount point on the way: "/", then each ancestor directory.
    const mount_point *root = find_point(m, "/");
    if (root && !root->local)
        return false;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const mount_point *p = find_point(m, std::string_view(path).substr(0, slash));
        if (p && !p->local)
            return false;
    }
    return true;
}

} // namespace pelk
