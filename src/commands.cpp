#include "commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/capture_file.h"
#include "core/host.h"

namespace pelk {

volatile sig_atomic_t pelk_children[3] = {-1, -1, -1};

namespace {

constexpr const char *fail_texts[3] = {
    "pelk fork exec failure CHLD_START",
    "pelk fork exec failure CHLD_SNAP",
    "pelk fork exec failure CHLD_END",
};

} // namespace

std::string command_argument(int timestamp_type, int loop, time_t the_time)
{
    char text[64];
    if (timestamp_type == 1) {
        std::tm t{};
        localtime_r(&the_time, &t);
        std::snprintf(text, sizeof text, "%02d:%02d:%02d,%02d,%02d,%04d", t.tm_hour, t.tm_min, t.tm_sec,
                      t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    } else {
        std::snprintf(text, sizeof text, "T%04d", loop);
    }
    return text;
}

void child_start(int when, const std::string &cmd, int timestamp_type, int loop, time_t the_time,
                 const host_facts &host, capture_file *fp)
{
    if (when < CHLD_START || when > CHLD_END)
        return;
    if (when == CHLD_SNAP) {
        pid_t running = pelk_children[CHLD_SNAP];
        if (running != -1) {
            if (fp)
                out_printf(*fp,
                           "ERROR,T%04d, Starting snap command \"%s\" failed as previous child still running - "
                           "killing it now\n",
                           loop, cmd.c_str());
            // The whole group: a script's own children go with it.
            kill(-running, SIGKILL);
            kill(running, SIGKILL);
        }
    }
    std::string arg = command_argument(timestamp_type, loop, the_time);
    // The child-exit handler waits until the new id is in its slot: a
    // command that ends at once would otherwise be collected before the
    // slot names it, and its dead id would stand as a running command.
    sigset_t chld, before;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &before);
    int pid = host.spawn(cmd.c_str(), arg.c_str(), fail_texts[when]);
    int err = errno;
    if (pid >= 0)
        pelk_children[when] = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0)
        std::fprintf(stderr, "pelk: %s: %s\n", fail_texts[when], std::strerror(err));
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

} // namespace pelk
