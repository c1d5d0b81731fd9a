// What an area is: one constant record beside its view that says everything
// the run needs to know of it — its steps in the interval (each with its
// gate, the shared sources it reads first and the step itself), its own
// reading, its start-up reading, its capture header lines, its peaks and
// what keys ask of it. The run keeps one list of these records in interval
// order (src/areas.h) and never names an area anywhere else.
//
// An area's step never sees the run's whole state: it gets one interval's
// two snapshots (read only), the time between them, the tag of this
// snapshot, the settings and the readers' facts, with the area's own state
// and its output.
#pragma once

#include <ctime>
#include <span>

#include "core/host.h"
#include "core/settings.h"
#include "screen/keys.h"
#include "sources/readers.h"
#include "sources/store.h"

namespace pelk {

struct screen;
struct capture_file;

struct interval {
    const data &p;               // current snapshot, filled by the readers this interval
    const data &q;               // previous snapshot
    double elapsed;              // seconds between the two snapshots
    const char *tag;             // this snapshot's tag: "T0001", or the seconds in rrd form
    int loop;                    // snapshot number, from 1
    time_t timer;                // wall-clock second at the top of the interval
    const settings &set;
    const readers &rd;           // what the shared readers know: the CPU count, the cached files
    const host_facts &host;
};

// Interactive mode paints into the screen's pads; capture mode writes lines.
// Exactly one of the two is set.
struct area_out {
    screen *scr = nullptr;
    capture_file *fp = nullptr;
};

// What an area tells the run loop after its step.
enum class area_status {
    ok,
    unreadable,                  // its kernel file could not be read this interval
};

// What an area's other hooks may touch: the shared readers, the two
// snapshots (its own reading goes into p), the settings and, during capture
// set-up, the file.
struct area_context {
    readers &rd;
    data &p;                     // the current snapshot
    data &q;                     // the previous one: a start-up reading is copied into it
    int loop;                    // the interval, 0 at start-up
    settings &set;
    const host_facts &host;
    capture_file *fp = nullptr;  // capture set-up: where the header lines go
};

// Start-up hooks return this to go on, or the status the run ends with.
inline constexpr int area_goes_on = -1;

// One step of an area in the interval.
template <class State>
struct area_step {
    const char *name;
    bool (*gate)(const settings &set, const State &state);   // the step is taken this interval
    unsigned sources = 0;        // the shared sources it reads first (sources/readers.h)
    bool own = false;            // it needs the area's own reading first
    area_status (*step)(const interval &iv, State &state, area_out out) = nullptr;
};

template <class State>
struct area_def {
    using state_type = State;
    const char *name;
    std::span<const area_step<State>> steps;   // in interval order
    // The area's own kernel files into ctx.p, at most once an interval,
    // just before the first step that needs them (what it reads may depend
    // on what that step will show).
    void (*read)(area_context &ctx, const interval &iv, State &state, area_out out) = nullptr;
    // At start-up, after the CPU count is known: first readings (copied into
    // ctx.q so the first interval measures from start-up), sizes, columns.
    int (*startup)(area_context &ctx, State &state) = nullptr;
    // Capture set-up: the area's header lines, in the order of header_rank
    // among the areas (the file's order of header lines is not the
    // interval's).
    int header_rank = 0;
    void (*headers)(area_context &ctx, State &state) = nullptr;
    // Key 0: every peak of the area back to zero.
    void (*reset_peaks)(State &state, const readers &rd) = nullptr;
    // What a key asked of the area (a level line, the filesystem table).
    void (*keys)(const key_actions &act, area_context &ctx, State &state) = nullptr;
};

// An area without state of its own (the screen's frame).
struct no_state {};

} // namespace pelk
