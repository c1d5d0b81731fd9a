#include "capture_reader/output_file.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pelk {

namespace {

// The temporaries a signal handler removes. The handler reads them while
// the program may be registering one, so each slot's path is complete
// before its kind says it is in use.
enum temporary_kind : int { slot_free = 0, slot_file = 1, slot_directory = 2 };

struct temporary_slot {
    char path[4096];
    volatile sig_atomic_t kind;
};

std::array<temporary_slot, 4> temporaries{};

// Async-signal-safe: no allocation, only system calls.
void remove_directory_now(const char *dir)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char buf[4096];
        for (;;) {
            long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (long at = 0; at < n;) {
                // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
                unsigned short reclen;
                std::memcpy(&reclen, buf + at + 16, sizeof reclen);
                const char *name = buf + at + 19;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                    unlinkat(fd, name, 0);
                at += reclen;
            }
        }
        close(fd);
    }
    rmdir(dir);
}

extern "C" void remove_and_end(int sig)
{
    for (temporary_slot &t : temporaries) {
        if (t.kind == slot_file)
            unlink(t.path);
        else if (t.kind == slot_directory)
            remove_directory_now(t.path);
        t.kind = slot_free;
    }
    // The handler was installed for one signal only (SA_RESETHAND) and does
    // not hold it back (SA_NODEFER): raising it again ends the program.
    raise(sig);
}

bool write_all(int fd, const std::function<bool(std::FILE *)> &write, std::string &error)
{
    std::FILE *f = fdopen(fd, "w");
    if (!f) {
        error = std::strerror(errno);
        close(fd);
        return false;
    }
    errno = 0;
    bool ok = write(f);
    int saved = errno;
    if (std::fflush(f) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (std::ferror(f) && ok) {
        ok = false;
        saved = errno ? errno : EIO;
    }
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok)
        error = std::strerror(saved ? saved : EIO);
    return ok;
}

// The mode a new file gets: read and write for its owner, read for the
// rest, less the umask.
mode_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0644 & ~mask;
}

} // namespace

std::string output_is_input(const std::string &path, const std::vector<std::string> &inputs)
{
    struct stat out;
    if (stat(path.c_str(), &out) != 0)
        return {};
    for (const std::string &in : inputs) {
        struct stat st;
        if (stat(in.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino)
            return in;
    }
    return {};
}

bool write_output(const std::string &path, const std::function<bool(std::FILE *)> &write, std::string &error)
{
    struct stat st;
    bool exists = lstat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        error = std::strerror(errno);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, a FIFO, a link (followed, to a target that exists):
        // written into, as "> path" would, never replaced.
        int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        return write_all(fd, write, error);
    }

    // A regular file or a new name: beside it, then renamed over it.
    std::string tmp = path + ".XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    scoped_temporary guard(tmp, false);
    fchmod(fd, exists ? st.st_mode & 07777 : new_file_mode());
    if (!write_all(fd, write, error))
        return false;
    // The name may have been taken by something else meanwhile.
    struct stat now;
    bool taken = lstat(path.c_str(), &now) == 0;
    if (taken != exists || (taken && (!S_ISREG(now.st_mode) || now.st_ino != st.st_ino || now.st_dev != st.st_dev))) {
        error = "it changed while it was written; left as it is";
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    guard.release();
    return true;
}

void remove_temporaries_on_signal()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa {};
        sa.sa_handler = remove_and_end;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &sa, nullptr);
    }
}

scoped_temporary::scoped_temporary(const std::string &p, bool dir) : path(p), directory(dir)
{
    if (p.size() >= sizeof temporaries[0].path)
        return;   // longer than any path the system opens
    for (size_t i = 0; i < temporaries.size(); ++i)
        if (temporaries[i].kind == slot_free) {
            std::memcpy(temporaries[i].path, p.c_str(), p.size() + 1);
            temporaries[i].kind = dir ? slot_directory : slot_file;
            slot = int(i);
            break;
        }
}

scoped_temporary::~scoped_temporary()
{
    if (path.empty())
        return;
    if (slot >= 0)
        temporaries[size_t(slot)].kind = slot_free;
    if (directory)
        remove_directory(path);
    else
        unlink(path.c_str());
}

void scoped_temporary::release()
{
    if (slot >= 0)
        temporaries[size_t(slot)].kind = slot_free;
    slot = -1;
    path.clear();
}

void remove_directory(const std::string &dir)
{
    remove_directory_now(dir.c_str());
}

} // namespace pelk
