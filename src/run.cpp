#include "run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "areas.h"
#include "capture/names.h"
#include "capture/tags.h"
#include "capture_run.h"
#include "commands.h"
#include "core/text.h"
#include "dispatch.h"
#include "replay/replay.h"
#include "run_state.h"
#include "serve.h"
#include "signals.h"

namespace pelk {

namespace {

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

// Start-up: environment, root, options, defaults, the first readings.
// Returns -1 to go on, otherwise the status the program exits with.
int start_up(run_state &s, int argc, char **argv)
{
    settings &set = s.set;
    store &st = s.st;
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
    if (!set.replay_file.empty()) {
        if (!set.interactive) {
            std::fprintf(stderr, "pelk: --replay shows a capture file on the screen; it records nothing\n");
            return exit_usage;
        }
        return replay_run(set, s.host);
    }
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
    return -1;
}

// The screen started, or the capture file set up (and the run detached),
// then the start-up keys. Returns -1 to go on, else the exit status.
int begin_output(run_state &s)
{
    for (volatile sig_atomic_t &slot : pelk_children)
        slot = -1;
    if (s.set.interactive) {
        if (!screen_start(s.scr, s.set, s.host.env("TERM"), s.host.env("PELK") != nullptr))
            return exit_failed;
    } else {
        int status = capture_setup(s);
        if (status >= 0)
            return status;
    }
    switcher(s.st);
    take_keys(s);
    std::fflush(nullptr);
    if (s.scr.quit) {
        // A quit key among the start-up keys of the PELK variable.
        screen_end(s.scr);
        return end_status(s);
    }
    return -1;
}

// How an interval ended.
enum class interval_end {
    go_on,
    in_order,    // the run ends in order: the end command runs
    at_once,     // a quit key, SIGINT (or SIGTERM on the screen): no end command
};

// The top of an interval: its moments, the title or the time line and the
// snapshot command.
void begin_interval(run_state &s, schedule &due)
{
    settings &set = s.set;
    store &st = s.st;
    s.scr.x = 0;
    st.p->time = doubletime(st, s.host);
    if (st.loop == 1)
        due.first = st.p->mono;
    st.elapsed = st.p->mono - st.q->mono;
    st.timer = st.p->tv.tv_sec;
    localtime_r(&st.timer, &s.now);
    if (set.interactive) {
        title_step(s.scr, title_facts{s.host.hostname.c_str(), s.now, st.elapsed, st.flash_on != 0});
        if (s.scr.welcome && !s.scr.pelk_env)
            welcome_step(s.scr, set);
        return;
    }
    capture_snapshot_begin(s.fp);
    if (!set.pelk_snap.empty() && set.pelk_one_in != 0 && st.loop % set.pelk_one_in == 0)
        child_start(CHLD_SNAP, set.pelk_snap, set.time_stamp_type, st.loop, st.timer, st.tag_width, s.host, &s.fp);
    if (!set.show_rrd)
        write_time_line(s.fp, snapshot_tag(st.loop, st.tag_width), s.now);
}

// One interval: its top, every area, then the screen update and the wait
// or the flush and the capture wait.
interval_end one_interval(run_state &s, schedule &due)
{
    settings &set = s.set;
    store &st = s.st;
    begin_interval(s, due);
    const tag_text tag = timestamp(st.loop, st.timer, set.show_rrd, st.tag_width);
    const interval iv{*st.p, *st.q, st.elapsed, tag.text, st.loop, st.timer, set, s.rd, s.host};
    visit_areas(s, iv);

    if (set.interactive) {
        end_of_interval(s.scr, set);
        if (!screen_wait(s))
            return interval_end::at_once;
    } else {
        flush_capture(s);
        if (capture_reader_gone(s.fp))
            return interval_end::in_order;   // no reader will come back
        // The snapshot is whole in the file: a signal to end ends the run
        // here, before the wait or right when it comes during it.
        if (!ending())
            capture_wait(s, due);
        if (ending())
            return events.quit ? interval_end::at_once : interval_end::in_order;
    }
    switcher(st);
    if (events.stop)
        set.maxloops = st.loop;
    return st.loop >= set.maxloops ? interval_end::in_order : interval_end::go_on;
}

// The end: the terminal restored, the end command and its time, every
// command ended, the last lines out.
int finish(run_state &s, bool orderly)
{
    settings &set = s.set;
    store &st = s.st;
    if (set.interactive)
        screen_end(s.scr);
    // An orderly end (the count, SIGUSR1/SIGUSR2, or in a capture SIGTERM
    // and SIGHUP) runs the end command and gives it time; the quit keys and
    // SIGINT end at once.
    if (orderly && !set.pelk_end.empty()) {
        flush_capture(s);
        child_start(CHLD_END, set.pelk_end, set.time_stamp_type, st.loop, st.timer, st.tag_width, s.host,
                    set.interactive ? nullptr : &s.fp);
        // The whole 5 seconds, though the command's end cuts the sleep short.
        double until = s.host.monotonic() + 5;
        while (!events.quit && !run_sleep_until(s, until, [] { return events.quit != 0; })) {
        }
    }
    // Nothing the commands started outlives the run. After an orderly end
    // without an end command, the last snapshot's command has time to
    // finish its work first (the end command's wait gave it that time).
    end_commands(orderly && set.pelk_end.empty() ? command_finish : 0);
    flush_capture(s);
    capture_end_report(s.fp, "pelk");
    serve_end(s);
    std::fflush(nullptr);
    return end_status(s);
}

} // namespace

int pelk_run(run_state &s, int argc, char **argv)
{
    events = signal_events{};
    int status = start_up(s, argc, argv);
    if (status >= 0)
        return status;
    status = serve_bind(s);
    if (status >= 0)
        return status;
    saved_signals saved;
    install_signals(s.set, saved);
    if (s.set.listen_only)
        return serve_alone(s);
    status = begin_output(s);
    if (status < 0)
        status = serve_begin(s);
    if (status >= 0)
        return status;
    schedule due;
    interval_end end = interval_end::go_on;
    for (s.st.loop = 1; end == interval_end::go_on; s.st.loop++)
        end = one_interval(s, due);
    s.st.loop--;
    return finish(s, end == interval_end::in_order);
}

} // namespace pelk
