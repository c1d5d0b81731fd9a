#include "views/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "capture/line.h"
#include "screen/screen.h"
#include "views/delta.h"

namespace pelk {

dhm days_hours_mins(double s)
{
    dhm t;
    if (!std::isfinite(s) || s < 0 || s / 86400 >= std::numeric_limits<int>::max())
        return t;
    t.days = static_cast<int>(s / 60 / 60 / 24);
    t.hours = static_cast<int>((s - t.days * 86400.0) / 60 / 60);
    t.mins = static_cast<int>((s - t.days * 86400.0 - t.hours * 3600.0) / 60);
    return t;
}

kernel_fig kernel_figures(const cpu_stat &now, const cpu_stat &before, double elapsed, int cpus)
{
    kernel_fig f;
    f.running = now.running;
    // A counter missing from either reading (-1), or one that went back,
    // gives a rate of 0.
    f.ctxt_rate = per_second(static_cast<double>(delta_known(now.ctxt, before.ctxt)), elapsed);
    f.fork_rate = per_second(static_cast<double>(delta_known(now.procs, before.procs)), elapsed);
    f.intr_rate = per_second(static_cast<double>(delta_known(now.intr, before.intr)), elapsed);
    f.mins1 = static_cast<float>(finite_or_zero(now.mins1));
    f.mins5 = static_cast<float>(finite_or_zero(now.mins5));
    f.mins15 = static_cast<float>(finite_or_zero(now.mins15));
    double uptime = finite_or_zero(now.uptime);
    double idle = finite_or_zero(now.idletime) / std::max(cpus, 1);
    f.up = days_hours_mins(uptime);
    f.idle = days_hours_mins(idle);
    if (uptime > 0)
        f.avg_cpu = finite_or_zero((uptime - idle) / uptime * 100.0);
    return f;
}

void kernel_write_header(capture_file &fp, const std::string &run_name)
{
    write_fixed_header(fp, section::proc, run_name);
}

void kernel_write(capture_file &fp, const kernel_fig &f, const char *tag, int show_rrd)
{
    // Runnable, Swap-in, pswitch, syscall, read, write, fork, exec, sem, msg;
    // -1.0 stands for the figures this system does not collect.
    const double values[] = {static_cast<double>(f.running), -1.0, f.ctxt_rate, -1.0, -1.0, -1.0, f.fork_rate,
                             -1.0, -1.0, -1.0};
    line_writer lw{fp, show_rrd};
    lw.begin(section::proc, tag);
    for (double v : values)
        lw.value(v);
    lw.end();
}

namespace {

// A figure in its field, or "-" in the same width for one that is not known
// (negative: a replayed file does not hold it).
struct cell {
    char text[32];
};
cell figure(double v, int width, int decimals)
{
    cell c;
    if (v < 0)
        std::snprintf(c.text, sizeof c.text, "%*s", width, "-");
    else
        std::snprintf(c.text, sizeof c.text, "%*.*f", width, decimals, v);
    return c;
}

} // namespace

void kernel_paint(WINDOW *pad, const kernel_fig &f)
{
    werase(pad);   // a rate that narrows its row must not leave the old tail
    panel_heading(pad, "Kernel Stats");
    print_at(pad, 1, 1, "RunQueue       %8lld   Load Average    CPU use since boot time", f.running);
    print_at(pad, 2, 1, "ContextSwitch  %s    1 mins %s    Uptime Days=%s Hours=%s Mins=%s",
             figure(f.ctxt_rate, 8, 1).text, figure(f.mins1, 5, 2).text, figure(f.up.days, 3, 0).text,
             figure(f.up.hours, 2, 0).text, figure(f.up.mins, 2, 0).text);
    print_at(pad, 3, 1, "Forks          %s    5 mins %s    Idle   Days=%s Hours=%s Mins=%s",
             figure(f.fork_rate, 8, 1).text, figure(f.mins5, 5, 2).text, figure(f.idle.days, 3, 0).text,
             figure(f.idle.hours, 2, 0).text, figure(f.idle.mins, 2, 0).text);
    print_at(pad, 4, 1, "Interrupts     %s   15 mins %s    Average CPU use=%s%%", figure(f.intr_rate, 8, 1).text,
             figure(f.mins15, 5, 2).text, figure(f.avg_cpu, 6, 2).text);
}

area_status kernel_area(const interval &iv, kernel_view &view, area_out out)
{
    const cpu_stat &now = iv.p.cpu_total;
    const int cpus = static_cast<int>(iv.p.cpuN.size());   // the CPU count of start-up
    if (out.scr) {
        WINDOW *pad = pad_sized(view.padker, 5);
        kernel_paint(pad, kernel_figures(now, iv.q.cpu_total, reading_gap(iv.p.cpu_at, iv.q.cpu_at), cpus));
        panel_place(*out.scr, pad, 5);
        return area_status::ok;
    }
    cpu_stat before = iv.q.cpu_total;
    if (view.first_time) {
        // The first line measures from itself rather than from start-up.
        before.ctxt = now.ctxt;
        before.procs = now.procs;
        view.first_time = 0;
    }
    kernel_write(*out.fp, kernel_figures(now, before, reading_gap(iv.p.cpu_at, iv.q.cpu_at), cpus), iv.tag,
                 iv.set.show_rrd);
    return area_status::ok;
}

namespace {

constexpr area_step<kernel_view> kernel_steps[] = {
    {"kernel", [](const settings &set, const kernel_view &) { return set.show_kernel != 0; }, SRC_STAT, true,
     kernel_area},
};

// Uptime and the load averages go into the machine's CPU record.
void read_uptime(area_context &ctx, kernel_view &)
{
    proc_file &uptime = ctx.rd.src.proc[PROC_UPTIME];
    proc_file &loadavg = ctx.rd.src.proc[PROC_LOADAVG];
    if (refresh_once(ctx.rd.src, uptime, ctx.loop)) {
        refresh_once(ctx.rd.src, loadavg, ctx.loop);
        proc_kernel(uptime, loadavg, ctx.p.cpu_total);
    }
}

} // namespace

const area_def<kernel_view> kernel_record{
    .name = "kernel",
    .steps = kernel_steps,
    .read = [](area_context &ctx, const interval &, kernel_view &view, area_out) { read_uptime(ctx, view); },
    .startup =
        [](area_context &ctx, kernel_view &view) {
            read_uptime(ctx, view);
            return area_goes_on;
        },
    .header_rank = 3,
    .headers = [](area_context &ctx, kernel_view &) { kernel_write_header(*ctx.fp, ctx.set.run_name); },
};

} // namespace pelk
