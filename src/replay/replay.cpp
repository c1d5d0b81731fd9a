/*
 * Replays a capture file: replay_run reads it into a store, then alternates between draw, which
 * computes and paints the figures of one snapshot, and wait_and_take, which sleeps until a key, a
 * signal or the next playing step. Keys become a request that take applies to the shared
 * replay_state, and the start-up keys in PELK pass through the same path before the first draw.
 * The file is opened before the screen starts, so a failure to read it prints as an ordinary line.
 */
#include "replay/replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/text.h"
#include "replay/replay_file.h"
#include "replay/replay_keys.h"
#include "replay/replay_screen.h"
#include "replay/replay_time.h"
#include "signals.h"

namespace pelk {

namespace {

struct replay_state {
    replay_store st;
    replay_source src;
    replay_panels panels;
    replay_figs figs;
    replay_pads pads;
    replay_keyboard kb;
    size_t snap = 0;             // the snapshot shown
    size_t peaks_from = 0;       // key 0: peaks from the snapshot it was pressed at
    bool playing = false;
    double speed = 1;            // snapshots a second
    double next_step = 0;        // when playing moves on, on the monotonic clock
    std::string message;         // for the bottom row, until the next key
};

// An empty store and a store of one snapshot both give 0, so this index alone does not prove that
// a snapshot exists.
size_t last_of(const replay_state &r)
{
    return r.st.snapshots.empty() ? 0 : r.st.snapshots.size() - 1;
}

// Reads what a run added to the file; true when there are new snapshots.
bool follow(replay_state &r)
{
    if (!replay_follow(r.src, r.st))
        return false;
    // The panels are worked out from the store, so they are made again whenever it has grown, and
    // both positions are held within it.
    r.panels = replay_panels_of(r.st);
    r.snap = std::min(r.snap, last_of(r));
    r.peaks_from = std::min(r.peaks_from, r.snap);
    return true;
}

// The target is signed so that a step back from 0 arrives as -1 and lands on 0 instead of
// wrapping. With 288 snapshots, a target of 300 lands on 287.
void go_to(replay_state &r, long target)
{
    r.snap = static_cast<size_t>(std::clamp(target, 0L, static_cast<long>(last_of(r))));
}

// A text that is no time, or a file without times, leaves the snapshot where it is and only sets
// the message.
void jump(replay_state &r, const std::string &text)
{
    replay_when when;
    if (!parse_when(text, when)) {
        r.message = "not a time: \"" + shown_text(text) + "\" (14:05, 14:05:30 or 2026-12-24 14:05)";
        return;
    }
    long at = nearest_snapshot(r.st.snapshots, r.snap, when);
    if (at < 0)
        r.message = "no snapshot of this file has a time";
    else
        r.snap = static_cast<size_t>(at);
}

void take(replay_state &r, screen &scr, const host_facts &host, const replay_request &req)
{
    if (!req.changed)
        return;
    // Cleared before the request is applied, so that a message set by jump below survives until
    // the next key that changes something.
    r.message.clear();
    if (req.live.clear)
        scr.clear_pending = 1;
    // Done before the moves below: when one read brings both a reset and a step, the peaks start
    // at the snapshot that was on the screen.
    if (req.live.reset_peaks)
        r.peaks_from = r.snap;
    if (req.live.dotline)
        r.figs.cpu.dotline = req.live.dotline;
    if (req.live.neterror >= 0)
        r.pads.neterror = req.live.neterror;
    if (req.step)
        go_to(r, static_cast<long>(r.snap) + req.step);
    if (req.first)
        r.snap = 0;
    if (req.last) {
        follow(r);
        r.snap = last_of(r);
    }
    if (req.jump)
        jump(r, req.when);
    // The speed changes before play is looked at, so the first step already uses it: at 4 a second
    // it comes after 0.25 seconds.
    if (req.faster)
        r.speed = replay_speed(r.speed, req.faster);
    if (req.play) {
        r.playing = !r.playing;
        r.next_step = host.monotonic() + 1 / r.speed;
    }
}

// One step of playing: the next snapshot, or the file's new ones.
void play_step(replay_state &r, const host_facts &host)
{
    double now = host.monotonic();
    if (now < r.next_step)
        return;
    // The file is read again only when the last snapshot is shown. If nothing was added, playing
    // stays on and tries again at the next step.
    if (r.snap < last_of(r) || follow(r))
        go_to(r, static_cast<long>(r.snap) + 1);
    // A late wake-up does not make up for the steps it missed.
    r.next_step = std::max(r.next_step + 1 / r.speed, now);
}

std::string bottom_row(const replay_state &r)
{
    if (r.kb.prompting)
        return "/" + r.kb.prompt + "_  go to a time (14:05, 14:05:30, 2026-12-24 14:05), Escape gives up";
    return r.message;
}

void draw(replay_state &r, screen &scr, const settings &set)
{
    // Moving back past the reset point counts peaks from the shown snapshot alone, without
    // forgetting that point: reset at 50, snapshot 20 uses 20 to 20, and snapshot 60 uses 50 to 60
    // again.
    replay_figures(r.st, r.snap, std::min(r.peaks_from, r.snap), r.figs);
    replay_title_facts t;
    t.host = r.st.host;
    t.when = replay_when_text(r.st, r.snap);
    t.position = replay_position(r.st, r.snap);
    t.damaged = static_cast<int>(r.st.damaged.size());
    if (r.playing) {
        char text[48];
        std::snprintf(text, sizeof text, "playing %g/s", r.speed);
        t.playing = text;
    }
    replay_paint(scr, set, r.st, r.panels, r.figs, r.snap, r.pads, t, bottom_row(r));
    r.figs.cpu.dotline = 0;   // the level line shows once
}

// Waits for a key or the next step of playing, then takes the keys.
// False when the replay is to end.
bool wait_and_take(replay_state &r, screen &scr, settings &set, const host_facts &host)
{
    int timeout = -1;
    // Rounded up, so that poll does not return a fraction of a millisecond early and spin: 0.2 ms
    // left waits 1 ms, and an overdue step waits 0. Without playing, -1 waits for input or a
    // signal alone.
    if (r.playing)
        timeout = static_cast<int>(std::ceil(std::max(0.0, r.next_step - host.monotonic()) * 1000));
    pollfd in{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&in, 1, timeout);
    if (events.quit || events.term)
        return false;
    if (events.resize) {
        events.resize = 0;
        screen_resize(scr, set);
    }
    // Input is looked at before a hang-up, so bytes still waiting are read first. After a signal
    // ready is -1 and both branches are passed over.
    if (ready > 0 && (in.revents & POLLIN)) {
        char buf[1024];
        int waiting = 0;
        // When the count fails or is zero, one byte is still asked for, so that the end of input
        // shows up as a read of 0.
        if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting <= 0)
            waiting = 1;
        ssize_t n = read(STDIN_FILENO, buf, std::min(sizeof buf, static_cast<size_t>(waiting)));
        if (n <= 0)
            return false;   // the terminal went away
        if (scr.welcome) {
            // The banner goes with the first key, and its rows with it.
            scr.welcome = 0;
            scr.clear_pending = 1;
        }
        replay_request req;
        replay_keys(buf, static_cast<size_t>(n), r.kb, set, req);
        take(r, scr, host, req);
        if (req.quit)
            return false;
    } else if (ready > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        return false;
    }
    if (r.playing)
        play_step(r, host);
    return true;
}

} // namespace

std::string replay_position(const replay_store &st, size_t snap)
{
    if (st.snapshots.empty())
        return "replay: no snapshot yet";
    char text[96];
    size_t n = st.snapshots.size();
    // An index past the end names the last snapshot. The rrd count starts at 1, so index 122 of
    // 288 reads T0123.
    snap = std::min(snap, n - 1);
    // rrd lines are tagged with seconds: the position is counted instead.
    if (st.rrd)
        std::snprintf(text, sizeof text, "replay T%04zu of %zu", snap + 1, n);
    else
        std::snprintf(text, sizeof text, "replay %s of %zu", shown_text(st.snapshots[snap].tag_text).c_str(), n);
    return text;
}

std::string replay_when_text(const replay_store &st, size_t snap)
{
    if (snap >= st.snapshots.size())
        return "";
    const replay_snapshot &s = st.snapshots[snap];
    if (s.clock.empty() && s.date.empty())
        return "no time line";
    return shown_text(s.date + " " + s.clock);
}

int replay_run(settings &set, const host_facts &host)
{
    auto r = std::make_unique<replay_state>();
    std::string error;
    if (!replay_open(set.replay_file, r->st, r->src, error)) {
        std::fprintf(stderr, "pelk: %s: %s\n", shown_text(set.replay_file).c_str(), error.c_str());
        return 1;
    }
    // Zero or more is an exit status and ends the run here; a negative value lets it go on.
    int status = check_monitor_output(set, isatty(STDOUT_FILENO));
    if (status >= 0)
        return status;
    r->panels = replay_panels_of(r->st);
    screen scr;
    const char *keys = host.env("PELK");
    if (!screen_start(scr, set, host.env("TERM"), keys != nullptr))
        return 1;
    saved_signals saved;
    install_signals(set, saved);
    if (keys && *keys) {
        // The start-up keys, as live.
        scr.welcome = 0;
        replay_request req;
        replay_keys(keys, std::string_view(keys).size(), r->kb, set, req);
        take(*r, scr, host, req);
        // A quit among the start-up keys ends the run before anything is drawn, but the screen has
        // started and must be ended first.
        if (req.quit) {
            screen_end(scr);
            return 0;
        }
    }
    // Drawing comes before the first wait, so a snapshot shows without a key, and each wake-up
    // that does not end the replay is followed by a fresh drawing.
    do
        draw(*r, scr, set);
    while (wait_and_take(*r, scr, set, host));
    screen_end(scr);
    return 0;
}

} // namespace pelk
