#include "views/cpu.h"

#include <algorithm>
#include <cmath>

#include "core/run_state.h"
#include "screen/screen.h"
#include "views/delta.h"

namespace pelk {

namespace {

constexpr const char *cpu_line = "+-------------------------------------------------+";

// A bar run of n characters c; a negative or zero count draws nothing.
void bar_run(WINDOW *pad, int n, chtype c, int pair, int colour)
{
    if (n <= 0)
        return;
    if (colour && pair)
        wattrset(pad, COLOR_PAIR(pair));
    for (int i = 0; i < n; i++)
        waddch(pad, c);
    if (colour && pair)
        wattrset(pad, A_NORMAL);
}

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

// A capture line keeps only shares that can be true: a tick counter that
// went backwards gives 0.0 for the whole line.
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
    if (cpu_no == 0)
        out_printf(fp, "CPUTICKS_ALL,%s,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld\n", tag, static_cast<long>(t.user),
                   static_cast<long>(t.sys), static_cast<long>(t.wait), static_cast<long>(t.idle),
                   static_cast<long>(t.nice), static_cast<long>(t.irq), static_cast<long>(t.softirq),
                   static_cast<long>(t.steal));
    else
        out_printf(fp, "CPUTICKS%02d,%s,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld\n", cpu_no, tag, static_cast<long>(t.user),
                   static_cast<long>(t.sys), static_cast<long>(t.wait), static_cast<long>(t.idle),
                   static_cast<long>(t.nice), static_cast<long>(t.irq), static_cast<long>(t.softirq),
                   static_cast<long>(t.steal));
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
    for (int i = 0; i < cpus; i++) {
        const cpu_pct &c = fig.cpu[i];
        if (show_raw) {
            write_ticks(fp, view, i + 1, fig.ticks[i], tag);
        } else if (!show_rrd) {
            cpu_pct w = for_capture(c);
            out_printf(fp, "CPU%02d,%s,%.1lf,%.1lf,%.1lf,%.1lf\n", i + 1, tag, w.user, w.sys, w.wait, w.idle);
        }
        if (show_rrd)
            out_printf(fp, "rrdtool update cpu%02d.rrd %s:%.1f:%.1f:%.1f:%.1f\n", i, tag, c.user, c.sys, c.wait,
                       c.idle);
    }
    const cpu_pct &t = fig.total;
    if (show_rrd)
        out_printf(fp, "rrdtool update cpu.rrd %s:%.1f:%.1f:%.1f:%.1f\n", tag, t.user, t.sys, t.wait, t.idle);
    if (show_raw) {
        write_ticks(fp, view, 0, fig.total_ticks, tag);
    } else if (!show_rrd) {
        cpu_pct w = for_capture(t);
        out_printf(fp, "CPU_ALL,%s,%.1lf,%.1lf,%.1lf,%.1lf,,%d\n", tag, w.user, w.sys, w.wait, w.idle, cpus);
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

void plot_snap(WINDOW *pad, cpu_view &view, int colour)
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
        view.dotline = 0;
    }
}

void longterm_area(run_state &s)
{
    if (!s.set.cursed)
        return;
    refresh_stat(s);
    cpu_pct t = cpu_percent(s.st.p->cpu_total, s.st.q->cpu_total);
    plot_save(s.cpu, t.user, t.sys, t.wait, t.idle);
    plot_snap(s.scr.padlong, s.cpu, s.set.colour);
    panel_place(s.scr, s.scr.padlong, 22);
}

void cpu_area(run_state &s)
{
    if (!s.set.show_smp)
        return;   // the verbose check reads the figures alone
    refresh_stat(s);
    cpu_view &view = s.cpu;
    cpu_figures(*s.st.p, *s.st.q, view.fig);
    const cpu_fig &fig = view.fig;
    int cpus = static_cast<int>(fig.cpu.size());
    bool drawn_values = !s.set.cursed || !view.first_time;
    if (drawn_values && !s.set.show_raw && !s.set.show_rrd) {
        for (int i = 0; i < cpus; i++)
            cpu_peak_raise(s.st.cpu_peak, i + 1, fig.cpu[i]);
        if (cpus > 1 || !s.set.cursed)
            cpu_peak_raise(s.st.cpu_peak, 0, fig.total);
    }
    if (s.set.cursed) {
        cpu_paint(s.scr.padsmp, view, fig, s.st.cpu_peak, s.set.show_raw, s.set.colour);
        panel_place(s.scr, s.scr.padsmp, cpus > 1 ? cpus + 6 : cpus + 4);
    } else {
        cpu_write(s.fp, view, fig, timestamp(s.st.loop, s.st.timer, s.set.show_rrd), s.set.show_rrd,
                  s.set.show_raw);
    }
    view.first_time = 0;
}

} // namespace pelk
