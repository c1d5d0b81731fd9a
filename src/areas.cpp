/*
 * Drives the areas through each phase of a run by walking the tuple in run_state. The slots differ
 * in type, so each_area takes a generic lambda that is compiled once per slot, and optional hooks
 * of a record are tested before they are called. first_readings has to come first, as it counts
 * the CPUs and sizes the snapshots that context and the steps refer to. After that, visit_areas
 * and run_area both go through take_step, which shares one reading per area and interval.
 */
#include "areas.h"

#include <cstdio>
#include <cstring>

#include "capture/tags.h"
#include "run_state.h"

namespace pelk {

namespace {

area_out output(run_state &s)
{
    area_out out;
    if (s.set.interactive)
        out.scr = &s.scr;
    else
        out.fp = &s.fp;
    return out;
}

area_context context(run_state &s)
{
    return area_context{s.rd, *s.st.p, *s.st.q, s.st.loop, s.set, s.host, s.set.interactive ? nullptr : &s.fp};
}

// Calls f with every entry of the list, in its order.
template <class F>
void each_area(run_state &s, F f)
{
    // The comma fold runs left to right and cannot stop early, so callers that want to stop keep a
    // flag, such as found or status.
    std::apply([&](auto &...slot) { (f(slot), ...); }, s.areas);
}

// Takes one step of an area: its shared sources, its own reading when the
// step needs it and it was not taken this interval, then the step.
template <class Slot, class Step>
void take_step(run_state &s, Slot &slot, const Step &step, const interval &iv)
{
    read_sources(s.rd, *s.st.p, step.sources, s.st.loop);
    area_out out = output(s);
    // Two steps of one area in interval 5 read once: the first sets read_in to 5 and the second
    // finds it equal.
    if (step.own && Slot::def.read && slot.read_in != s.st.loop) {
        slot.read_in = s.st.loop;
        area_context ctx = context(s);
        Slot::def.read(ctx, iv, slot.state, out);
    }
    step.step(iv, slot.state, out);
}

} // namespace

void visit_areas(run_state &s, const interval &iv)
{
    each_area(s, [&](auto &slot) {
        // A gate is asked only when its step's turn comes, so it sees the state earlier steps
        // left. A closed gate costs no reading.
        for (const auto &step : slot.def.steps)
            if (step.gate(s.set, slot.state))
                take_step(s, slot, step, iv);
    });
}

bool run_area(run_state &s, const char *name)
{
    const tag_text tag = timestamp(s.st.loop, s.st.timer, s.set.show_rrd, s.st.tag_width);
    const interval iv{*s.st.p, *s.st.q, s.st.elapsed, tag.text, s.st.loop, s.st.timer, s.set, s.rd, s.host};
    bool found = false;
    each_area(s, [&](auto &slot) {
        for (const auto &step : slot.def.steps)
            if (!found && std::strcmp(step.name, name) == 0) {
                take_step(s, slot, step, iv);
                found = true;
            }
    });
    return found;
}

int first_readings(run_state &s)
{
    // The CPU count comes from the first reading of /proc/stat; the CPU
    // counters are then parsed from that same reading.
    proc_file &stat = s.rd.src.proc[PROC_STAT];
    refresh_once(s.rd.src, stat, s.st.loop);
    count_cpus(stat, s.rd.cpu);
    store_size(s.st, s.rd.cpu.cpus);
    if (!stat.ok && !s.rd.src.error_on)
        std::fprintf(stderr, "pelk: cannot read %s: the CPU count is unknown, one CPU is assumed\n",
                     stat.filename.c_str());
    int status = area_goes_on;
    each_area(s, [&](auto &slot) {
        // After the first area that returns another status, the remaining start-ups are skipped
        // and that status is returned.
        if (status != area_goes_on || !slot.def.startup)
            return;
        area_context ctx = context(s);
        status = slot.def.startup(ctx, slot.state);
    });
    return status;
}

void write_section_headers(run_state &s)
{
    int last = 0;
    each_area(s, [&](auto &slot) { last = std::max(last, slot.def.header_rank); });
    // One pass per rank, from 1 up. With ranks 2, 0, 1 the third area writes first, then the
    // first, and the second not at all. Equal ranks keep the list's order.
    for (int rank = 1; rank <= last; rank++)
        each_area(s, [&](auto &slot) {
            if (slot.def.header_rank != rank || !slot.def.headers)
                return;
            area_context ctx = context(s);
            slot.def.headers(ctx, slot.state);
        });
}

void reset_peaks(run_state &s)
{
    each_area(s, [&](auto &slot) {
        if (slot.def.reset_peaks)
            slot.def.reset_peaks(slot.state, s.rd);
    });
}

void areas_take_keys(run_state &s, const key_actions &act)
{
    each_area(s, [&](auto &slot) {
        if (!slot.def.keys)
            return;
        area_context ctx = context(s);
        slot.def.keys(act, ctx, slot.state);
    });
}

} // namespace pelk
