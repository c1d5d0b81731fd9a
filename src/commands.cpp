#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "capture/capture_file.h"
#include "capture/tags.h"
#include "core/host.h"
#include "core/text.h"
#include "sources/store.h"

namespace pelk {

volatile sig_atomic_t pelk_children[3] = {-1, -1, -1};

namespace {

constexpr const char *kind_names[3] = {"start", "snapshot", "end"};

// Whether this process keeps track of the commands' processes, and the
// subreaper setting it had before (a run inside a test process leaves the
// process as it found it).
struct command_tracking {
    pid_t process = 0;           // the process that started commands; 0 none
    int was_subreaper = 0;
};
command_tracking tracking;

// Becomes the subreaper of its descendants before the first command starts:
// a process whose parent ends (a command's background job, a daemon that
// forks twice and calls setsid) is then handed to the run instead of to
// init, so it stays the run's descendant until it ends. (Not inherited
// across fork: a detached run does this in the process that goes on.)
void track_commands()
{
    if (tracking.process == getpid())
        return;
    tracking.process = getpid();
    tracking.was_subreaper = 0;
    prctl(PR_GET_CHILD_SUBREAPER, &tracking.was_subreaper, 0, 0, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

struct process_entry {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t pgid = 0;
    char state = 0;
};

// Every process of the machine with its parent, group and state, from
// /proc/<pid>/stat (fields 3 to 5, after the name in parentheses).
std::vector<process_entry> process_list()
{
    std::vector<process_entry> list;
    DIR *dir = opendir("/proc");
    if (!dir)
        return list;
    while (dirent *d = readdir(dir)) {
        if (d->d_name[0] < '1' || d->d_name[0] > '9')
            continue;
        char path[sizeof "/proc//stat" + sizeof d->d_name];
        std::snprintf(path, sizeof path, "/proc/%s/stat", d->d_name);
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buf[1024];
        ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (n <= 0)
            continue;
        buf[n] = '\0';
        const char *close_paren = std::strrchr(buf, ')');
        process_entry e;
        int ppid = 0, pgid = 0;
        if (!close_paren || std::sscanf(close_paren + 1, " %c %d %d", &e.state, &ppid, &pgid) != 3)
            continue;
        e.pid = static_cast<pid_t>(std::atoi(d->d_name));
        e.ppid = ppid;
        e.pgid = pgid;
        list.push_back(e);
    }
    closedir(dir);
    return list;
}

// The processes of the commands still running: this process's descendants
// outside its own process group (every command starts a group of its own;
// the run's own helpers stay in the run's group), zombies left out.
std::vector<pid_t> command_processes()
{
    std::vector<process_entry> list = process_list();
    std::unordered_map<pid_t, size_t> at;
    for (size_t i = 0; i < list.size(); i++)
        at[list[i].pid] = i;
    const pid_t self = getpid();
    const pid_t own_group = getpgrp();
    // 0 unknown, 1 descends from this process, 2 does not.
    std::vector<char> descends(list.size(), 0);
    std::vector<size_t> chain;
    for (size_t i = 0; i < list.size(); i++) {
        chain.clear();
        size_t k = i;
        char answer = 2;
        for (;;) {
            if (descends[k] != 0) {
                answer = descends[k];
                break;
            }
            chain.push_back(k);
            pid_t parent = list[k].ppid;
            if (parent == self) {
                answer = 1;
                break;
            }
            auto up = at.find(parent);
            // The top of the tree, a parent gone meanwhile, or a loop the
            // listing's moment made up.
            if (parent <= 1 || up == at.end() || chain.size() > list.size())
                break;
            k = up->second;
        }
        for (size_t c : chain)
            descends[c] = answer;
    }
    std::vector<pid_t> out;
    for (size_t i = 0; i < list.size(); i++)
        if (descends[i] == 1 && list[i].pgid != own_group && list[i].state != 'Z' && list[i].state != 'X')
            out.push_back(list[i].pid);
    return out;
}

double monotonic_now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void pause_briefly()
{
    timespec ts{0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

} // namespace

std::string command_argument(int timestamp_type, int loop, time_t the_time, int tag_width)
{
    if (timestamp_type != 1)
        return snapshot_tag(loop, tag_width).text;
    char text[64];
    std::tm t{};
    localtime_r(&the_time, &t);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d,%02d,%02d,%04d", t.tm_hour, t.tm_min, t.tm_sec, t.tm_mday,
                  t.tm_mon + 1, t.tm_year + 1900);
    return text;
}

void child_start(int when, const std::string &cmd, int timestamp_type, int loop, time_t the_time, int tag_width,
                 const host_facts &host, capture_file *fp)
{
    if (when < CHLD_START || when > CHLD_END)
        return;
    track_commands();
    if (when == CHLD_SNAP) {
        pid_t running = pelk_children[CHLD_SNAP];
        if (running != -1) {
            // The command's name is outside text: it cannot end the line or
            // add a field.
            if (fp)
                out_printf(*fp,
                           "ERROR,%s, Starting snap command \"%s\" failed as previous child still running - "
                           "killing it now\n",
                           snapshot_tag(loop, tag_width).text, capture_text(cmd).c_str());
            // The whole group: a script's own children go with it.
            kill(-running, SIGKILL);
            kill(running, SIGKILL);
        }
    }
    std::string arg = command_argument(timestamp_type, loop, the_time, tag_width);
    std::string failure = std::string("cannot run the ") + kind_names[when] + " command \"" + shown_text(cmd) + "\"";
    // The child-exit handler waits until the new id is in its slot: a
    // command that ends at once would otherwise be collected before the
    // slot names it, and its dead id would stand as a running command.
    sigset_t chld, before;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &before);
    int pid = host.spawn(cmd.c_str(), arg.c_str(), failure.c_str(), host.started_nofile_limit);
    int err = errno;
    if (pid >= 0)
        pelk_children[when] = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0)
        std::fprintf(stderr, "pelk: %s: %s\n", failure.c_str(), std::strerror(err));
}

void collect_children()
{
    int saved = errno;
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid < 0 && errno == EINTR)
            continue;
        if (pid <= 0)
            break;   // none has ended, or no child is left
        if (pid == pelk_children[CHLD_SNAP])
            pelk_children[CHLD_SNAP] = -1;
    }
    errno = saved;
}

void end_commands(double finish, double grace)
{
    if (tracking.process != getpid())
        return;
    for (double until = monotonic_now() + finish; monotonic_now() < until && !command_processes().empty();)
        pause_briefly();
    // SIGTERM to each, once; SIGCONT too, so a stopped one can act on it.
    std::vector<pid_t> told;
    double until = monotonic_now() + grace;
    for (;;) {
        std::vector<pid_t> left = command_processes();
        if (left.empty())
            break;
        for (pid_t pid : left) {
            if (std::find(told.begin(), told.end(), pid) != told.end())
                continue;
            kill(pid, SIGTERM);
            kill(pid, SIGCONT);
            told.push_back(pid);
        }
        if (monotonic_now() >= until)
            break;
        pause_briefly();
    }
    // What is left, and whatever it started meanwhile. A process the kernel
    // holds in an uninterruptible wait cannot end: it is left after a second.
    for (int round = 0; round < 100; round++) {
        std::vector<pid_t> left = command_processes();
        if (left.empty())
            break;
        for (pid_t pid : left)
            kill(pid, SIGKILL);
        pause_briefly();
    }
    collect_children();
    prctl(PR_SET_CHILD_SUBREAPER, tracking.was_subreaper, 0, 0, 0);
    tracking = command_tracking{};
}

} // namespace pelk
