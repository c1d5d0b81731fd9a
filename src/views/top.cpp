#include "views/top.h"

#include <algorithm>
#include <cstring>

#include "capture/line.h"
#include "core/text.h"
#include "screen/screen.h"
#include "views/delta.h"

namespace pelk {

namespace {

// A share of one CPU in percent from ticks over seconds.
double cpu_percent(uint64_t ticks, double seconds, long hz)
{
    if (hz <= 0)
        return 0.0;
    return finite_or_zero(per_second(static_cast<double>(ticks) * 100.0 / static_cast<double>(hz), seconds));
}

// The minimum mode's stop: the first entry below the mode's threshold ends
// the list, unless a command filter chooses the processes instead.
bool below_threshold(const top_choice &c, double cpu, double io)
{
    if (c.show_idle || (c.set && c.set->cmdfound != 0))
        return false;
    switch (c.mode) {
    case top_mode::basic:
    case top_mode::perf: return cpu < c.threshold;
    case top_mode::io: return io < c.io_threshold;
    default: return false;
    }
}

} // namespace

top_choice top_choice_from(const settings &set)
{
    top_choice c;
    c.mode = set.show_topmode;
    c.show_idle = set.show_idle;
    c.show_args = set.show_args;
    c.interactive = set.interactive;
    c.threshold = set.ignore_procdisk_threshold;
    c.set = &set;
    return c;
}

top_choice top_choice_for(const settings &set, area_out out)
{
    top_choice c = top_choice_from(set);
    if (out.scr)
        c.room = LINES + 2 - out.scr->x;
    return c;
}

int cmdcheck(const settings &set, const char *cmd)
{
    for (int k = 0; k < set.cmdfound && k < 64; k++) {
        const auto &name = set.cmdlist[k];
        if (!name || name->empty())
            continue;
        if (std::strncmp(name->c_str(), cmd, name->size()) == 0)
            return 1;
    }
    return 0;
}

int top_figures(const procs_table &p, const procs_table &q, top_mode mode, std::vector<topper> &out)
{
    size_t np = std::min(static_cast<size_t>(std::max(p.filled, 0)), p.rec.size());
    size_t nq = std::min(static_cast<size_t>(std::max(q.filled, 0)), q.rec.size());
    if (out.size() < np)
        out.resize(np + 128);
    // Both tables are in pid order: one merge pairs them. A pid whose start
    // time differs is another process that took the id: no pair, so it is
    // listed from its second interval on, like any new process.
    //
    // Sorted by CPU, the processes that used none come last in pid order,
    // which is the order the merge meets them in: they are laid from the
    // end of out backwards, and only the busy ones need sorting.
    bool by_ticks = mode != top_mode::size;
    size_t busy = 0, idle = 0;
    size_t j = 0;
    for (size_t i = 0; i < np; i++) {
        const procsinfo &now = p.rec[i];
        while (j < nq && q.rec[j].pi_pid < now.pi_pid)
            j++;
        if (j == nq)
            break;
        const procsinfo &was = q.rec[j];
        if (was.pi_pid != now.pi_pid || was.pi_start_time != now.pi_start_time)
            continue;
        uint64_t ticks = delta_or_zero(now.pi_utime + now.pi_stime, was.pi_utime + was.pi_stime);
        topper &t = by_ticks && ticks == 0 ? out[np - 1 - idle++] : out[busy++];
        t.index = static_cast<int>(i);
        t.other = static_cast<int>(j);
        t.time = static_cast<int64_t>(ticks);
        t.size = static_cast<double>(std::max<int64_t>(now.pi_rss, 0));
        t.seconds = now.pi_read_at - was.pi_read_at;
        t.io_known = now.io_bytes >= 0 && was.io_bytes >= 0;
        t.io = finite_or_zero(
            per_second(static_cast<double>(delta_known(now.io_bytes, was.io_bytes)) / 1024.0, t.seconds));
    }
    auto by_cpu = [&p](const topper &a, const topper &b) {
        return a.time != b.time ? a.time > b.time : p.rec[a.index].pi_pid < p.rec[b.index].pi_pid;
    };
    auto by_size = [&p](const topper &a, const topper &b) {
        return a.size != b.size ? a.size > b.size : p.rec[a.index].pi_pid < p.rec[b.index].pi_pid;
    };
    auto first = out.begin();
    if (!by_ticks) {
        std::sort(first, first + static_cast<long>(busy), by_size);
        return static_cast<int>(busy);
    }
    // The idle ones, laid backwards at the end, follow the busy ones in
    // pid order.
    auto idle_at = first + static_cast<long>(np - idle);
    std::reverse(idle_at, first + static_cast<long>(np));
    if (np - idle != busy)
        std::move(idle_at, first + static_cast<long>(np), first + static_cast<long>(busy));
    std::sort(first, first + static_cast<long>(busy), by_cpu);
    return static_cast<int>(busy + idle);
}

int top_select(const std::vector<topper> &top, int m, const procs_table &p, const procs_table &q,
               const top_choice &c, std::vector<top_row> &rows)
{
    rows.clear();
    if (c.mode != top_mode::basic && c.mode != top_mode::perf && c.mode != top_mode::size && c.mode != top_mode::io)
        return 0;
    if (!c.interactive && c.mode == top_mode::basic)
        return 0;
    long hz = p.ticks;
    bool filter = c.set && c.set->cmdfound != 0;
    int skipped = 0;
    int j = 0;
    for (; j < m; j++) {
        const topper &t = top[static_cast<size_t>(j)];
        const procsinfo &now = p.rec[static_cast<size_t>(t.index)];
        const procsinfo &was = q.rec[static_cast<size_t>(t.other)];
        double cpu = cpu_percent(static_cast<uint64_t>(t.time), t.seconds, hz);
        double usr = cpu_percent(delta_or_zero(now.pi_utime, was.pi_utime), t.seconds, hz);
        double sys = cpu_percent(delta_or_zero(now.pi_stime, was.pi_stime), t.seconds, hz);
        // A process runs on at most one CPU per thread: beyond that the
        // figure is the rounding of the kernel's ticks (1/100 s, user and
        // system counted apart), which would show a busy one-threaded
        // process at 100.4 % or 102 %.
        double most = 100.0 * static_cast<double>(std::max<int64_t>({now.junk, was.junk, 1}));
        if (cpu > most) {
            usr *= most / cpu;
            sys *= most / cpu;
            cpu = most;
        }
        if (below_threshold(c, cpu, t.io))
            break;
        if (c.interactive) {
            if (c.mode == top_mode::basic) {
                if (j + 2 > c.room)
                    break;
            } else {
                if ((j - skipped) + 3 > c.room)
                    break;
                if (filter && !cmdcheck(*c.set, now.pi_comm)) {
                    skipped++;
                    continue;
                }
            }
        } else if (filter ? !cmdcheck(*c.set, now.pi_comm) : !(cpu > c.threshold)) {
            continue;
        }
        top_row r;
        r.index = t.index;
        r.time = t.time;
        r.cpu = cpu;
        r.usr = usr;
        r.sys = sys;
        r.io = t.io;
        r.io_known = t.io_known;
        r.minflt = int_or_zero(per_second(static_cast<double>(delta_or_zero(now.pi_minflt, was.pi_minflt)), t.seconds));
        r.majflt = int_or_zero(per_second(static_cast<double>(delta_or_zero(now.pi_majflt, was.pi_majflt)), t.seconds));
        rows.push_back(r);
    }
    return j;
}

namespace {

// The figures and the listed rows of an interval, as both the choice of
// what to read and the step compute them.
void choose_rows(const interval &iv, top_view &view, const top_choice &c, area_out out)
{
    const procs_table &p = iv.p.procs;
    const procs_table &q = iv.q.procs;
    int m = top_figures(p, q, iv.set.show_topmode, view.top);
    if (!(out.scr && view.first_time))
        top_select(view.top, m, p, q, c, view.rows);
    else
        view.rows.clear();
}

} // namespace

bool uarg_written(const top_view &view, const procsinfo &r)
{
    uarg_key key{r.pi_pid, r.pi_start_time};
    return r.pi_pid == 0 || std::binary_search(view.uarg_done.begin(), view.uarg_done.end(), key);
}

const proc_detail *detail_of(const procs_table &p, size_t &cursor, int index)
{
    while (cursor < p.details.size() && p.details[cursor].index != index)
        cursor++;
    return cursor < p.details.size() ? &p.details[cursor++] : nullptr;
}

const char *cmdline_of(const procs_table &p, const proc_detail *d)
{
    if (!d || d->cmd_len < 0 || d->cmd_at + p.cmd_room > p.cmdlines.size())
        return nullptr;
    return p.cmdlines.data() + d->cmd_at;
}

void top_wanted(const interval &iv, top_view &view, area_out out, std::vector<proc_detail> &want, size_t &cmd_room)
{
    want.clear();
    top_choice c = top_choice_for(iv.set, out);
    choose_rows(iv, view, c, out);
    bool args = c.mode != top_mode::basic && (out.scr ? c.show_args : iv.set.show_args);
    cmd_room = out.scr ? top_args_room : uarg_cmd_room;
    for (const top_row &r : view.rows) {
        proc_detail d;
        d.index = r.index;
        d.want_statm = c.mode != top_mode::basic;
        d.want_cmdline = args && (out.scr || !uarg_written(view, iv.p.procs.rec[static_cast<size_t>(r.index)]));
        want.push_back(d);
    }
}

void top_sizes(const procs_table &p, std::vector<top_row> &rows)
{
    size_t kept = 0;
    size_t cursor = 0;
    uint64_t k = static_cast<uint64_t>(p.page_kb);
    for (top_row &r : rows) {
        const proc_detail *d = detail_of(p, cursor, r.index);
        if (!d || !d->statm_ok)
            continue;   // ended since its stat was read: left out
        const statm_info &m = d->statm;
        r.size_kb = m.statm_size * k;
        r.res_kb = m.statm_resident * k;
        r.text_kb = m.statm_trs * k;
        r.data_kb = m.statm_drs * k;
        r.lib_kb = m.statm_lrs * k;
        r.shared_kb = m.statm_share * k;
        rows[kept++] = r;
    }
    rows.resize(kept);
}

area_status top_area(const interval &iv, top_view &view, area_out out)
{
    const procs_table &p = iv.p.procs;
    top_choice c = top_choice_for(iv.set, out);
    choose_rows(iv, view, c, out);
    if (c.mode != top_mode::basic)
        top_sizes(p, view.rows);
    if (!out.scr) {
        if (out.fp)
            top_write(*out.fp, view, p, iv.tag, iv.set.show_args);
        return area_status::ok;
    }

    if (c.show_args && c.mode != top_mode::basic) {
        view.args.resize(std::max(view.args.size(), view.rows.size() * top_args_room));
        size_t cursor = 0;
        for (size_t k = 0; k < view.rows.size(); k++) {
            const procsinfo &pi = p.rec[static_cast<size_t>(view.rows[k].index)];
            const char *cmd = cmdline_of(p, detail_of(p, cursor, view.rows[k].index));
            std::snprintf(view.args.data() + k * top_args_room, top_args_room, "%s", cmd ? cmd : pi.pi_comm);
        }
    }
    // Mode 1 claims a row per process and three more; the two under them
    // are shown too.
    WINDOW *pad = pad_sized(view.pad, static_cast<int>(view.rows.size()) + 5, top_pad_cols);
    int rows = top_paint(pad, view, p, p.filled, c, COLS);
    view.first_time = 0;
    panel_place(*out.scr, pad, rows);
    return area_status::ok;
}

namespace {

constexpr area_step<top_view> top_steps[] = {
    {"top processes", [](const settings &set, const top_view &) { return set.show_top != 0; }, 0, true, top_area},
};

// The process table, then the statm and command lines of the processes the
// step will list, so that its figures come from the snapshots.
void read_processes(area_context &ctx, const interval &iv, top_view &view, area_out out)
{
    view.reader.want_io = ctx.set.show_topmode == top_mode::io;
    // Records of sleeping processes are carried in the modes whose figures
    // of such a process are its rates (0) and its statm (read afresh);
    // modes 1 and 4 show fields another process can change.
    view.reader.carry = ctx.set.show_topmode == top_mode::perf || ctx.set.show_topmode == top_mode::io;
    proc_procs(ctx.rd.src, view.reader, ctx.p.procs, &ctx.q.procs);
    ctx.p.procs_at = reading_now(ctx.rd, ctx.loop);
    procs_table &t = ctx.p.procs;
    top_wanted(iv, view, out, t.details, t.cmd_room);
    proc_details(ctx.rd.src, view.reader, t);
}

} // namespace

const area_def<top_view> top_record{
    .name = "top processes",
    .steps = top_steps,
    .read = read_processes,
    // No process is read at start-up (the first interval lists none); the
    // tables of both snapshots are sized for the processes there are now.
    .startup =
        [](area_context &ctx, top_view &view) {
            procs_init(view.reader);
            int n = procs_count(ctx.rd.src, view.reader);
            procs_size(ctx.p.procs, n);
            procs_size(ctx.q.procs, n);
            view.reader.clock = ctx.host.monotonic;
            return area_goes_on;
        },
    .header_rank = 7,
    .headers =
        [](area_context &ctx, top_view &) {
            if (ctx.set.show_top)
                top_write_header(*ctx.fp);
        },
};

} // namespace pelk
