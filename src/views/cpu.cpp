#include "views/cpu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "capture/line.h"
#include "screen/bars.h"
#include "screen/screen.h"
#include "views/delta.h"
#include "views/verbose.h"

namespace pelk {

namespace {

constexpr const char *cpu_line = "+-------------------------------------------------+";

// One bar character per 2 per cent; a share beyond any int draws nothing.
int half(double v)
{
    return int_or_zero(v * 0.5);
}

constexpr int bar_width = 50;

// One bar row of the CPU panel.
void plot_smp(WINDOW *pad, int cpu_no, int row, const cpu_pct &c, double peak, int colour)
{
    wmove(pad, row, 0);
    wclrtoeol(pad);
    if (cpu_no == 0)
        mvwaddstr(pad, row, 0, "Avg");
    else
        print_at(pad, row, 0, "%2d", cpu_no);
    print_at(pad, row, 3, "%5.1lf", c.user);
    print_at(pad, row, 9, "%5.1lf", c.sys);
    print_at(pad, row, 15, "%5.1lf", c.wait);
    print_at(pad, row, 22, "%5.1lf", c.idle);
    mvwaddstr(pad, row, 27, "|");
    wmove(pad, row, 28);
    // Shares of an interval whose counters went back can pass 100 %: the
    // runs stop at the frame.
    int room = bar_width;
    const struct {
        double share;
        chtype c;
        int pair;
    } runs[] = {{c.user, 'U', 2}, {c.sys, 's', 3}, {c.wait, 'W', 5}, {c.idle, ' ', 0}};
    for (const auto &r : runs) {
        int n = std::min(half(r.share), room);
        bar_run(pad, n, r.c, r.pair, colour);
        room -= std::max(n, 0);
    }
    mvwaddstr(pad, row, 77, "|");
    mvwaddstr(pad, row, std::min(half(peak) + 29, 77), ">");
}

// One raw-ticks row of the CPU panel.
void save_smp(WINDOW *pad, int cpu_no, int row, const cpu_ticks &t)
{
    print_at(pad, row, 0, "%02d usr=%4ld sys=%4ld wait=%4ld idle=%4ld steal=%2ld nice=%4ld irq=%2ld sirq=%2ld\n",
             cpu_no, static_cast<long>(t.user), static_cast<long>(t.sys), static_cast<long>(t.wait),
             static_cast<long>(t.idle), static_cast<long>(t.steal), static_cast<long>(t.nice),
             static_cast<long>(t.irq), static_cast<long>(t.softirq));
}

// A capture line, in either form, keeps only shares that can be true: a
// tick counter that went backwards gives 0.0 for the whole line.
cpu_pct for_capture(const cpu_pct &c)
{
    if (c.went_back || c.user < 0 || c.sys < 0 || c.wait < 0 || c.idle < 0 || c.idle > 100)
        return cpu_pct{};
    return c;
}

void write_ticks(capture_file &fp, cpu_view &view, int cpu_no, const cpu_ticks &t, const char *tag)
{
    if (view.ticks_headers == 0) {
        out_printf(fp, "CPUTICKS_ALL,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n");
        view.ticks_headers = 1;
    }
    if (cpu_no >= view.ticks_headers) {
        out_printf(fp, "CPUTICKS%02d,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n", cpu_no);
        view.ticks_headers = cpu_no + 1;
    }
    char section[32];
    if (cpu_no == 0)
        std::snprintf(section, sizeof section, "CPUTICKS_ALL");
    else
        std::snprintf(section, sizeof section, "CPUTICKS%02d", cpu_no);
    line_writer lw{fp};
    lw.begin(section, "", tag);
    for (int64_t v : {t.user, t.sys, t.wait, t.idle, t.nice, t.irq, t.softirq, t.steal})
        lw.value(v);
    lw.end();
}

// One CPU's share line in the spreadsheet form or the rrd form.
void write_shares(line_writer &lw, const char *section, const char *rrd_file, const char *tag, const cpu_pct &c)
{
    lw.begin(section, rrd_file, tag);
    for (double v : {c.user, c.sys, c.wait, c.idle})
        lw.value(v);
}

} // namespace

cpu_pct cpu_percent(const cpu_stat &now, const cpu_stat &before)
{
    const int64_t d[4] = {delta(now.user, before.user), delta(now.sys, before.sys), delta(now.wait, before.wait),
                          delta(now.idle, before.idle)};
    cpu_pct c;
    // Summed as doubles: four deltas near 2^63 would overflow 64 bits.
    double sum = 0;
    for (int64_t v : d) {
        sum += static_cast<double>(v);
        c.went_back = c.went_back || v < 0;
    }
    if (!(sum > 0)) {
        // No tick passed (never 0/0), or the counters went back as a whole,
        // which would only flip the signs into believable shares.
        c.blank = true;
        return c;
    }
    c.user = finite_or_zero(100.0 * static_cast<double>(d[0]) / sum);
    c.sys = finite_or_zero(100.0 * static_cast<double>(d[1]) / sum);
    c.wait = finite_or_zero(100.0 * static_cast<double>(d[2]) / sum);
    c.idle = finite_or_zero(100.0 * static_cast<double>(d[3]) / sum);
    return c;
}

cpu_ticks cpu_tick_deltas(const cpu_stat &now, const cpu_stat &before)
{
    cpu_ticks t;
    t.nice = delta(now.nice, before.nice);
    t.user = delta(delta(now.user, before.user), t.nice);
    t.sys = delta(now.sys, before.sys);
    t.wait = delta(now.wait, before.wait);
    t.idle = delta(now.idle, before.idle);
    t.irq = delta(now.irq, before.irq);
    t.softirq = delta(now.softirq, before.softirq);
    t.steal = delta(now.steal, before.steal);
    return t;
}

void cpu_figures(const data &p, const data &q, cpu_fig &fig)
{
    size_t n = std::min(p.cpuN.size(), q.cpuN.size());
    fig.cpu.resize(n);
    fig.ticks.resize(n);
    fig.total = cpu_percent(p.cpu_total, q.cpu_total);
    fig.total_ticks = cpu_tick_deltas(p.cpu_total, q.cpu_total);
    for (size_t i = 0; i < n; i++) {
        if (!p.cpuN[i].online || !q.cpuN[i].online) {
            // Offline in this reading or the previous one: no interval to
            // measure (a CPU that came back would show its use since boot).
            fig.cpu[i] = cpu_pct{};
            fig.cpu[i].blank = true;
            fig.ticks[i] = cpu_ticks{};
            continue;
        }
        fig.cpu[i] = cpu_percent(p.cpuN[i], q.cpuN[i]);
        fig.ticks[i] = cpu_tick_deltas(p.cpuN[i], q.cpuN[i]);
    }
}

void cpu_view_size(cpu_view &view, int cpus)
{
    view.cpu_peak.assign(static_cast<size_t>(std::max(cpus, 1)) + 1, 0.0);
}

void cpu_peak_reset(cpu_view &view, int max_cpus)
{
    size_t n = std::min(view.cpu_peak.size(), static_cast<size_t>(max_cpus) + 1);
    std::fill_n(view.cpu_peak.begin(), n, 0.0);
}

int smp_pad_rows(int cpus)
{
    // cpus rows, heading, frame rules and the machine row, plus the two
    // rows under the panel that its placement shows.
    return cpus + 8;
}

void cpu_peak_raise(std::vector<double> &cpu_peak, int cpu_no, const cpu_pct &c)
{
    if (cpu_no < 0 || static_cast<size_t>(cpu_no) >= cpu_peak.size())
        return;
    // An interval with nothing to measure is 0 % busy; one whose counters
    // went back has no true shares at all.
    if (c.blank || c.went_back)
        return;
    if (c.user + c.sys + c.wait > cpu_peak[cpu_no])
        cpu_peak[cpu_no] = 2.0 * (int_or_zero(c.user) / 2 + int_or_zero(c.sys) / 2 + int_or_zero(c.wait) / 2);
}

void cpu_write_headers(capture_file &fp, const std::string &run_name, int cpus)
{
    for (int n = 1; n <= cpus; n++)
        out_printf(fp, "CPU%02d,CPU %d %s,User%%,Sys%%,Wait%%,Idle%%\n", n, n, run_name.c_str());
    out_printf(fp, "CPU_ALL,CPU Total %s,User%%,Sys%%,Wait%%,Idle%%,Busy,CPUs\n", run_name.c_str());
}

void cpu_write(capture_file &fp, cpu_view &view, const cpu_fig &fig, const char *tag, int show_rrd, int show_raw)
{
    int cpus = static_cast<int>(fig.cpu.size());
    line_writer sheet{fp, 0};
    line_writer rrd{fp, 1};
    char section[32], rrd_file[32];
    for (int i = 0; i < cpus; i++) {
        const cpu_pct &c = fig.cpu[i];
        if (show_raw) {
            write_ticks(fp, view, i + 1, fig.ticks[i], tag);
        } else if (!show_rrd) {
            std::snprintf(section, sizeof section, "CPU%02d", i + 1);
            write_shares(sheet, section, "", tag, for_capture(c));
            sheet.end();
        }
        if (show_rrd) {
            // rrd files count CPUs from 0, the spreadsheet sections from 1.
            std::snprintf(rrd_file, sizeof rrd_file, "cpu%02d.rrd", i);
            write_shares(rrd, "", rrd_file, tag, for_capture(c));
            rrd.end();
        }
    }
    const cpu_pct &t = fig.total;
    if (show_rrd) {
        write_shares(rrd, "", "cpu.rrd", tag, for_capture(t));
        rrd.end();
    }
    if (show_raw) {
        write_ticks(fp, view, 0, fig.total_ticks, tag);
    } else if (!show_rrd) {
        // The Busy column stays empty; the last one counts the CPUs.
        write_shares(sheet, "CPU_ALL", "", tag, for_capture(t));
        out_printf(fp, ",,%d", cpus);
        sheet.end();
    }
}

void cpu_paint(WINDOW *pad, const cpu_view &view, const cpu_fig &fig, const std::vector<double> &cpu_peak,
               int show_raw, int colour)
{
    int cpus = static_cast<int>(fig.cpu.size());
    panel_heading(pad, "CPU Utilisation");
    mvwaddstr(pad, 1, 27, cpu_line);
    print_at(pad, 2, 0, "CPU  User%%  Sys%% Wait%% Idle|0          |25         |50          |75       100|");
    for (int i = 0; i < cpus; i++) {
        int row = i + 3;
        if (view.first_time)
            mvwaddstr(pad, row, 27, "| Please wait gathering data");
        else if (show_raw)
            save_smp(pad, i + 1, row, fig.ticks[i]);
        else
            plot_smp(pad, i + 1, row, fig.cpu[i], cpu_peak[i + 1], colour);
    }
    mvwaddstr(pad, cpus + 3, 27, cpu_line);
    if (cpus > 1) {
        if (!view.first_time) {
            if (show_raw)
                save_smp(pad, 0, cpus + 4, fig.total_ticks);
            else
                plot_smp(pad, 0, cpus + 4, fig.total, cpu_peak[0], colour);
        }
        mvwaddstr(pad, cpus + 5, 27, cpu_line);
    }
}

void plot_save(cpu_view &view, double user, double kernel, double iowait, double idle)
{
    view.cpu_snap[view.next_cpu_snap] = cpu_snap_slot{user, kernel, iowait, idle};
    view.next_cpu_snap++;
    if (view.next_cpu_snap >= cpu_snap_slots) {
        view.next_cpu_snap = 0;
        view.cpu_snap_all = 1;
    }
}

int snap_average(const cpu_view &view)
{
    int count = view.cpu_snap_all ? cpu_snap_slots : view.next_cpu_snap;
    if (count == 0)
        return 0;
    int total = 0;
    for (int s = 0; s < count; s++)
        total = int_or_zero(total + view.cpu_snap[s].user + view.cpu_snap[s].kernel);
    return total / count;
}

void snap_clear(cpu_view &view)
{
    for (cpu_snap_slot &slot : view.cpu_snap)
        slot = cpu_snap_slot{};
    view.next_cpu_snap = 0;
    view.cpu_snap_all = 0;
}

void plot_snap(WINDOW *pad, const cpu_view &view, int colour)
{
    static constexpr const char *frame = "+-------------------------------------------------------------------------+";
    print_at(pad, 0, 0, " CPU %s", frame);
    print_at(pad, 1, 0, "100%%-|");
    for (int r = 2; r <= 20; r++)
        print_at(pad, r, 1, "%2d%%-|", (21 - r) * 5);
    print_at(pad, 21, 4, " %s", frame);
    for (int s = 0; s < cpu_snap_slots; s++) {
        const cpu_snap_slot &slot = view.cpu_snap[s];
        double u = slot.user * 20 / 100;
        double us = (slot.user + slot.kernel) * 20 / 100;
        double usw = (slot.user + slot.kernel + slot.iowait) * 20 / 100;
        for (int j = 0; j < 20; j++) {
            wmove(pad, 20 - j, 6 + s);
            if (j + 0.5 < u)
                bar_run(pad, 1, 'U', 2, colour);
            else if (j + 0.5 < us)
                bar_run(pad, 1, 's', 3, colour);
            else if (j + 0.5 < usw)
                bar_run(pad, 1, 'w', 5, colour);
            else
                waddch(pad, ' ');
        }
    }
    int cursor = view.next_cpu_snap + 6;
    for (int r = 20; r >= 1; r--)
        mvwaddch(pad, r, cursor, '|');
    mvwaddch(pad, 21 - snap_average(view) / 5, cursor, '+');
    if (view.dotline) {
        for (int col = 6; col <= 77; col++)
            mvwaddch(pad, 21 - 2 * view.dotline, col, '+');
    }
}

area_status longterm_area(const interval &iv, cpu_view &view, area_out out)
{
    if (!out.scr)
        return area_status::ok;
    cpu_pct t = cpu_percent(iv.p.cpu_total, iv.q.cpu_total);
    plot_save(view, t.user, t.sys, t.wait, t.idle);
    WINDOW *pad = pad_sized(view.padlong, 24);   // the 22 rows it claims and the two under them
    plot_snap(pad, view, iv.set.colour);
    view.dotline = 0;   // the level line shows for one interval
    panel_place(*out.scr, pad, 22);
    return area_status::ok;
}

area_status cpu_area(const interval &iv, cpu_view &view, area_out out)
{
    const settings &set = iv.set;
    // The first two intervals span start-up: their peaks go.
    if (iv.loop >= 3 && !view.startup_peaks_gone) {
        cpu_peak_reset(view, iv.rd.cpu.max_cpus);
        view.startup_peaks_gone = true;
    }
    cpu_figures(iv.p, iv.q, view.fig);
    const cpu_fig &fig = view.fig;
    int cpus = static_cast<int>(fig.cpu.size());
    bool drawn_values = !out.scr || !view.first_time;
    // Readings further apart than one interval (the panel was off in
    // between) give an average, which must not stand as a peak.
    bool fresh = successive(iv.p.cpu_at, iv.q.cpu_at);
    if (drawn_values && fresh && !set.show_raw && !set.show_rrd) {
        for (int i = 0; i < cpus; i++)
            cpu_peak_raise(view.cpu_peak, i + 1, fig.cpu[i]);
        if (cpus > 1 || !out.scr)
            cpu_peak_raise(view.cpu_peak, 0, fig.total);
    }
    if (out.scr) {
        WINDOW *pad = pad_sized(view.padsmp, smp_pad_rows(cpus));
        cpu_paint(pad, view, fig, view.cpu_peak, set.show_raw, set.colour);
        panel_place(*out.scr, pad, cpus > 1 ? cpus + 6 : cpus + 4);
    } else {
        cpu_write(*out.fp, view, fig, iv.tag, set.show_rrd, set.show_raw);
    }
    view.first_time = 0;
    return area_status::ok;
}

namespace {

constexpr area_step<cpu_view> cpu_steps[] = {
    {"long-term CPU", [](const settings &set, const cpu_view &) { return set.cursed && set.show_longterm; },
     SRC_STAT, false, longterm_area},
    {"CPU", [](const settings &set, const cpu_view &) { return set.show_smp != 0; }, SRC_STAT, false, cpu_area},
    // Reads /proc/stat itself when neither CPU step did this interval (the
    // reading is still taken once per interval).
    {"verbose CPU check", [](const settings &set, const cpu_view &) { return set.cursed && set.show_verbose; },
     SRC_STAT, false,
     [](const interval &iv, cpu_view &, area_out out) {
         return verbose_cpu_area(iv, out.scr ? out.scr->padverb : nullptr, out);
     }},
};

} // namespace

const area_def<cpu_view> cpu_record{
    .name = "CPU",
    .steps = cpu_steps,
    // The machine and every CPU measured from start-up in the first
    // interval: the reading is copied into the previous snapshot.
    .startup =
        [](area_context &ctx, cpu_view &view) {
            cpu_view_size(view, ctx.rd.cpu.cpus);
            read_sources(ctx.rd, ctx.p, SRC_STAT, ctx.loop);
            ctx.q.cpu_total = ctx.p.cpu_total;
            ctx.q.cpuN = ctx.p.cpuN;
            ctx.q.cpu_at = ctx.p.cpu_at;
            return area_goes_on;
        },
    .header_rank = 1,
    .headers = [](area_context &ctx, cpu_view &) { cpu_write_headers(*ctx.fp, ctx.set.run_name, ctx.rd.cpu.cpus); },
    .reset_peaks =
        [](cpu_view &view, const readers &rd) {
            cpu_peak_reset(view, rd.cpu.max_cpus);
            snap_clear(view);
        },
    .keys =
        [](const key_actions &act, area_context &, cpu_view &view) {
            if (act.dotline)
                view.dotline = act.dotline;
        },
};

} // namespace pelk
