/*
 * Rebuilds the figures of one snapshot from the stored sections, in the form the views' paint code
 * takes. Small readers at the top turn a missing section, snapshot, column or value into 0 or -1,
 * and the replay_ functions build on them, each filling its own part of one shared replay_figs.
 * Where a peak or graph needs history, it is recomputed by walking the snapshots from peaks_from
 * to snap, so a jump to an earlier snapshot needs no undo. A separate pass over the section names
 * tells which panels the file can feed.
 */
#include "replay/replay_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "capture/sections.h"
#include "views/delta.h"

namespace pelk {

namespace {

constexpr int64_t most_cpus = 99999;   // CPU01 to CPU99999, as the reader takes them

// A value of the file, 0 where the line gave none.
double value_or_zero(const replay_section *s, size_t snap, int col)
{
    // The column must be tested before the cast below: column() returns -1 for a name it does not
    // find, which as size_t would be a huge index.
    if (!s || col < 0 || !s->has(snap))
        return 0;
    double v = s->at(snap, static_cast<size_t>(col));
    return std::isnan(v) ? 0 : v;
}

// A size that may be unknown: the recorder writes a size the kernel does
// not print as -1 KB, which reads back as "-0.0" MB; every such size, and
// one the line does not give, is -1 (the panels' "-").
double size_or_unknown(const replay_section *s, size_t snap, int col)
{
    if (!s || col < 0 || !s->has(snap))
        return -1;
    double v = s->at(snap, static_cast<size_t>(col));
    // signbit is needed because -0.0 < 0 is false. The recorder's -1 KB is about -0.001 MB,
    // printed as -0.0, and only its sign tells it from a true 0.0, which stays 0.
    return std::isnan(v) || std::signbit(v) ? -1 : v;
}

// Exact match on the name, first hit wins. The -1 for no section or no such column can go straight
// into the two readers above, which turn it into their own missing value.
int column(const replay_section *s, std::string_view name)
{
    if (!s)
        return -1;
    for (size_t i = 0; i < s->columns.size(); i++)
        if (s->columns[i] == name)
            return static_cast<int>(i);
    return -1;
}

// The CPU sections, by CPU number (entry 0 unused).
std::vector<const replay_section *> cpu_sections(const replay_store &st, const section_def &def)
{
    // Starting with one entry keeps size() at least 1, so replay_cpu can subtract 1 without
    // wrapping when the file has no such section.
    std::vector<const replay_section *> out(1, nullptr);
    for (const replay_section &s : st.sections) {
        section_name n = parse_section_name(s.name);
        // Definitions are compared by address, so def must be one of the section:: objects
        // themselves, not a copy. The upper bound also limits how far a number in the file can
        // make the vector grow.
        if (n.def != &def || n.number < 1 || n.number > most_cpus)
            continue;
        // Numbers may have gaps and come in any order. With only CPU01 and CPU04 the size becomes
        // 5 and entries 2 and 3 stay null, which the readers take as no values.
        if (out.size() <= static_cast<size_t>(n.number))
            out.resize(static_cast<size_t>(n.number) + 1, nullptr);
        out[static_cast<size_t>(n.number)] = &s;
    }
    return out;
}

cpu_pct shares(const replay_section *s, size_t snap)
{
    cpu_pct c;
    c.user = value_or_zero(s, snap, 0);
    c.sys = value_or_zero(s, snap, 1);
    c.wait = value_or_zero(s, snap, 2);
    c.idle = value_or_zero(s, snap, 3);
    // The recorder writes an interval without ticks (or whose counters
    // went back) as all zero.
    c.blank = c.user == 0 && c.sys == 0 && c.wait == 0 && c.idle == 0;
    return c;
}

cpu_ticks ticks(const replay_section *s, size_t snap)
{
    // Columns are taken by position, in the order of the cpu_ticks members, and a missing one
    // counts as 0 ticks. The values are stored as doubles, so they are rounded rather than cut.
    auto v = [&](int col) { return static_cast<int64_t>(std::llround(value_or_zero(s, snap, col))); };
    return cpu_ticks{v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7)};
}

// The long-term ring as the live graph holds it after the snapshots from
// `from` to snap: one slot each, the oldest overwritten after 72.
void longterm_ring(const replay_section *all, size_t snap, size_t from, cpu_view &view)
{
    // Cleared before the early return, so a snap ahead of from leaves an empty graph and not the
    // one drawn before. The return also keeps snap - from from wrapping, both being unsigned.
    snap_clear(view);
    if (snap < from)
        return;
    // Only the snapshots still visible are replayed, but the write position is set as if all had
    // been saved. With 72 slots, from 0 and snap 99, first is 28 and before is 28: slots 28 to 71
    // and then 0 to 27 are filled, just where 100 saves in a row would have left them. With snap
    // 199, before is 128, so writing starts at slot 56 and the ring is already marked as wrapped.
    size_t first = snap - from >= cpu_snap_slots ? snap - (cpu_snap_slots - 1) : from;
    size_t before = first - from;   // the slots saved ahead of these
    view.next_cpu_snap = static_cast<int>(before % cpu_snap_slots);
    view.cpu_snap_all = before >= cpu_snap_slots ? 1 : 0;
    for (size_t s = first; s <= snap; s++) {
        cpu_pct t = shares(all, s);
        plot_save(view, t.user, t.sys, t.wait, t.idle);
    }
}

} // namespace

void replay_cpu(const replay_store &st, size_t snap, size_t peaks_from, replay_figs &out)
{
    std::vector<const replay_section *> cpus = cpu_sections(st, section::cpu);
    std::vector<const replay_section *> raw = cpu_sections(st, section::cpu_ticks);
    // The two lists can differ in length, as a file may hold shares, raw ticks or both. The larger
    // highest CPU number decides the rows, so each lookup below checks k against its own list.
    size_t n = std::max(cpus.size(), raw.size()) - 1;
    cpu_view &view = out.cpu;
    view.first_time = 0;
    cpu_fig &fig = view.fig;
    fig.cpu.assign(n, cpu_pct{});
    fig.ticks.assign(n, cpu_ticks{});
    const replay_section *all = st.find("CPU_ALL");
    for (size_t k = 1; k <= n; k++) {
        // Sections are numbered from 1 but the figure's rows from 0, hence k - 1.
        fig.cpu[k - 1] = shares(k < cpus.size() ? cpus[k] : nullptr, snap);
        fig.ticks[k - 1] = ticks(k < raw.size() ? raw[k] : nullptr, snap);
    }
    fig.total = shares(all, snap);
    fig.total_ticks = ticks(st.find("CPUTICKS_ALL"), snap);
    out.busy = fig.total.user + fig.total.sys;
    cpu_view_size(view, static_cast<int>(n));
    for (size_t s = peaks_from; s <= snap; s++) {
        // Peaks keep the CPU number as index, unlike the rows of fig, because entry 0 is the whole
        // machine. That entry is raised only when there is more than one CPU.
        for (size_t k = 1; k <= n && k < cpus.size(); k++)
            cpu_peak_raise(view.cpu_peak, static_cast<int>(k), shares(cpus[k], s));
        if (n > 1)
            cpu_peak_raise(view.cpu_peak, 0, shares(all, s));
    }
    longterm_ring(all, snap, peaks_from, view);
}

void replay_memory(const replay_store &st, size_t snap, size_t peaks_from, replay_figs &out)
{
    const replay_section *mem = st.find("MEM");
    mem_fig &f = out.mem;
    f = mem_fig{};
    static constexpr const char *totals[4] = {"memtotal", "hightotal", "lowtotal", "swaptotal"};
    static constexpr const char *frees[4] = {"memfree", "highfree", "lowfree", "swapfree"};
    for (int i = 0; i < 4; i++) {
        f.total_mb[i] = size_or_unknown(mem, snap, column(mem, totals[i]));
        f.free_mb[i] = size_or_unknown(mem, snap, column(mem, frees[i]));
        // Both sizes must be positive, so an unknown -1 or a machine without swap gives 0 and
        // neither a negative share nor a division by zero. A total of 8000 with 2000 free gives
        // 25.
        f.free_pct[i] = f.total_mb[i] > 0 && f.free_mb[i] > 0 ? f.free_mb[i] * 100.0 / f.total_mb[i] : 0.0;
    }
    f.memshared_mb = size_or_unknown(mem, snap, column(mem, "memshared"));
    f.cached_mb = size_or_unknown(mem, snap, column(mem, "cached"));
    f.active_mb = size_or_unknown(mem, snap, column(mem, "active"));
    f.buffers_mb = size_or_unknown(mem, snap, column(mem, "buffers"));
    f.swapcached_mb = size_or_unknown(mem, snap, column(mem, "swapcached"));
    f.inactive_mb = size_or_unknown(mem, snap, column(mem, "inactive"));
    // Not among the MEM columns: shown as unknown.
    f.dirty_mb = f.writeback_mb = f.mapped_mb = f.slab_mb = f.committed_as_mb = f.pagetables_mb = -1;

    const replay_section *huge = st.find("HUGEPAGES");
    // Shared by the figure shown and the peak loop, so both derive the used pages the same way. A
    // snapshot without a line gives a default huge_fig.
    auto huge_at = [&](size_t s) {
        huge_fig h;
        if (!huge || !huge->has(s))
            return h;
        h.total = static_cast<long>(value_or_zero(huge, s, column(huge, "HugeTotal")));
        h.free = static_cast<long>(value_or_zero(huge, s, column(huge, "HugeFree")));
        h.used = static_cast<long>(delta_known(h.total, h.free));
        h.size_mb = value_or_zero(huge, s, column(huge, "HugeSizeMB"));
        // The store's own page size wins when it has one; otherwise the MB column is converted, 2
        // MB giving 2048.
        h.size_kb = st.huge_page_kb > 0 ? st.huge_page_kb : std::lround(h.size_mb * 1024);
        if (h.total > 0) {
            h.used_pct = static_cast<double>(h.used) * 100.0 / static_cast<double>(h.total);
            h.free_pct = static_cast<double>(h.free) * 100.0 / static_cast<double>(h.total);
        }
        return h;
    };
    out.huge = huge_at(snap);
    out.huge_peak = 0;
    for (size_t s = peaks_from; s <= snap; s++) {
        huge_fig h = huge_at(s);
        if (h.total > 0)
            out.huge_peak = std::max(out.huge_peak, h.used);
    }

    const replay_section *vm = st.find("VM");
    out.vm = vm_stat{};
    // Each vm_fields entry pairs a column name with a pointer to the vm_stat member it fills, so a
    // new counter needs only a table entry. A column the file lacks leaves 0.
    for (const vm_field &field : vm_fields)
        out.vm.*field.member = static_cast<int64_t>(std::llround(value_or_zero(vm, snap, column(vm, field.name))));
}

void replay_kernel(const replay_store &st, size_t snap, replay_figs &out)
{
    const replay_section *proc = st.find("PROC");
    kernel_fig &f = out.kernel;
    f = kernel_fig{};
    // A missing PROC column reads as 0 here, not as the -1 that marks the figures below as
    // unknown.
    f.running = static_cast<long long>(std::llround(value_or_zero(proc, snap, column(proc, "Runnable"))));
    f.ctxt_rate = value_or_zero(proc, snap, column(proc, "pswitch"));
    f.fork_rate = value_or_zero(proc, snap, column(proc, "fork"));
    // Interrupts, the load averages and the times since boot are not in
    // the file.
    f.intr_rate = -1;
    f.mins1 = f.mins5 = f.mins15 = -1;
    f.up = f.idle = dhm{-1, -1, -1};
    f.avg_cpu = -1;

    nfs_fig &n = out.nfs;
    n = nfs_fig{};
    struct half {
        const char *name;
        double *rates;
        int count;
    };
    // The rates pointers lead into out.nfs itself, so the loop fills the result directly; n must
    // be reset before this, not after.
    const half halves[] = {{"NFSCLIV2", n.v2c, nfs_v2_ops},
                           {"NFSSVRV2", n.v2s, nfs_v2_ops},
                           {"NFSCLIV3", n.v3c, nfs_v3_ops},
                           {"NFSSVRV3", n.v3s, nfs_v3_ops}};
    bool client = false, server = false;
    for (const half &h : halves) {
        const replay_section *s = st.find(h.name);
        // The fourth letter of the name tells client (NFSC) from server (NFSS). Either protocol
        // version with a line in this snapshot sets the flag, and a version without one has its
        // rates set to 0.
        bool here = s && s->has(snap);
        (h.name[3] == 'C' ? client : server) |= here;
        for (int i = 0; i < h.count; i++)
            h.rates[i] = value_or_zero(s, snap, i);
    }
    n.client_read = client;
    n.server_read = server;
}

void replay_figures(const replay_store &st, size_t snap, size_t peaks_from, replay_figs &out)
{
    replay_cpu(st, snap, peaks_from, out);
    replay_memory(st, snap, peaks_from, out);
    replay_kernel(st, snap, out);
    replay_net(st, snap, peaks_from, out);
    replay_jfs(st, snap, out);
    replay_disks(st, snap, peaks_from, out);
    replay_groups(st, snap, out);
    // Takes no snapshot: these figures belong to the file as a whole.
    replay_resources(st, out);
}

replay_panels replay_panels_of(const replay_store &st)
{
    replay_panels p;
    for (const replay_section &s : st.sections) {
        section_name n = parse_section_name(s.name);
        // A name the reader has no definition for feeds no panel, and d is dereferenced below, so
        // it must be skipped here.
        if (!n.def)
            continue;
        const section_def *d = n.def;
        // Flags only ever turn on, so the order of the sections does not matter. Single sections
        // are matched by address, and families with several section names, such as the NFS ones,
        // by their column kind.
        p.cpu |= d == &section::cpu;
        p.ticks |= d == &section::cpu_ticks || d == &section::cpu_ticks_all;
        p.machine |= d == &section::cpu_all;
        p.mem |= d == &section::mem;
        p.huge |= d == &section::hugepages;
        p.vm |= d == &section::vm;
        p.kernel |= d == &section::proc;
        p.nfs |= d->kind == column_kind::nfs_ops;
        p.net |= d == &section::net;
        p.jfs |= d == &section::filesystems;
        p.disks |= d->kind == column_kind::disks;
        p.groups |= d->kind == column_kind::groups;
    }
    // These come from the store's own containers rather than from its sections, so they are set
    // outside the loop.
    p.top = !st.top.empty();
    p.args = !st.uargs.empty();
    p.resources = !st.os_release.empty() || !st.version_lines.empty() || !st.cpuinfo_lines.empty();
    return p;
}

} // namespace pelk
