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

cpu_pct for_capture(const cpu_pct &c)
{
    if (c.went_back || c.user < 0 || c.sys < 0 || c.wait < 0 || c.idle < 0 || c.idle > 100)
        return cpu_pct{};
    return c;
}

void write_ticks(capture_file &fp, cpu_view &view, int cpu_no, const cpu_ticks &t, const char *tag)
{
    if (view.ticks_headers == 0) {
        write_fixed_header(fp, section::cpu_ticks_all, "");
        view.ticks_headers = 1;
    }
    if (cpu_no >= view.ticks_headers) {
        write_fixed_header(fp, section::cpu_ticks, "", cpu_no);
        view.ticks_headers = cpu_no + 1;
    }
    line_writer lw{fp};
    if (cpu_no == 0)
        lw.begin(section::cpu_ticks_all, tag);
    else
        lw.begin(section::cpu_ticks, tag, cpu_no);
    for (int64_t v : {t.user, t.sys, t.wait, t.idle, t.nice, t.irq, t.softirq, t.steal})
        lw.value(v);
    lw.end();
}

// One CPU's share line (item n of the section: a CPU, or 0 for the machine)
// in the spreadsheet form or the rrd form.
void write_shares(line_writer &lw, const section_def &def, int n, const char *tag, const cpu_pct &c)
{
    lw.begin(def, tag, n);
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
    // Each CPU's title carries its number: "CPU01,CPU 1 myhost,...".
    for (int n = 1; n <= cpus; n++)
        write_fixed_header(fp, section::cpu, std::to_string(n) + " " + run_name, n);
    write_fixed_header(fp, section::cpu_all, run_name);
}

void cpu_write(capture_file &fp, cpu_view &view, const cpu_fig &fig, const char *tag, int show_rrd, int show_raw)
{
    int cpus = static_cast<int>(fig.cpu.size());
    line_writer sheet{fp, 0};
    line_writer rrd{fp, 1};
    for (int i = 0; i < cpus; i++) {
        const cpu_pct &c = fig.cpu[i];
        if (show_raw) {
            write_ticks(fp, view, i + 1, fig.ticks[i], tag);
        } else if (!show_rrd) {
            write_shares(sheet, section::cpu, i + 1, tag, for_capture(c));
            sheet.end();
        }
        if (show_rrd) {
            write_shares(rrd, section::cpu, i + 1, tag, for_capture(c));
            rrd.end();
        }
    }
    const cpu_pct &t = fig.total;
    if (show_rrd) {
        write_shares(rrd, section::cpu_all, 0, tag, for_capture(t));
        rrd.end();
    }
    if (show_raw) {
        write_ticks(fp, view, 0, fig.total_ticks, tag);
    } else if (!show_rrd) {
        // The Busy column stays empty; the last one counts the CPUs.
        write_shares(sheet, section::cpu_all, 0, tag, for_capture(t));
        out_printf(fp, ",,%d", cpus);
        sheet.end();
    }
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
    {"long-term CPU", [](const settings &set, const cpu_view &) { return set.interactive && set.show_longterm; },
     SRC_STAT, false, longterm_area},
    {"CPU", [](const settings &set, const cpu_view &) { return set.show_smp != 0; }, SRC_STAT, false, cpu_area},
    // Reads /proc/stat itself when neither CPU step did this interval (the
    // reading is still taken once per interval).
    {"verbose CPU check", [](const settings &set, const cpu_view &) { return set.interactive && set.show_verbose; },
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
