#include "sources/identity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>
#include <vector>

#include "core/file_read.h"

namespace pelk {

namespace {

// The release files need only their first lines; a file is read this far.
constexpr size_t release_read_max = 64 * 1024;

bool ends_with_ease(const char *name)
{
    size_t n = std::strlen(name);
    return n >= 4 && std::memcmp(name + n - 4, "ease", 4) == 0;
}

// Names of etc/ under the root that end in "ease", in byte order, without
// the hidden ones (as a shell's "*ease" would list them).
std::vector<std::string> release_names(const std::string &etc)
{
    std::vector<std::string> names;
    DIR *dir = opendir(etc.c_str());
    if (!dir)
        return names;
    while (dirent *d = readdir(dir)) {
        if (d->d_name[0] != '.' && ends_with_ease(d->d_name))
            names.emplace_back(d->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// path with every symbolic link resolved, "" when it cannot be.
std::string real_path(const char *path)
{
    char *real = realpath(path, nullptr);
    if (!real)
        return "";
    std::string out = real;
    std::free(real);
    return out;
}

// Where the open file fd really is: the kernel's own answer, which no link
// swapped in after the open can change; path resolved without /proc.
std::string opened_path(int fd, const std::string &path)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string where(4096, '\0');
    ssize_t n = readlink(link, where.data(), where.size());
    if (n > 0 && static_cast<size_t>(n) < where.size()) {
        where.resize(static_cast<size_t>(n));
        return where;
    }
    return real_path(path.c_str());
}

bool inside(const std::string &where, const std::string &root)
{
    return !root.empty() && where.size() > root.size() && where.compare(0, root.size(), root) == 0 &&
           where[root.size()] == '/';
}

} // namespace

std::string read_in_root(const sources &src, const std::string &path, size_t max_bytes)
{
    std::string text;
    int fd = open_regular(path);
    if (fd < 0)
        return text;
    if (src.root.empty() || inside(opened_path(fd, path), real_path(src.root.c_str())))
        read_to_end(fd, text, max_bytes);
    close(fd);
    return text;
}

std::vector<std::string> release_files(const sources &src)
{
    std::string etc = kernel_path(src, "/etc");
    std::vector<std::string> paths;
    for (const std::string &name : release_names(etc))
        paths.push_back(etc + "/" + name);
    return paths;
}

void release_text(std::string_view text, std::array<std::string, release_lines> &lines, int &filled)
{
    size_t at = 0;
    while (filled < release_lines && at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, std::min(end - at, release_line_max));
        lines[static_cast<size_t>(filled)].assign(line);
        filled++;
        at = end + 1;
    }
}

void find_release(const sources &src, const host_facts &host, identity &id)
{
    std::string etc = kernel_path(src, "/etc");
    for (const std::string &name : release_names(etc)) {
        if (id.easy_lines >= release_lines)
            break;
        release_text(read_in_root(src, etc + "/" + name, release_read_max), id.easy, id.easy_lines);
    }
    if (!src.root.empty() || !host.command_output)
        return;
    std::string out;
    if (host.command_output({"/usr/bin/lsb_release", "-idrc"}, out, release_read_max))
        release_text(out, id.lsb_release, id.lsb_lines);
}

} // namespace pelk
