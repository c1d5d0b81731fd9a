#include "capture_run.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "areas.h"
#include "capture/config_copy.h"
#include "commands.h"
#include "core/text.h"
#include "run_state.h"
#include "serve.h"
#include "signals.h"

namespace pelk {

int detach(run_state &s)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "pelk: cannot go into the background: %s\n", std::strerror(errno));
        return exit_failed;
    }
    if (pid > 0) {
        if (s.set.print_pid) {
            std::printf("%d\n", static_cast<int>(pid));
            std::fflush(stdout);
        }
        return 0;
    }
    // The standard streams point at /dev/null rather than being closed, so
    // no file opened later can take their numbers and receive stray output.
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        if (devnull > STDERR_FILENO)
            close(devnull);
    }
    setpgid(0, 0);
    signal(SIGHUP, SIG_IGN);
    return -1;
}

void flush_capture(run_state &s)
{
    if (s.set.interactive)
        return;
    if (!capture_flush(s.fp) && s.fp.write_errors == 1)
        std::fprintf(stderr, "pelk: writing the capture file %s failed: %s\n", shown_text(s.fp.name).c_str(),
                     std::strerror(s.fp.last_errno));
}

// Name and open the file, write the header block, the section headers and
// the configuration copy, detach, start the start command, pause a second.
// The header goes into the file before the run detaches, so that a file
// that cannot take it whole (a full disk) is said on the terminal and ends
// the run with status 1: a file without its header holds no snapshot.
int capture_setup(run_state &s)
{
    timeval tv{};
    s.host.wall_clock(&tv);
    time_t t = tv.tv_sec;
    std::tm setup{};
    localtime_r(&t, &setup);
    if (!capture_start(s.fp, s.set, s.host, setup))
        return exit_capture_open;
    std::fflush(nullptr);
    if (s.set.header_block) {
        header_facts facts;
        facts.disks = s.disks;
        facts.cpus = s.rd.cpu.cpus;
        facts.stat8 = s.rd.cpu.stat8;
        const char *user = s.host.env("USER");
        facts.user = user ? user : "";
        write_header_block(s.fp, s.set, s.host, setup, facts);
    }
    write_section_headers(s);
    write_config_copy(s.fp, s.rd.src, s.host);
    if (!capture_flush(s.fp)) {
        std::fprintf(stderr, "pelk: the capture file %s cannot take its header (%s); nothing is recorded\n",
                     shown_text(s.fp.name).c_str(), std::strerror(s.fp.last_errno));
        return exit_failed;
    }
    if (!s.set.debug) {
        int status = detach(s);
        // A run that could not go into the background records nothing: its
        // file does not keep a header without snapshots.
        if (status > 0 && s.fp.regular && ftruncate(s.fp.fd, 0) == 0)
            s.fp.written = 0;
        if (status >= 0)
            return status;
    }
    if (!s.set.pelk_start.empty())
        child_start(CHLD_START, s.set.pelk_start, s.set.time_stamp_type, 1, t, s.st.tag_width, s.host, &s.fp);
    // The whole second, though a command's end cuts the sleep short; a stop
    // asked for during the pause still gets its one snapshot.
    double until = s.host.monotonic() + 1;
    while (!ending() && !s.host.sleep_until(until)) {
    }
    return -1;
}

void capture_wait(run_state &s, schedule &due)
{
    if (s.set.seconds <= 0) {
        serve_pending(s);
        return;
    }
    due.slot++;
    double interval = s.set.seconds;
    double when = due.first + static_cast<double>(due.slot) * interval;
    double now = s.host.monotonic();
    if (now >= when) {
        due.slot = std::max(due.slot, static_cast<long>(std::floor((now - due.first) / interval)));
        return;
    }
    while (!ending() && !run_sleep_until(s, when, ending)) {
    }
}

} // namespace pelk
