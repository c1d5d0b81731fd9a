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

// One column of a section, one value per snapshot.
std::vector<double> column(const capture_section &s, size_t c)
{
    std::vector<double> v(s.rows.size(), nan_value);
    for (size_t i = 0; i < s.rows.size(); ++i)
        if (c < s.rows[i].size())
            v[i] = s.rows[i][c];
    return v;
}

std::vector<double> column(const capture_section &s, const std::string &name)
{
    int c = column_index(s, name);
    return c < 0 ? std::vector<double>(s.rows.size(), nan_value) : column(s, size_t(c));
}

// The file writes -1 (and -0.0 for memory it cannot see) for figures this
// system does not collect; such a column has no value to show.
bool has_figures(const std::vector<double> &v)
{
    return std::any_of(v.begin(), v.end(), [](double x) { return !std::isnan(x) && x >= 0 && !std::signbit(x); });
}

std::vector<double> without_negative(std::vector<double> v)
{
    for (double &x : v)
        if (x < 0)
            x = nan_value;
    return v;
}

// Seconds between each snapshot and the one before it; the first gets the
// run's interval.
std::vector<double> spans(const report_model &m, int interval)
{
    std::vector<double> dt(m.seconds.size(), interval > 0 ? interval : nan_value);
    for (size_t i = 1; i < m.seconds.size(); ++i) {
        double s = double(m.seconds[i] - m.seconds[i - 1]);
        if (s > 0)
            dt[i] = s;
    }
    return dt;
}

std::string text_of(double v, int decimals)
{
    if (std::isnan(v))
        return "";
    char buf[64];
    if (std::fabs(v) >= 1e15)
        snprintf(buf, sizeof buf, "%.6g", v);   // a damaged file's number stays short
    else
        snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::vector<double> column_scores(const capture_section &s, double (*figure)(const std::vector<double> &))
{
    std::vector<double> score;
    for (size_t c = 0; c < s.columns.size(); ++c)
        score.push_back(figure(column(s, c)));
    return score;
}

// Columns ranked by a score, largest first; ties keep file order.
std::vector<size_t> ranked(const std::vector<double> &score)
{
    std::vector<size_t> order(score.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        double x = std::isnan(score[a]) ? -1 : score[a], y = std::isnan(score[b]) ? -1 : score[b];
        return x > y;
    });
    return order;
}

std::string more_note(size_t total, const char *what)
{
    if (total <= busiest_shown)
        return {};
    return "The " + std::to_string(busiest_shown) + " busiest of " + std::to_string(total) + " " + what +
           "; the table lists all.";
}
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
        for (size_t i = 0; i < b.n; ++i) {
            double total = 0;
            for (auto &col : cols)
                total += std::isnan(col[i]) ? 0 : col[i];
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
                double used = cols[0][i] + cols[1][i] + (std::isnan(cols[4][i]) ? 0 : cols[4][i]);
                if (total > 0 && !std::isnan(used))
                    busy[i] = used * 100 / total;
            }
            heat.series.push_back({section_line_name(section::cpu, ticks.number), busy});
        }
    }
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
                c.series.push_back({name, without_negative(v)});
        }
        b.m.charts.push_back(std::move(c));
        std::vector<double> swaptotal = column(*s, "swaptotal");
        if (has_figures(swaptotal) && max_of(swaptotal) > 0) {
            chart w{"swap", "Swap space", "MB", chart_kind::lines, 0, {}, {}};
            for (const char *name : {"swaptotal", "swapfree", "swapcached"})
                w.series.push_back({name, without_negative(column(*s, name))});
            b.m.charts.push_back(std::move(w));
        }
    }
    if (const capture_section *s = recorded(b, section::hugepages)) {
        std::vector<double> total = column(*s, "HugeTotal"), free_ = column(*s, "HugeFree");
        std::vector<double> used(b.n, nan_value);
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
    // Counts per interval become rates; the first line of a run holds the
    // counts since boot, which would flatten every later point.
    size_t first = 0;
    while (first < b.n && s->rows[first].empty())
        ++first;
    auto rate = [&](const char *name) {
        std::vector<double> v = without_negative(column(*s, name));
        for (size_t i = 0; i < b.n; ++i)
            v[i] = i == first ? nan_value : v[i] / dt[i];
        return v;
    };
    const char *since_boot = "Counts per second; the first snapshot holds the counts since boot and is left out.";
    chart paging{"vm_paging", "Paging", "per second", chart_kind::lines, 0, {}, since_boot};
    for (const char *name : {"pgpgin", "pgpgout", "pswpin", "pswpout"})
        if (has_figures(column(*s, name)))
            paging.series.push_back({name, rate(name)});
    chart faults{"vm_faults", "Page faults", "per second", chart_kind::lines, 0, {}, since_boot};
    for (const char *name : {"pgfault", "pgmajfault", "pgfree", "pgactivate"})
        if (has_figures(column(*s, name)))
            faults.series.push_back({name, rate(name)});
    chart pages{"vm_pages", "Dirty and mapped pages", "pages", chart_kind::lines, 0, {}, {}};
    for (const char *name : {"nr_dirty", "nr_writeback", "nr_mapped", "nr_page_table_pages", "nr_slab"}) {
        std::vector<double> v = column(*s, name);
        if (has_figures(v))
            pages.series.push_back({name, without_negative(v)});
    }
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
                          {{"Runnable", without_negative(column(*s, "Runnable"))}}, {}});
    // The first line of a run writes rates of 0 for want of a previous reading.
    size_t first = 0;
    while (first < b.n && s->rows[first].empty())
        ++first;
    auto rate = [&](const char *name) {
        std::vector<double> v = without_negative(column(*s, name));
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
            forks.series.push_back({name, without_negative(v)});
    }
    b.m.charts.push_back(std::move(forks));
}

} // namespace parts


report_model build_model(const capture_data &d)
{
    using namespace parts;
    builder b{d, {}, {}, d.snapshots.size()};
    b.m.utc = d.form == capture_form::rrd;
    // Snapshots without a time line take the run's interval after the one
    // before them, so the axis stays in order.
    int interval = d.run.interval > 0 ? d.run.interval : 1;
    for (size_t i = 0; i < b.n; ++i) {
        int64_t s = d.snapshots[i].seconds;
        if (s < 0)
            s = i ? b.m.seconds[i - 1] + interval : 0;
        b.m.seconds.push_back(s);
    }
    std::vector<double> dt = spans(b.m, d.run.interval);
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
        bool any = false;
        for (const chart_series &s : c.series)
            any = any || !std::isnan(max_of(s.values));
        if (!any)
            c.note = "The file holds no figures for this area: the machine did not report them.";
    }
    return b.m;
}

} // namespace pelk::report
