#include "views/cpu.h"

#include "screen/bars.h"
#include "screen/screen.h"
#include "views/delta.h"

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
void paint_raw_ticks(WINDOW *pad, int cpu_no, int row, const cpu_ticks &t)
{
    print_at(pad, row, 0, "%02d usr=%4ld sys=%4ld wait=%4ld idle=%4ld steal=%2ld nice=%4ld irq=%2ld sirq=%2ld\n",
             cpu_no, static_cast<long>(t.user), static_cast<long>(t.sys), static_cast<long>(t.wait),
             static_cast<long>(t.idle), static_cast<long>(t.steal), static_cast<long>(t.nice),
             static_cast<long>(t.irq), static_cast<long>(t.softirq));
}

// A capture line, in either form, keeps only shares that can be true: a
// tick counter that went backwards gives 0.0 for the whole line.
} // namespace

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
            paint_raw_ticks(pad, i + 1, row, fig.ticks[i]);
        else
            plot_smp(pad, i + 1, row, fig.cpu[i], cpu_peak[i + 1], colour);
    }
    mvwaddstr(pad, cpus + 3, 27, cpu_line);
    if (cpus > 1) {
        if (!view.first_time) {
            if (show_raw)
                paint_raw_ticks(pad, 0, cpus + 4, fig.total_ticks);
            else
                plot_smp(pad, 0, cpus + 4, fig.total, cpu_peak[0], colour);
        }
        mvwaddstr(pad, cpus + 5, 27, cpu_line);
    }
}

} // namespace pelk
