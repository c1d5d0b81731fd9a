/*
 * Gives tests filesystems of their own and a view of the process state that /proc reports. A FUSE
 * helper is forked with its standard output on a pipe, and the constructor waits there for the
 * word that it is mounted; stopping ends the helper first and then detaches whatever is still
 * mounted. The mount namespace has to be private before any mount if the mounts are to stay unseen
 * elsewhere. The process queries share one scan over the stat files and differ only in the field
 * they compare.
 */
#include "support/fuse.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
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
        // ECHILD means there is no such child left to collect, which counts as ended.
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

std::string fuse_missing()
{
    // The checks run from the build to the machine to the user, and the first that fails supplies
    // the skip text.
    if (std::strlen(PELK_TESTFS) == 0)
        return "the FUSE test filesystem was not built (no libfuse3 development files)";
    if (access(PELK_TESTFS, X_OK) != 0)
        return std::string("cannot run ") + PELK_TESTFS + ": " + std::strerror(errno);
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return std::string("cannot use /dev/fuse: ") + std::strerror(errno);
    if (geteuid() != 0)
        return "mounting the FUSE test filesystem needs root";
    return "";
}

test_fuse::test_fuse(const std::vector<std::string> &options, const std::string &at)
{
    if (at.empty()) {
        char dir[] = "/tmp/pelk-fuse-XXXXXX";
        // On failure mountpoint stays empty, so stop() and the destructor have nothing to unmount
        // or remove, and ready stays false.
        if (!mkdtemp(dir))
            return;
        mountpoint = dir;
    } else {
        mountpoint = at;
        own_dir = false;
    }
    int out[2];
    // Close-on-exec keeps both pipe ends out of the helper; the copy that dup2 makes on standard
    // output does not inherit the flag and survives the exec.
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
    // With the parent's write end closed, a helper that dies early gives end of file here instead
    // of holding the loop until the deadline.
    close(out[1]);
    // "ready" once mounted, within a deadline.
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The word may arrive split over several reads, so the search covers all the text gathered so
    // far.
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
        // SIGTERM lets the helper unmount by itself; SIGKILL follows only after 10 seconds without
        // an exit.
        kill(pid, SIGTERM);
        if (!wait_for_exit(pid, 10)) {
            kill(pid, SIGKILL);
            wait_for_exit(pid, 10);
        }
        // A second stop(), such as the destructor's, then skips the signals and only tries the
        // unmount again.
        pid = -1;
    }
    // MNT_DETACH takes the mount out of the tree at once, even while something still uses it.
    if (!mountpoint.empty())
        umount2(mountpoint.c_str(), MNT_DETACH);   // in case the helper could not
}

test_fuse::~test_fuse()
{
    stop();
    if (!mountpoint.empty() && own_dir)
        rmdir(mountpoint.c_str());
}

std::string private_mounts()
{
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace of its own: unshare(CLONE_NEWNS) failed: ") + std::strerror(errno) +
               (geteuid() != 0 ? " (not root)" : "");
    // A new namespace copies the propagation type of its parent's mounts, so shared ones would
    // still pass mounts back. This must follow unshare, or it would alter the namespace the
    // process came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot keep its mounts private: mount(\"/\", MS_REC | MS_PRIVATE) failed: ") +
               std::strerror(errno);
    return "";
}

test_tmpfs::test_tmpfs(const std::string &where, const std::string &options) : dir(where)
{
    // mounted records success, so unmount() never detaches a mount that this object did not make.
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

namespace {

// The fields of /proc/PID/stat after the command name (field 3 onwards).
std::vector<std::string> stat_fields(const std::string &pid)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    // The command name may itself contain spaces and parentheses, so the last ')' ends it: "42 (a)
    // b) S 1 42" leaves S, 1, 42.
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return out;
    std::istringstream rest(text.substr(close + 1));
    for (std::string f; rest >> f;)
        out.push_back(f);
    return out;
}

// Processes whose stat field (3 = state, 4 = parent, 5 = process group) is value.
std::vector<pid_t> processes_where(size_t field, pid_t value)
{
    std::vector<pid_t> out;
    DIR *d = opendir("/proc");
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        // A process may end during the scan; its fields are then empty and the size test below
        // drops it. Field 3 is at index 0, so the parent (4) is at index 1; field must be at least
        // 3, as the unsigned subtraction would wrap.
        std::vector<std::string> f = stat_fields(e->d_name);
        // A zombie has ended: only its parent's collection is left.
        if (f.size() > field - 3 && f[field - 3] == std::to_string(value) && f[0] != "Z")
            out.push_back(static_cast<pid_t>(std::stol(e->d_name)));
    }
    closedir(d);
    return out;
}

} // namespace

std::vector<pid_t> children_of(pid_t parent)
{
    return processes_where(4, parent);
}

std::vector<pid_t> process_group(pid_t pgid)
{
    return processes_where(5, pgid);
}

bool kill_pending(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // Signal n is bit n - 1 of the hexadecimal masks, so SIGKILL (9) is 0x100.
    const unsigned long long kill_bit = 1ULL << (SIGKILL - 1);
    for (std::string line; std::getline(in, line);) {
        // SigPnd holds signals pending for the thread, ShdPnd those for the whole process; kill()
        // puts them in the latter.
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            if (std::stoull(line.substr(7), nullptr, 16) & kill_bit)
                return true;
        }
    }
    return false;
}

int open_descriptors()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    // -1 tells a list that could not be opened from a count.
    if (!d)
        return -1;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n - 1;   // the directory's own descriptor
}

} // namespace pelk::test
