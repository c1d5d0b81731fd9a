#include "run.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "areas.h"
#include "capture/config_copy.h"
#include "capture/names.h"
#include "capture/tags.h"
#include "commands.h"
#include "core/text.h"
#include "dispatch.h"
#include "run_state.h"

namespace pelk {

signal_events events;

void interrupt(int signum)
{
    switch (signum) {
    case SIGUSR1:
    case SIGUSR2:
        events.stop = 1;
        break;
    case SIGWINCH:
        events.resize = 1;
        break;
    case SIGINT:
        events.quit = 1;
        break;
    case SIGTERM:
    case SIGHUP:
        events.term = 1;
        break;
    case SIGCHLD:
        collect_children();
        break;
    default:
        break;
    }
}

namespace {

// The handlers the run replaced, put back when it ends (a run inside a test
// process leaves the process as it found it).
struct saved_signals {
    static constexpr int signals[] = {SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD, SIGPIPE, SIGXFSZ};
    struct sigaction old[std::size(signals)] {};
    bool installed = false;
    ~saved_signals()
    {
        if (!installed)
            return;
        for (size_t i = 0; i < std::size(signals); i++)
            sigaction(signals[i], &old[i], nullptr);
    }
};

void install_signals(const settings &set, saved_signals &saved)
{
    for (size_t i = 0; i < std::size(saved_signals::signals); i++)
        sigaction(saved_signals::signals[i], nullptr, &saved.old[i]);
    saved.installed = true;
    struct sigaction sa {};
    sa.sa_handler = interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no restart: a signal cuts the sleep short
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGUSR2, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Recorded, so that a capture ends between two snapshots, never inside
    // one, and the monitor puts the terminal back.
    sigaction(SIGTERM, &sa, nullptr);
    if (set.cursed) {
        // A resize means nothing to a capture run; leaving the signal at
        // its default (ignored) keeps it from cutting the sleep short.
        sigaction(SIGWINCH, &sa, nullptr);
    } else {
        // A capture in the foreground whose terminal goes away ends in
        // order; a detached one ignores hang-ups (detach).
        sigaction(SIGHUP, &sa, nullptr);
    }
    // Finished snapshot commands are collected as they end; the other
    // calls they interrupt go on.
    sa.sa_flags = SA_NOCLDSTOP | SA_RESTART;
    sigaction(SIGCHLD, &sa, nullptr);
    // A capture pipe whose reader left fails the write with EPIPE instead,
    // and a file past the size limit with EFBIG.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

// A signal asked the run to end; a capture ends before its next snapshot.
bool ending()
{
    return events.quit || events.stop || events.term;
}

// Detaches a capture run into the background. Returns -1 in the process
// that goes on, otherwise the status the calling process exits with.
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
    if (s.set.cursed)
        return;
    if (!capture_flush(s.fp) && s.fp.write_errors == 1)
        std::fprintf(stderr, "pelk: writing the capture file %s failed: %s\n", shown_text(s.fp.name).c_str(),
                     std::strerror(s.fp.last_errno));
}

// Capture set-up: name and open the file, write the header block, the
// section headers and the configuration copy, detach, start the start
// command, pause a second. Returns -1 to go on, else a status.
//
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
    if (s.set.show_aaa) {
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

// When the capture's next snapshot is due. Snapshots keep to one schedule,
// the first one's moment plus a whole number of intervals, so that neither
// the time a snapshot takes nor a sleep cut short moves the ones after it.
// A snapshot that overran its slot is followed at once; slots it overran
// whole are not made up.
struct schedule {
    double first = 0;            // the first snapshot's moment on the monotonic clock
    long slot = 0;               // slots from there to the snapshot due next
};

// The capture wait: until the next snapshot is due, sleeping on after a
// signal that asks nothing of the run (a command that ended). Returns at
// once when a signal asks the run to end.
void capture_wait(run_state &s, schedule &due)
{
    if (s.set.seconds <= 0)
        return;
    due.slot++;
    double interval = s.set.seconds;
    double when = due.first + static_cast<double>(due.slot) * interval;
    double now = s.host.monotonic();
    if (now >= when) {
        due.slot = std::max(due.slot, static_cast<long>(std::floor((now - due.first) / interval)));
        return;
    }
    while (!ending() && !s.host.sleep_until(when)) {
    }
}

// The interactive wait: until the interval is over, polling the keyboard at
// least once a second and once per redraw. Returns false when the run is to
// end at once (a quit key, SIGINT or SIGTERM).
bool screen_wait(run_state &s)
{
    const double top = s.st.p->mono;
    for (;;) {
        if (s.set.seconds > 0) {
            // "+" and "-" act on this wait: its end follows the setting.
            double now = s.host.monotonic();
            double end = top + s.set.seconds;
            if (now < end)
                s.host.sleep_until(std::min(end, now + 1));
        }
        if (events.quit || events.term)
            return false;
        if (events.resize) {
            events.resize = 0;
            screen_resize(s.scr, s.set);
            return true;
        }
        int redraw = take_keys(s);
        if (s.scr.quit)
            return false;
        if (redraw || s.set.seconds <= 0 || s.host.monotonic() >= top + s.set.seconds)
            return true;
    }
}

int end_status(const run_state &s)
{
    return s.fp.write_errors ? exit_failed : 0;
}

} // namespace

int pelk_run(run_state &s, int argc, char **argv)
{
    settings &set = s.set;
    store &st = s.st;
    events = signal_events{};

    const char *invoked = argc > 0 && argv[0] ? argv[0] : "pelk";
    const char *slash = std::strrchr(invoked, '/');
    set.progname = slash ? slash + 1 : invoked;
    read_environment(set, s.host);
    set.run_name = s.host.hostname;
    const char *root = s.host.env("PELK_ROOT");
    if (root && *root) {
        struct stat sb {};
        if (stat(root, &sb) != 0 || !S_ISDIR(sb.st_mode)) {
            std::fprintf(stderr, "pelk: PELK_ROOT=%s is not a directory\n", shown_text(root).c_str());
            return exit_usage;
        }
    }
    proc_init(s.rd.src, root_from(absolute_path(root ? root : "").c_str()));
    s.rd.host = &s.host;
    int status = parse_options(set, argc, argv);
    if (status >= 0)
        return status;
    // The run name goes into header lines: a comma or a line end in it (a
    // host name may hold any byte) would add a field or break the line.
    set.run_name = capture_text(set.run_name);
    s.rd.src.reread = set.reread;
    s.rd.src.error_on = set.error_on;
    apply_defaults(set);
    st.tag_width = tag_width_for(set.maxloops);
    status = check_monitor_output(set, isatty(STDOUT_FILENO));
    if (status >= 0)
        return status;

    switcher(st);
    st.p->time = doubletime(st, s.host);
    st.q->time = doubletime(st, s.host);
    st.q->mono = st.p->mono;
    status = first_readings(s);
    if (status != area_goes_on)
        return status;
    s.disks = st.p->disk.disks;
    switcher(st);

    saved_signals saved;
    install_signals(set, saved);
    for (volatile sig_atomic_t &slot : pelk_children)
        slot = -1;
    if (set.cursed) {
        if (!screen_start(s.scr, set, s.host.env("TERM"), s.host.env("PELK") != nullptr))
            return exit_failed;
    } else {
        status = capture_setup(s);
        if (status >= 0)
            return status;
    }
    switcher(st);
    take_keys(s);
    std::fflush(nullptr);
    if (s.scr.quit) {
        // A quit key among the start-up keys of the PELK variable.
        screen_end(s.scr);
        return end_status(s);
    }

    bool orderly = true;
    schedule due;
    for (st.loop = 1;; st.loop++) {
        s.scr.x = 0;
        st.p->time = doubletime(st, s.host);
        if (st.loop == 1)
            due.first = st.p->mono;
        st.elapsed = st.p->mono - st.q->mono;
        st.timer = st.p->tv.tv_sec;
        localtime_r(&st.timer, &s.now);

        if (set.cursed) {
            title_step(s.scr, title_facts{s.host.hostname.c_str(), s.now, st.elapsed, st.flash_on != 0});
            if (s.scr.welcome && !s.scr.pelk_env)
                welcome_step(s.scr, set);
        } else {
            capture_snapshot_begin(s.fp);
            if (!set.pelk_snap.empty() && set.pelk_one_in != 0 && st.loop % set.pelk_one_in == 0)
                child_start(CHLD_SNAP, set.pelk_snap, set.time_stamp_type, st.loop, st.timer, st.tag_width, s.host,
                            &s.fp);
            if (!set.show_rrd)
                write_time_line(s.fp, snapshot_tag(st.loop, st.tag_width), s.now);
        }

        const tag_text tag = timestamp(st.loop, st.timer, set.show_rrd, st.tag_width);
        const interval iv{*st.p, *st.q, st.elapsed, tag.text, st.loop, st.timer, set, s.rd, s.host};
        visit_areas(s, iv);

        if (set.cursed) {
            end_of_interval(s.scr, set);
            orderly = screen_wait(s);
            if (!orderly)
                break;
        } else {
            flush_capture(s);
            if (capture_reader_gone(s.fp))
                break;   // no reader will come back: the run ends in order
            // The snapshot is whole in the file: a signal to end ends the
            // run here, before the wait or right when it comes during it.
            if (!ending())
                capture_wait(s, due);
            if (ending()) {
                orderly = !events.quit;   // SIGINT: at once, no end command
                break;
            }
        }
        switcher(st);
        if (events.stop)
            set.maxloops = st.loop;
        if (st.loop >= set.maxloops)
            break;
    }

    if (set.cursed)
        screen_end(s.scr);
    // An orderly end (the count, SIGUSR1/SIGUSR2, or in a capture SIGTERM
    // and SIGHUP) runs the end command and gives it time; the quit keys and
    // SIGINT end at once.
    if (orderly && !set.pelk_end.empty()) {
        flush_capture(s);
        child_start(CHLD_END, set.pelk_end, set.time_stamp_type, st.loop, st.timer, st.tag_width, s.host,
                    set.cursed ? nullptr : &s.fp);
        // The whole 5 seconds, though the command's end cuts the sleep short.
        double until = s.host.monotonic() + 5;
        while (!events.quit && !s.host.sleep_until(until)) {
        }
    }
    // Nothing the commands started outlives the run. After an orderly end
    // without an end command, the last snapshot's command has time to
    // finish its work first (the end command's wait gave it that time).
    end_commands(orderly && set.pelk_end.empty() ? command_finish : 0);
    flush_capture(s);
    capture_end_report(s.fp, "pelk");
    std::fflush(nullptr);
    return end_status(s);
}

} // namespace pelk
