// The kernel view: run queue, context switches, forks and interrupts per
// second, load averages and the time since boot, painted as a panel or
// written as PROC lines.
#pragma once

#include <curses.h>

#include "capture/capture_file.h"
#include "sources/proc_cpu.h"
#include "views/area.h"

namespace pelk {

struct kernel_view {
    int first_time = 1;          // the first PROC line measures from itself: rates 0
    WINDOW *padker = nullptr;
};

// Whole days, hours and minutes of a number of seconds (seconds dropped).
struct dhm {
    int days = 0;
    int hours = 0;
    int mins = 0;
};
// Garbage (negative, not finite, or beyond the int range of days) gives 0.
dhm days_hours_mins(double seconds);

struct kernel_fig {
    long long running = 0;       // runnable now
    double ctxt_rate = 0;        // per second
    double fork_rate = 0;
    double intr_rate = 0;
    float mins1 = 0, mins5 = 0, mins15 = 0;
    dhm up;
    dhm idle;                    // idle time per CPU
    double avg_cpu = 0;          // CPU use since boot, per cent
};

// The figures of the interval between before and now, elapsed seconds
// apart. The kernel sums the idle time over all cpus, so it is divided by
// their number for the idle fields and the average use.
kernel_fig kernel_figures(const cpu_stat &now, const cpu_stat &before, double elapsed, int cpus);

void kernel_write_header(capture_file &fp, const std::string &run_name);
void kernel_write(capture_file &fp, const kernel_fig &fig, const char *tag, int show_rrd);
void kernel_paint(WINDOW *pad, const kernel_fig &fig);

// The interval's step.
area_status kernel_area(const interval &iv, kernel_view &view, area_out out);

// The kernel area: /proc/stat (shared) with /proc/uptime and /proc/loadavg.
extern const area_def<kernel_view> kernel_record;

} // namespace pelk
