#include "support/fuse.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pelk::test {

namespace {

// Waits for pid to end, at most seconds; true when it did.
bool wait_for_exit(pid_t pid, double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

bool fuse_available()
{
    return std::strlen(PELK_TESTFS) > 0 && access(PELK_TESTFS, X_OK) == 0 && access("/dev/fuse", R_OK | W_OK) == 0 &&
           geteuid() == 0;
}

test_fuse::test_fuse(const std::vector<std::string> &options)
{
    char dir[] = "/tmp/pelk-fuse-XXXXXX";
    if (!mkdtemp(dir))
        return;
    mountpoint = dir;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> args = {PELK_TESTFS, mountpoint};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    // "ready" once mounted, within a deadline.
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid > 0 && got.find("ready") == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buf[64];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    ready = got.find("ready") != std::string::npos;
}

void test_fuse::stop()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        if (!wait_for_exit(pid, 10)) {
            kill(pid, SIGKILL);
            wait_for_exit(pid, 10);
        }
        pid = -1;
    }
    if (!mountpoint.empty())
        umount2(mountpoint.c_str(), MNT_DETACH);   // in case the helper could not
}

test_fuse::~test_fuse()
{
    stop();
    if (!mountpoint.empty())
        rmdir(mountpoint.c_str());
}

bool private_mounts()
{
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0)
        return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

test_tmpfs::test_tmpfs(const std::string &where, const std::string &options) : dir(where)
{
    mounted = geteuid() == 0 && mount("pelktmp", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

void test_tmpfs::unmount()
{
    if (mounted)
        umount2(dir.c_str(), MNT_DETACH);
    mounted = false;
}

test_tmpfs::~test_tmpfs()
{
    unmount();
}

int open_descriptors()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n - 1;   // the directory's own descriptor
}

} // namespace pelk::test
