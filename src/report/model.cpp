/*
 * Turns a parsed capture into the model the report page is made from. build_model fixes the
 * snapshot times first, derives the spans between them, then passes one builder through the chart
 * functions, which append charts to its model and note in its used set the sections they have
 * dealt with. The last chart function draws whatever that set lacks, so it has to run after the
 * others. Figures come through column(), which turns markers and missing values into NaN; the
 * arithmetic here lets NaN spread into gaps, except where a missing tick count would spoil a
 * total.
 */
#include "report/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "report/model_parts.h"
#include "report/series.h"

namespace pelk::report {

namespace parts {

// Marks the section as used only when some row holds values; an empty row is a snapshot without a
// line of this section. A section with nothing but empty rows gives null and stays unmarked.
const capture_section *recorded(builder &b, const capture_section &s)
{
    if (std::none_of(s.rows.begin(), s.rows.end(), [](auto &r) { return !r.empty(); }))
        return nullptr;
    b.used.insert(s.name);
    return &s;
}

const capture_section *recorded(builder &b, const section_def &def)
{
    const capture_section *s = find_section(b.d, def.tag);
    return s ? recorded(b, *s) : nullptr;
}

// Recorded percentages win over shares worked out from ticks, both for the whole machine and for
// the single CPUs; the ticks are the fallback.
void cpu_charts(builder &b)
{
    const capture_data &d = b.d;
    if (const capture_section *s = recorded(b, section::cpu_all)) {
        chart c{"cpu_all", "CPU use of the machine", "%", chart_kind::stack, 100, {}, {}};
        for (const char *name : {"User%", "Sys%", "Wait%"})
            c.series.push_back({name, column(*s, name)});
        b.m.charts.push_back(std::move(c));
    } else if (const capture_section *t = recorded(b, section::cpu_ticks_all)) {
        // Raw ticks only: the shares from the tick counts.
        chart c{"cpu_all", "CPU use of the machine", "%", chart_kind::stack, 100, {}, "Shares of the raw tick counts."};
        std::vector<std::vector<double>> cols;
        for (const char *name : {"user", "sys", "wait", "idle", "nice", "irq", "softirq", "steal"})
            cols.push_back(column(*t, name));
        std::vector<double> user(b.n), sys(b.n), wait(b.n);
        // The columns are indexed by snapshot, so the section must hold a row, empty or not, for
        // each of the b.n snapshots.
        for (size_t i = 0; i < b.n; ++i) {
            double total = 0;
            for (auto &col : cols)
                total += std::isnan(col[i]) ? 0 : col[i];
            // A total of 0 or a missing count becomes a gap. Nice ticks join User%: user 30, nice
            // 5, sys 10, wait 5 and idle 50 total 100 and give 35, 10 and 5. Interrupt and steal
            // ticks count in the total alone, so the stack may stay below what was busy.
            auto share = [&](double v) { return total > 0 && !std::isnan(v) ? v * 100 / total : nan_value; };
            user[i] = share(cols[0][i] + (std::isnan(cols[4][i]) ? 0 : cols[4][i]));
            sys[i] = share(cols[1][i]);
            wait[i] = share(cols[2][i]);
        }
        c.series = {{"User%", user}, {"Sys%", sys}, {"Wait%", wait}};
        b.m.charts.push_back(std::move(c));
    }

    // Every CPU's busy share, one heat-map row per CPU in CPU order.
    chart heat{"cpu_heat", "Busy share of every CPU", "%", chart_kind::heat, 100, {}, "Busy = User% + Sys%."};
    for (const capture_section &s : d.sections) {
        // The definition is compared first, so that recorded() does not mark sections of other
        // kinds as used and hide them from other_charts.
        if (parse_section_name(s.name).def != &section::cpu || !recorded(b, s))
            continue;
        std::vector<double> user = column(s, "User%"), sys = column(s, "Sys%");
        std::vector<double> busy(b.n, nan_value);
        for (size_t i = 0; i < b.n; ++i)
            busy[i] = user[i] + sys[i];
        heat.series.push_back({s.name, busy});
    }
    if (heat.series.empty()) {
        // Raw ticks only (CPUTICKS01, ...): the busy share from the counts.
        heat.note = "Busy = (user + sys) ticks of all ticks.";
        for (const capture_section &s : d.sections) {
            const section_name ticks = parse_section_name(s.name);
            if (ticks.def != &section::cpu_ticks || !recorded(b, s))
                continue;
            std::vector<double> busy(b.n, nan_value);
            std::vector<std::vector<double>> cols;
            for (const char *name : {"user", "sys", "wait", "idle", "nice", "irq", "softirq", "steal"})
                cols.push_back(column(s, name));
            for (size_t i = 0; i < b.n; ++i) {
                double total = 0;
                for (auto &col : cols)
                    total += std::isnan(col[i]) || col[i] < 0 ? 0 : col[i];
                // A missing nice count is taken as 0, but a missing user or sys count makes the
                // sum NaN and leaves a gap.
                double used = cols[0][i] + cols[1][i] + (std::isnan(cols[4][i]) ? 0 : cols[4][i]);
                if (total > 0 && !std::isnan(used))
                    busy[i] = used * 100 / total;
            }
            // The row gets the name a percentage section of this CPU would have, which the sort
            // below can parse for its number.
            heat.series.push_back({section_line_name(section::cpu, ticks.number), busy});
        }
    }
    // Sorting by the parsed number puts CPU 2 before CPU 10 however the names are padded; equal
    // numbers keep their file order.
    std::stable_sort(heat.series.begin(), heat.series.end(), [&](auto &a, auto &x) {
        return parse_section_name(a.name).number < parse_section_name(x.name).number;
    });
    if (!heat.series.empty())
        b.m.charts.push_back(std::move(heat));

    if (const capture_section *t = recorded(b, section::cpu_ticks_all)) {
        chart c{"cputicks_all", "CPU ticks of the machine", "ticks per interval", chart_kind::lines, 0, {}, {}};
        for (const char *name : {"user", "sys", "wait", "nice", "irq", "softirq", "steal"})
            c.series.push_back({name, column(*t, name)});
        b.m.charts.push_back(std::move(c));
    }
    // The per-CPU tick sections belong to the CPU area as well.
    for (const capture_section &s : d.sections)
        if (s.name.rfind(section::cpu_ticks.tag, 0) == 0)
            b.used.insert(s.name);
}

void memory_charts(builder &b)
{
    if (const capture_section *s = recorded(b, section::mem)) {
        chart c{"mem", "Memory", "MB", chart_kind::lines, 0, {}, {}};
        for (const char *name : {"memtotal", "memfree", "cached", "buffers", "active", "inactive", "memshared"}) {
            std::vector<double> v = column(*s, name);
            if (has_figures(v))
                c.series.push_back({name, v});
        }
        b.m.charts.push_back(std::move(c));
        std::vector<double> swaptotal = column(*s, "swaptotal");
        // A machine whose swap total never rises above 0 gets no swap chart.
        if (has_figures(swaptotal) && max_of(swaptotal) > 0) {
            chart w{"swap", "Swap space", "MB", chart_kind::lines, 0, {}, {}};
            for (const char *name : {"swaptotal", "swapfree", "swapcached"})
                w.series.push_back({name, column(*s, name)});
            b.m.charts.push_back(std::move(w));
        }
    }
    if (const capture_section *s = recorded(b, section::hugepages)) {
        std::vector<double> total = column(*s, "HugeTotal"), free_ = column(*s, "HugeFree");
        std::vector<double> used(b.n, nan_value);
        // If either count is missing the difference is NaN, so no false figure is drawn.
        for (size_t i = 0; i < b.n; ++i)
            used[i] = total[i] - free_[i];
        b.m.charts.push_back({"hugepages", "Huge pages", "pages", chart_kind::lines, 0,
                              {{"HugeTotal", total}, {"used", used}, {"HugeFree", free_}}, {}});
    }
}

void vm_charts(builder &b, const std::vector<double> &dt)
{
    const capture_section *s = recorded(b, section::vm);
    if (!s)
        return;
    // Counts per interval become rates. The first line counts from the
    // run's start-up reading: its span is the time since the start.
    auto rate = [&](const char *name) {
        // 600 pages over a span of 30 seconds become 20 per second. An unknown span is NaN in dt,
        // never 0, so it gives a gap and not an infinite rate.
        std::vector<double> v = column(*s, name);
        for (size_t i = 0; i < b.n; ++i)
            v[i] /= dt[i];
        return v;
    };
    std::string per_second = "Counts per second.";
    if (b.n && std::isnan(dt[0]))
        per_second += " The file gives no start time, so the first snapshot's span is unknown and it is left out.";
    chart paging{"vm_paging", "Paging", "per second", chart_kind::lines, 0, {}, per_second};
    for (const char *name : {"pgpgin", "pgpgout", "pswpin", "pswpout"})
        if (has_figures(column(*s, name)))
            paging.series.push_back({name, rate(name)});
    chart faults{"vm_faults", "Page faults", "per second", chart_kind::lines, 0, {}, per_second};
    for (const char *name : {"pgfault", "pgmajfault", "pgfree", "pgactivate"})
        if (has_figures(column(*s, name)))
            faults.series.push_back({name, rate(name)});
    // These columns are amounts at the moment of the snapshot, not counts over an interval, so
    // they are not divided by the span.
    chart pages{"vm_pages", "Dirty and mapped pages", "pages", chart_kind::lines, 0, {}, {}};
    for (const char *name : {"nr_dirty", "nr_writeback", "nr_mapped", "nr_page_table_pages", "nr_slab"}) {
        std::vector<double> v = column(*s, name);
        if (has_figures(v))
            pages.series.push_back({name, v});
    }
    // Pointers let the charts be moved out; a braced list of the charts themselves would hold
    // const copies.
    for (chart *c : {&paging, &faults, &pages})
        if (!c->series.empty())
            b.m.charts.push_back(std::move(*c));
}

void kernel_charts(builder &b)
{
    const capture_section *s = recorded(b, section::proc);
    if (!s)
        return;
    b.m.charts.push_back({"proc_runqueue", "Run queue", "processes", chart_kind::lines, 0,
                          {{"Runnable", column(*s, "Runnable")}}, {}});
    // The first line of a run writes rates of 0 for want of a previous reading.
    size_t first = 0;
    // The section may begin later than the capture, so the reading to blank is its first row with
    // values, not snapshot 0.
    while (first < b.n && s->rows[first].empty())
        ++first;
    auto rate = [&](const char *name) {
        std::vector<double> v = column(*s, name);
        if (first < v.size())
            v[first] = nan_value;
        return v;
    };
    const char *no_first = "The first snapshot has no previous reading to measure from and is left out.";
    chart rates{"proc_rates", "Context switches", "per second", chart_kind::lines, 0, {}, no_first};
    rates.series.push_back({"pswitch", rate("pswitch")});
    b.m.charts.push_back(std::move(rates));
    chart forks{"proc_forks", "Processes started", "per second", chart_kind::lines, 0, {}, no_first};
    forks.series.push_back({"fork", rate("fork")});
    // Other columns the file may carry real figures in (syscall, read, ...).
    for (const char *name : {"Swap-in", "syscall", "read", "write", "exec", "sem", "msg"}) {
        std::vector<double> v = column(*s, name);
        if (has_figures(v))
            forks.series.push_back({name, v});
    }
    b.m.charts.push_back(std::move(forks));
}

} // namespace parts


namespace {

// The x of every snapshot: its epoch seconds in the zone; a snapshot
// without a time line takes the run's interval after the one before it, and
// one whose clock went back (set back by hand, a damaged time line) the time
// of the one before it, so that no line runs backwards.
void snapshot_times(const capture_data &d, const capture_zone &zone, report_model &m)
{
    std::vector<int64_t> epochs = snapshot_epochs(d, zone);
    // An interval of 0 or less falls back to one second, so snapshots without a time still
    // advance.
    const int interval = d.run.interval > 0 ? d.run.interval : 1;
    for (size_t i = 0; i < epochs.size(); ++i) {
        int64_t s = epochs[i];
        // A negative epoch means that no time is known. With an interval of 10, the epochs 100,
        // -1, 115 become 100, 110, 115; a first snapshot without a time is put at 0.
        if (s < 0)
            s = i ? m.seconds[i - 1] + interval : 0;
        // The comparison is with the time already adjusted, so 100, -1, 105 becomes 100, 110, 110
        // and counts one step back. The equal times leave that snapshot without a span, and so
        // without rates.
        if (i && s < m.seconds[i - 1]) {
            s = m.seconds[i - 1];
            ++m.clock_went_back;
        }
        m.seconds.push_back(s);
    }
    // The zone's spans are worked out from the finished times, so this has to follow the loop.
    m.zone = zone_spans(zone, m.seconds);
    m.zone_title = zone_title(zone);
}

} // namespace

// Times come before spans and spans before vm_charts, which divides by them. other_charts must
// stay behind the other chart functions, since it relies on the used set they fill.
report_model build_model(const capture_data &d, const capture_zone &zone)
{
    using namespace parts;
    builder b{d, {}, {}, d.snapshots.size()};
    snapshot_times(d, zone, b.m);
    std::vector<double> dt = spans(d, b.m);
    cpu_charts(b);
    memory_charts(b);
    vm_charts(b, dt);
    kernel_charts(b);
    network_charts(b);
    disk_charts(b);
    group_charts(b);
    filesystem_charts(b);
    nfs_charts(b);
    top_charts(b);
    other_charts(b);
    // An area recorded without a single figure (a kernel that reports none
    // of its counters) keeps its chart, empty, with the reason.
    for (chart &c : b.m.charts) {
        // A chart without series, or with nothing but NaN in them, counts as having no figures,
        // and the reason replaces any note it had. Zeros are figures and keep the chart's own
        // note.
        bool any = false;
        for (const chart_series &s : c.series)
            any = any || !std::isnan(max_of(s.values));
        if (!any)
            c.note = "The file holds no figures for this area: the machine did not report them.";
    }
    summary(b);
    // The model is a member of a local object, which a plain return would copy; the move avoids
    // that.
    return std::move(b.m);
}

} // namespace pelk::report
