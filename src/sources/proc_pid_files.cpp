#include "sources/proc_pid_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace pelk {

namespace {

constexpr size_t dents_size = 64 * 1024;

// One read from offset 0 (a per-process file is made whole on its first
// read). Returns the bytes read, or -1.
ssize_t read_at_start(int fd, char *buf, size_t room)
{
    ssize_t n;
    do
        n = pread(fd, buf, room, 0);
    while (n < 0 && errno == EINTR);
    return n;
}

// Opens path relative to /proc by the kernel-file rule (a FIFO or a device
// planted in a replayed root is refused, never waited on). Out of
// descriptors, it gives back the descriptor kept last, keeps no more from
// then on, and tries once again.
int open_rel(procs_reader &rd, const char *path)
{
    int fd = open_kernel_file(rd.dirfd, path);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE))
        return fd;
    for (auto k = rd.kept_next.rbegin(); k != rd.kept_next.rend(); ++k) {
        if (k->stat_fd >= 0 || k->sched_fd >= 0) {
            pid_close_kept(rd, k->stat_fd >= 0 ? k->stat_fd : k->sched_fd);
            break;
        }
    }
    rd.keep_max = rd.held;
    return open_kernel_file(rd.dirfd, path);
}

} // namespace

bool procs_open_dir(sources &src, procs_reader &rd)
{
    if (rd.dirfd >= 0)
        return true;
    rd.dirname = kernel_path(src, "/proc");
    rd.dirfd = open(rd.dirname.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rd.dirfd < 0) {
        error(src, "opendir(/proc) failed");
        if (src.error_on)
            std::fprintf(stderr, "pelk: opendir(%s) failed: %s\n", rd.dirname.c_str(), std::strerror(errno));
        return false;
    }
    if (rd.dents.size() < dents_size)
        rd.dents.resize(dents_size);
    struct statfs fs {};
    constexpr long proc_magic = 0x9fa0;
    rd.keep = !src.reread && fstatfs(rd.dirfd, &fs) == 0 && static_cast<long>(fs.f_type) == proc_magic;
    return true;
}

void procs_end_reading(const sources &src, procs_reader &rd)
{
    if (src.reread && rd.dirfd >= 0) {
        close(rd.dirfd);
        rd.dirfd = -1;
    }
}

double procs_now(const procs_reader &rd)
{
    if (rd.clock)
        return rd.clock();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void pid_path(char (&path)[48], int32_t pid, const char *leaf)
{
    std::snprintf(path, sizeof path, "%d/%s", static_cast<int>(pid), leaf);
}

void pid_failed(procs_reader &rd, const char *path)
{
    rd.failures++;
    rd.interval_failures++;
    std::snprintf(rd.last_failed, sizeof rd.last_failed, "%s", path);
}

ssize_t pid_read(procs_reader &rd, const char *path, char *buf, size_t room)
{
    int fd = open_rel(rd, path);
    if (fd < 0)
        return -1;
    ssize_t n = read_at_start(fd, buf, room);
    close(fd);
    return n;
}

ssize_t pid_read_kept(procs_reader &rd, int &fd, const char *path, bool keep_it, char *buf, size_t room, bool *fresh)
{
    if (fd >= 0) {
        ssize_t n = read_at_start(fd, buf, room);
        if (n > 0)
            return n;
        pid_close_kept(rd, fd);
    }
    if (fresh)
        *fresh = true;
    int nfd = open_rel(rd, path);
    if (nfd < 0)
        return -1;
    ssize_t n = read_at_start(nfd, buf, room);
    if (n > 0 && keep_it && rd.keep && rd.held < rd.keep_max) {
        fd = nfd;
        rd.held++;
    } else {
        close(nfd);
    }
    return n;
}

void pid_close_kept(procs_reader &rd, int &fd)
{
    if (fd < 0)
        return;
    close(fd);
    fd = -1;
    rd.held--;
}

} // namespace pelk
