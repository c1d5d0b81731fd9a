// A capture file read for a replay and every snapshot's figures rebuilt
// from it. Input: a byte choosing the size of the pieces the file is read
// in (so pieces end anywhere a time line begins), then the file's text.
// Checks: snapshots in strictly rising tag order; every section's table
// one row per snapshot, each of its columns; the top rows of each
// snapshot within the store, in snapshot order; damaged lines rising and
// each once; every figure a number, none infinite; as many disk rows as
// disks, filesystem rows as filesystems, listed processes as TOP lines.
#include <cmath>
#include <string>

#include "core/settings.h"
#include "replay/replay_figures.h"
#include "replay/replay_file.h"
#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

namespace {

void check_number(double v)
{
    FUZZ_CHECK(!std::isinf(v));
}

void check_store(const replay_store &st)
{
    size_t n = st.snapshots.size();
    for (size_t i = 1; i < n; i++)
        FUZZ_CHECK(st.snapshots[i - 1].tag < st.snapshots[i].tag);
    for (const replay_section &s : st.sections) {
        FUZZ_CHECK(s.present.size() == n);
        FUZZ_CHECK((s.wide_values ? s.wide.size() : s.narrow.size()) == n * s.columns.size());
        FUZZ_CHECK(s.wide_values ? s.narrow.empty() : s.wide.empty());
    }
    FUZZ_CHECK(st.top_from.size() == n);
    for (size_t i = 0; i < n; i++) {
        FUZZ_CHECK(st.top_begin(i) <= st.top_end(i) && st.top_end(i) <= st.top.size());
        if (i > 0)
            FUZZ_CHECK(st.top_from[i - 1] <= st.top_from[i]);
    }
    for (const replay_top &t : st.top)
        FUZZ_CHECK(t.command < st.texts.size());
    for (size_t i = 0; i < st.uargs.size(); i++) {
        FUZZ_CHECK(st.uargs[i].args < st.texts.size() && st.uargs[i].snapshot < n);
        if (i > 0)
            FUZZ_CHECK(st.uargs[i - 1].pid < st.uargs[i].pid ||
                       (st.uargs[i - 1].pid == st.uargs[i].pid && st.uargs[i - 1].snapshot <= st.uargs[i].snapshot));
    }
    for (size_t i = 1; i < st.damaged.size(); i++)
        FUZZ_CHECK(st.damaged[i - 1] < st.damaged[i]);
}

void check_figures(const replay_store &st, size_t snap, replay_figs &f)
{
    replay_figures(st, snap, snap / 2, f);
    for (const cpu_pct &c : f.cpu.fig.cpu)
        for (double v : {c.user, c.sys, c.wait, c.idle})
            check_number(v);
    FUZZ_CHECK(f.cpu.fig.cpu.size() == f.cpu.fig.ticks.size());
    FUZZ_CHECK(f.cpu.cpu_peak.size() == f.cpu.fig.cpu.size() + 1 || f.cpu.fig.cpu.empty());
    FUZZ_CHECK(f.cpu.next_cpu_snap >= 0 && f.cpu.next_cpu_snap < cpu_snap_slots);
    for (int i = 0; i < 4; i++)
        check_number(f.mem.total_mb[i] + f.mem.free_mb[i] + f.mem.free_pct[i]);
    check_number(f.huge.used_pct + f.huge.free_pct + f.kernel.ctxt_rate + f.kernel.fork_rate);
    FUZZ_CHECK(f.disk.disks == static_cast<int>(f.disk_names.size()));
    FUZZ_CHECK(f.disk.rows.size() >= static_cast<size_t>(f.disk.disks));
    for (int i = 0; i < f.disk.disks; i++) {
        const disk_row &r = f.disk.rows[static_cast<size_t>(i)];
        FUZZ_CHECK(r.busy >= 0 && r.busy <= 100);
        FUZZ_CHECK(r.cell >= 0 && r.cell <= f.mapmax);
        check_number(r.read + r.write + r.bsize + r.xfers_per_sec + r.rate_peak);
    }
    FUZZ_CHECK(f.fs.rows.size() == f.fs_table.size());
    FUZZ_CHECK(f.net.ifs.size() == f.net_peaks.size());
    FUZZ_CHECK(f.groups.fig.rows.size() == f.groups.groups.size());
    settings set;
    set.show_idle = 1;
    set.show_args = 1;
    for (top_mode mode : {top_mode::perf, top_mode::size}) {
        set.show_topmode = mode;
        top_view view;
        procs_table procs;
        FUZZ_CHECK(replay_top_rows(st, snap, set, -1, view, procs));
        FUZZ_CHECK(view.rows.size() == st.top_end(snap) - st.top_begin(snap));
        FUZZ_CHECK(view.args.size() == view.rows.size() * top_args_room);
        for (size_t k = 0; k < view.rows.size(); k++)
            FUZZ_CHECK(view.args[k * top_args_room + top_args_room - 1] == '\0');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t piece = data[0] == 0 ? replay_piece_bytes : size_t(data[0]) * 16;
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    replay_store st;
    replay_source src;
    std::string error;
    if (!replay_read_text(text, st, src, error, piece)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    check_store(st);
    FUZZ_CHECK(src.tail >= 0 && static_cast<size_t>(src.tail) <= text.size());
    replay_figs f;
    for (size_t i = 0; i < st.snapshots.size() && i < 64; i++)
        check_figures(st, i, f);
    if (st.snapshots.empty())
        check_figures(st, 0, f);
    return 0;
}
