#include "sources/jfs_table.h"

#include <algorithm>
#include <poll.h>
#include <unistd.h>

#include "sources/parse.h"

namespace pelk {

namespace {

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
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

void mount_set_parse(const proc_file &f, std::vector<std::string> &points)
{
    std::vector<jfs> entries;
    jfs_parse(f, entries);
    points.clear();
    points.reserve(entries.size());
    for (jfs &e : entries)
        points.push_back(std::move(e.name));
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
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

bool mount_set_has(const mount_set &m, const std::string &path)
{
    return !m.known || std::binary_search(m.points.begin(), m.points.end(), path);
}

} // namespace pelk
