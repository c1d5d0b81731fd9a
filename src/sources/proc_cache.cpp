#include "sources/proc_cache.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelk {

namespace {

constexpr const char *proc_paths[PROC_FILES] = {
    "/proc/cpuinfo", "/proc/stat",    "/proc/version",     "/proc/meminfo",
    "/proc/uptime",  "/proc/loadavg", "/proc/net/rpc/nfs", "/proc/net/rpc/nfsd",
};

constexpr size_t initial_size = 4096;

// No kernel file comes near this (a 4096-CPU /proc/stat is about 2 MB); a
// file past it is not one, and reading it whole would only exhaust memory.
constexpr size_t max_file_size = 64u << 20;
constexpr ssize_t too_large = -2;

void close_file(proc_file &f)
{
    if (f.fd >= 0)
        close(f.fd);
    f.fd = -1;
}

// Reads the whole file from offset 0 into f.buf, growing it when a read
// fills it, and returns the byte count, -1 on a read error or too_large
// when the text does not end within max_file_size.
ssize_t read_whole(proc_file &f)
{
    if (f.buf.size() < initial_size)
        f.buf.resize(initial_size);
    for (;;) {
        size_t room = f.buf.size() - 1;
        size_t n = 0;
        for (;;) {
            ssize_t r = pread(f.fd, f.buf.data() + n, room - n, static_cast<off_t>(n));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (r == 0)
                return static_cast<ssize_t>(n);
            n += static_cast<size_t>(r);
            if (n == room)
                break;
            // A short read is not the end: a kernel file made of records
            // (cpuinfo, vmstat) hands out one page of them per call. Only a
            // read of 0 bytes ends the file.
        }
        // The buffer is full: the file may be longer. Grow and read it
        // again from the start, so the text is one consistent reading.
        if (f.buf.size() >= max_file_size)
            return too_large;
        f.buf.resize(f.buf.size() * 2);
    }
}

// The one-line version text is broken into its parts: the release and its
// builder, the compiler, and the build number.
void split_version(char *b, size_t n)
{
    bool found = false;
    auto at = [&](size_t i) { return i < n ? b[i] : '\0'; };
    for (size_t i = 0; i < n; i++) {
        if (!found && at(i) == ')' && at(i + 1) == ' ' && at(i + 2) == '(') {
            b[i + 1] = '\n';
            found = true;
            continue;
        }
        if (at(i) == ')' && at(i + 1) == ' ' && at(i + 2) == '#')
            b[i + 1] = '\n';
        if (at(i) == '#' && at(i + 2) == '1')
            b[i] = '\n';
    }
}

void split_lines(proc_file &f, size_t n)
{
    char *b = f.buf.data();
    char *end = b + n;
    f.lines = 0;
    f.line.clear();
    f.line.push_back(b);
    // memchr finds the line ends and the tabs in long strides; most kernel
    // files have no tabs at all.
    for (char *t = static_cast<char *>(std::memchr(b, '\t', n)); t;
         t = static_cast<char *>(std::memchr(t + 1, '\t', static_cast<size_t>(end - t - 1))))
        *t = ' ';
    for (char *p = b; p < end;) {
        char *nl = static_cast<char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!nl)
            break;
        *nl = '\0';
        f.lines++;
        p = nl + 1;
        f.line.push_back(p);
    }
}

} // namespace

std::string root_from(const char *value)
{
    std::string root = value ? value : "";
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}

std::string kernel_path(const sources &src, const char *path)
{
    return src.root + path;
}

void error(sources &src, const char *err)
{
    size_t n = strnlen(err, sizeof src.errorstr - 1);
    std::memcpy(src.errorstr, err, n);
    src.errorstr[n] = '\0';
}

void file_failed(sources &src, proc_file &f, const char *err)
{
    error(src, err);
    if (src.error_on && !f.failing)
        std::fprintf(stderr, "pelk: %s\n", err);
    f.failing = true;
}

void proc_file_init(const sources &src, proc_file &f, const char *path)
{
    close_file(f);
    f.filename = kernel_path(src, path);
    f.buf.assign(1, '\0');
    f.line.assign(1, f.buf.data());
    f.lines = 0;
    f.ok = false;
    f.failing = false;
    f.read_in = -1;
}

void proc_init(sources &src, const std::string &root)
{
    src.root = root;
    for (int i = 0; i < PROC_FILES; i++) {
        proc_file_init(src, src.proc[i], proc_paths[i]);
        src.proc[i].version_text = (i == PROC_VERSION);
    }
}

int open_kernel_file(int dirfd, const char *path, const char **refusal)
{
    if (refusal)
        *refusal = nullptr;
    int fd = openat(dirfd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat sb {};
    const char *why = nullptr;
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode))
        why = "not a regular file";
    else if (static_cast<uint64_t>(sb.st_size) > max_file_size)
        why = "larger than 64 MB";
    if (!why)
        return fd;
    close(fd);
    if (refusal)
        *refusal = why;
    return -1;
}

namespace {

// Opens f by the kernel-file rule. Returns false after reporting the
// failure.
bool file_open(sources &src, proc_file &f, const char *fail_fmt)
{
    char msg[600];
    const char *refusal = nullptr;
    f.fd = open_kernel_file(AT_FDCWD, f.filename.c_str(), &refusal);
    if (f.fd >= 0)
        return true;
    if (refusal)
        std::snprintf(msg, sizeof msg, "refused file %s: %s", f.filename.c_str(), refusal);
    else
        std::snprintf(msg, sizeof msg, fail_fmt, f.filename.c_str());
    file_failed(src, f, msg);
    return false;
}

} // namespace

bool file_refresh(sources &src, proc_file &f, const char *fail_fmt)
{
    if (f.fd < 0 && !file_open(src, f, fail_fmt)) {
        f.ok = false;
        return false;
    }
    ssize_t n = read_whole(f);
    bool read_ok = n >= 0;
    if (!read_ok) {
        // The buffer may hold part of a reading: keep none of it. The next
        // refresh opens the file again.
        char msg[600];
        if (n == too_large) {
            std::snprintf(msg, sizeof msg, "refused file %s: larger than 64 MB", f.filename.c_str());
            // Give back the memory the attempt took.
            f.buf.assign(initial_size, '\0');
            f.buf.shrink_to_fit();
        } else {
            std::snprintf(msg, sizeof msg, "failed to read file %s", f.filename.c_str());
        }
        file_failed(src, f, msg);
        close_file(f);
        n = 0;
    }
    f.buf[static_cast<size_t>(n)] = '\0';
    if (f.version_text)
        split_version(f.buf.data(), static_cast<size_t>(n));
    split_lines(f, static_cast<size_t>(n));
    f.ok = read_ok;
    f.failing = !read_ok;
    if (src.reread)
        close_file(f);
    return read_ok;
}

bool refresh_once(sources &src, proc_file &f, int loop, const char *fail_fmt)
{
    if (f.read_in == loop)
        return false;
    f.read_in = loop;
    file_refresh(src, f, fail_fmt);
    return true;
}

void proc_set_text(proc_file &f, const char *text, size_t n)
{
    f.buf.resize(n + 1);
    if (n > 0)
        std::memcpy(f.buf.data(), text, n);
    f.buf[n] = '\0';
    if (f.version_text)
        split_version(f.buf.data(), n);
    split_lines(f, n);
    f.ok = true;
}

void proc_read(sources &src, int num)
{
    if (num < 0 || num >= PROC_FILES)
        return;
    file_refresh(src, src.proc[num], "failed to open file %s");
}

} // namespace pelk
