#include "report/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "report/series.h"

namespace pelk::report {

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

struct builder {
    const capture_data &d;
    report_model m;
    std::set<std::string> used;   // sections that a chart or table has shown
    size_t n = 0;

    const capture_section *section(const std::string &name)
    {
        const capture_section *s = find_section(d, name);
        if (!s || std::none_of(s->rows.begin(), s->rows.end(), [](auto &r) { return !r.empty(); }))
            return nullptr;   // a header alone records nothing
        used.insert(name);
        return s;
    }
};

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

std::string text_of(double v, int decimals = 1)
{
    if (std::isnan(v))
        return "";
    char buf[64];
    snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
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
    if (const capture_section *s = b.section("CPU_ALL")) {
        chart c{"cpu_all", "CPU use of the machine", "%", chart_kind::stack, 100, {}, {}};
        for (const char *name : {"User%", "Sys%", "Wait%"})
            c.series.push_back({name, column(*s, name)});
        b.m.charts.push_back(std::move(c));
    } else if (const capture_section *t = b.section("CPUTICKS_ALL")) {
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
        if (s.name.size() < 5 || s.name.substr(0, 3) != "CPU" || s.name == "CPU_ALL" ||
            s.name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        if (!b.section(s.name))
            continue;
        std::vector<double> user = column(s, "User%"), sys = column(s, "Sys%");
        std::vector<double> busy(b.n, nan_value);
        for (size_t i = 0; i < b.n; ++i)
            busy[i] = user[i] + sys[i];
        heat.series.push_back({s.name, busy});
    }
    auto cpu_number = [](const std::string &name) { return std::atoi(name.c_str() + 3); };
    std::stable_sort(heat.series.begin(), heat.series.end(),
                     [&](auto &a, auto &x) { return cpu_number(a.name) < cpu_number(x.name); });
    if (!heat.series.empty())
        b.m.charts.push_back(std::move(heat));

    if (const capture_section *t = b.section("CPUTICKS_ALL")) {
        chart c{"cputicks_all", "CPU ticks of the machine", "ticks per interval", chart_kind::lines, 0, {}, {}};
        for (const char *name : {"user", "sys", "wait", "nice", "irq", "softirq", "steal"})
            c.series.push_back({name, column(*t, name)});
        b.m.charts.push_back(std::move(c));
    }
    // The per-CPU tick sections belong to the CPU area as well.
    for (const capture_section &s : d.sections)
        if (s.name.rfind("CPUTICKS", 0) == 0)
            b.used.insert(s.name);
}

void memory_charts(builder &b)
{
    if (const capture_section *s = b.section("MEM")) {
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
    if (const capture_section *s = b.section("HUGEPAGES")) {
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
    const capture_section *s = b.section("VM");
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
    const capture_section *s = b.section("PROC");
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

// "eth0-read-KB/s" -> "eth0" (the name is padded to two characters).
std::string interface_of(const std::string &column, const std::string &suffix)
{
    if (column.size() <= suffix.size() || column.compare(column.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    std::string name = column.substr(0, column.size() - suffix.size());
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

void network_charts(builder &b)
{
    const capture_section *net = b.section("NET");
    const capture_section *pkt = b.section("NETPACKET");
    if (!net && !pkt)
        return;
    struct iface {
        std::string name;
        std::vector<double> read, write, pin, pout;
        double score = 0;
    };
    std::vector<iface> ifs;
    std::map<std::string, size_t> pos;
    auto at = [&](const std::string &name) -> iface & {
        auto it = pos.find(name);
        if (it == pos.end()) {
            it = pos.emplace(name, ifs.size()).first;
            ifs.push_back({name, std::vector<double>(b.n, nan_value), std::vector<double>(b.n, nan_value),
                           std::vector<double>(b.n, nan_value), std::vector<double>(b.n, nan_value), 0});
        }
        return ifs[it->second];
    };
    if (net)
        for (size_t c = 0; c < net->columns.size(); ++c) {
            if (std::string n = interface_of(net->columns[c], "-read-KB/s"); !n.empty())
                at(n).read = column(*net, c);
            else if (std::string w = interface_of(net->columns[c], "-write-KB/s"); !w.empty())
                at(w).write = column(*net, c);
        }
    if (pkt)
        for (size_t c = 0; c < pkt->columns.size(); ++c) {
            if (std::string n = interface_of(pkt->columns[c], "-read/s"); !n.empty())
                at(n).pin = column(*pkt, c);
            else if (std::string w = interface_of(pkt->columns[c], "-write/s"); !w.empty())
                at(w).pout = column(*pkt, c);
        }
    std::vector<double> score;
    for (iface &i : ifs) {
        double r = mean_of(i.read), w = mean_of(i.write);
        double pr = mean_of(i.pin), pw = mean_of(i.pout);
        i.score = (std::isnan(r) ? 0 : r) + (std::isnan(w) ? 0 : w);
        if (i.score == 0)
            i.score = ((std::isnan(pr) ? 0 : pr) + (std::isnan(pw) ? 0 : pw)) * 1e-6;
        score.push_back(i.score);
    }
    std::vector<size_t> order = ranked(score);
    std::string note = more_note(ifs.size(), "interfaces");
    chart read{"net_read", "Network receive", "KB/s", chart_kind::lines, 0, {}, note};
    chart write{"net_write", "Network send", "KB/s", chart_kind::lines, 0, {}, note};
    chart pin{"net_packets_in", "Packets received", "packets/s", chart_kind::lines, 0, {}, note};
    chart pout{"net_packets_out", "Packets sent", "packets/s", chart_kind::lines, 0, {}, note};
    for (size_t k = 0; k < order.size() && k < busiest_shown; ++k) {
        iface &i = ifs[order[k]];
        read.series.push_back({i.name, i.read});
        write.series.push_back({i.name, i.write});
        pin.series.push_back({i.name, i.pin});
        pout.series.push_back({i.name, i.pout});
    }
    if (net) {
        b.m.charts.push_back(std::move(read));
        b.m.charts.push_back(std::move(write));
    }
    if (pkt) {
        b.m.charts.push_back(std::move(pin));
        b.m.charts.push_back(std::move(pout));
    }
    table t{"net_table", "Network interfaces, busiest first",
            {"Interface", "Receive KB/s mean", "max", "Send KB/s mean", "max", "Packets in/s mean", "Packets out/s mean"},
            {}, {}};
    for (size_t k : order) {
        iface &i = ifs[k];
        t.rows.push_back({i.name, text_of(mean_of(i.read)), text_of(max_of(i.read)), text_of(mean_of(i.write)),
                          text_of(max_of(i.write)), text_of(mean_of(i.pin)), text_of(mean_of(i.pout))});
    }
    b.m.tables.push_back({b.m.charts.back().id, std::move(t)});
}

void disk_charts(builder &b)
{
    const capture_section *busy = b.section("DISKBUSY");
    const capture_section *read = b.section("DISKREAD");
    const capture_section *write = b.section("DISKWRITE");
    const capture_section *xfer = b.section("DISKXFER");
    const capture_section *bsize = b.section("DISKBSIZE");
    const capture_section *any = busy ? busy : read ? read : write ? write : xfer ? xfer : bsize;
    if (!any)
        return;
    const std::vector<std::string> &disks = any->columns;
    auto series_of = [&](const capture_section *s, const std::string &disk) {
        return s ? column(*s, disk) : std::vector<double>(b.n, nan_value);
    };
    if (busy) {
        // A busy figure outside 0..100 is written as 101.00: shown as full.
        chart heat{"disk_busy_heat", "Busy share of every disk", "%", chart_kind::heat, 100, {}, {}};
        bool clipped = false;
        for (size_t c = 0; c < busy->columns.size(); ++c) {
            std::vector<double> v = column(*busy, c);
            for (double &x : v)
                if (x > 100) {
                    x = 100;
                    clipped = true;
                }
            heat.series.push_back({busy->columns[c], v});
        }
        if (clipped)
            heat.note = "Figures the file marks as out of range (101.00) are shown as 100.";
        b.m.charts.push_back(std::move(heat));
    }
    std::vector<double> score;
    for (const std::string &disk : disks) {
        double s = busy ? mean_of(series_of(busy, disk)) : nan_value;
        if (std::isnan(s) || s == 0) {
            double r = mean_of(series_of(read, disk)), w = mean_of(series_of(write, disk));
            s = ((std::isnan(r) ? 0 : r) + (std::isnan(w) ? 0 : w)) * 1e-6;
        }
        score.push_back(s);
    }
    std::vector<size_t> order = ranked(score);
    std::string note = more_note(disks.size(), "disks");
    struct one {
        const capture_section *s;
        const char *id, *title, *unit;
    };
    for (const one &o : {one{read, "disk_read", "Disk read", "KB/s"}, one{write, "disk_write", "Disk write", "KB/s"},
                         one{xfer, "disk_xfer", "Disk transfers", "per second"},
                         one{bsize, "disk_bsize", "Disk block size", "KB per transfer"}}) {
        if (!o.s)
            continue;
        chart c{o.id, o.title, o.unit, chart_kind::lines, 0, {}, note};
        for (size_t k = 0; k < order.size() && k < busiest_shown; ++k)
            c.series.push_back({disks[order[k]], series_of(o.s, disks[order[k]])});
        b.m.charts.push_back(std::move(c));
    }
    table t{"disk_table", "Disks, busiest first",
            {"Disk", "Busy % mean", "max", "Read KB/s mean", "max", "Write KB/s mean", "max", "Transfers/s mean",
             "Block KB mean"},
            {}, {}};
    for (size_t k : order) {
        const std::string &disk = disks[k];
        std::vector<double> bu = series_of(busy, disk), r = series_of(read, disk), w = series_of(write, disk);
        t.rows.push_back({disk, text_of(mean_of(bu)), text_of(max_of(bu)), text_of(mean_of(r)), text_of(max_of(r)),
                          text_of(mean_of(w)), text_of(max_of(w)), text_of(mean_of(series_of(xfer, disk))),
                          text_of(mean_of(series_of(bsize, disk)))});
    }
    b.m.tables.push_back({b.m.charts.back().id, std::move(t)});
}

void group_charts(builder &b)
{
    struct one {
        const char *section, *id, *title, *unit;
        double ymax;
    };
    const capture_section *read = b.section("DGREAD");
    const capture_section *write = b.section("DGWRITE");
    for (const one &o : {one{"DGBUSY", "dg_busy", "Disk group busy", "%", 100},
                         one{"DGREAD", "dg_rw", "Disk group read and write", "KB/s", 0},
                         one{"DGXFER", "dg_xfer", "Disk group transfers", "per second", 0},
                         one{"DGSIZE", "dg_size", "Disk group block size", "KB per transfer", 0}}) {
        const capture_section *s = std::string(o.section) == "DGREAD" ? (read ? read : write) : b.section(o.section);
        if (!s)
            continue;
        chart c{o.id, o.title, o.unit, chart_kind::lines, o.ymax, {}, {}};
        if (std::string(o.id) == "dg_rw") {
            for (const capture_section *x : {read, write})
                if (x)
                    for (size_t g = 0; g < x->columns.size() && c.series.size() < 2 * busiest_shown; ++g)
                        c.series.push_back({x->columns[g] + (x == read ? " read" : " write"), column(*x, g)});
        } else {
            for (size_t g = 0; g < s->columns.size() && c.series.size() < busiest_shown; ++g)
                c.series.push_back({s->columns[g], column(*s, g)});
        }
        if (s->columns.size() > busiest_shown)
            c.note = "The first " + std::to_string(busiest_shown) + " of " + std::to_string(s->columns.size()) +
                     " groups.";
        b.m.charts.push_back(std::move(c));
    }
    if (!b.d.groups.empty()) {
        table t{"dg_table", "Disk groups", {"Group", "Disks"}, {}, {}};
        for (const capture_group &g : b.d.groups) {
            std::string list;
            for (const std::string &disk : g.disks)
                list += (list.empty() ? "" : " ") + disk;
            t.rows.push_back({g.name, list});
        }
        if (!b.m.charts.empty() && b.m.charts.back().id.rfind("dg_", 0) == 0)
            b.m.tables.push_back({b.m.charts.back().id, std::move(t)});
    }
}

void filesystem_charts(builder &b)
{
    const capture_section *s = b.section("JFSFILE");
    if (!s)
        return;
    std::vector<double> score;
    for (size_t c = 0; c < s->columns.size(); ++c)
        score.push_back(max_of(column(*s, c)));
    std::vector<size_t> order = ranked(score);
    std::string note;
    if (s->columns.size() > busiest_shown)
        note = "The " + std::to_string(busiest_shown) + " fullest of " + std::to_string(s->columns.size()) +
               " filesystems; the table lists all.";
    chart c{"jfs", "Filesystem use", "% used", chart_kind::lines, 100, {}, note};
    for (size_t k = 0; k < order.size() && k < busiest_shown; ++k)
        c.series.push_back({s->columns[order[k]], column(*s, order[k])});
    b.m.charts.push_back(std::move(c));
    table t{"jfs_table", "Filesystems, fullest first", {"Mount point", "First % used", "Last % used", "Max % used"}, {}, {}};
    for (size_t k : order) {
        std::vector<double> v = column(*s, k);
        double first = nan_value, last = nan_value;
        for (double x : v)
            if (!std::isnan(x)) {
                if (std::isnan(first))
                    first = x;
                last = x;
            }
        t.rows.push_back({s->columns[k], text_of(first), text_of(last), text_of(max_of(v))});
    }
    b.m.tables.push_back({"jfs", std::move(t)});
}

void nfs_charts(builder &b)
{
    struct one {
        const char *section, *id, *title;
    };
    for (const one &o : {one{"NFSCLIV2", "nfs_cliv2", "NFS client operations, version 2"},
                         one{"NFSSVRV2", "nfs_svrv2", "NFS server operations, version 2"},
                         one{"NFSCLIV3", "nfs_cliv3", "NFS client operations, version 3"},
                         one{"NFSSVRV3", "nfs_svrv3", "NFS server operations, version 3"}}) {
        const capture_section *s = b.section(o.section);
        if (!s)
            continue;
        std::vector<double> score;
        for (size_t c = 0; c < s->columns.size(); ++c)
            score.push_back(mean_of(column(*s, c)));
        std::vector<size_t> order = ranked(score);
        chart c{o.id, o.title, "per second", chart_kind::lines, 0, {}, {}};
        size_t busy = 0;
        for (size_t k : order)
            if (score[k] > 0)
                ++busy;
        for (size_t k = 0; k < order.size() && c.series.size() < busiest_shown; ++k)
            if (score[order[k]] > 0 || busy == 0)
                c.series.push_back({s->columns[order[k]], column(*s, order[k])});
        c.note = busy == 0 ? "No operations during the run."
                 : busy > busiest_shown
                     ? "The " + std::to_string(busiest_shown) + " busiest of " + std::to_string(busy) + " operations."
                     : "";
        b.m.charts.push_back(std::move(c));
    }
}

void top_charts(builder &b)
{
    const capture_data &d = b.d;
    if (d.top.empty())
        return;
    struct proc {
        int64_t pid = 0;
        std::string command;
        double cpu_sum = 0, cpu_max = 0, res_max = 0, size_max = 0;
        size_t seen = 0;
        std::vector<double> cpu;
    };
    std::vector<proc> procs;
    std::map<std::pair<int64_t, std::string>, size_t> pos;
    for (const capture_top &t : d.top) {
        auto key = std::make_pair(t.pid, t.command);
        auto it = pos.find(key);
        if (it == pos.end()) {
            it = pos.emplace(key, procs.size()).first;
            procs.push_back({t.pid, t.command, 0, 0, 0, 0, 0, std::vector<double>(b.n, 0.0)});
        }
        proc &p = procs[it->second];
        p.cpu_sum += t.cpu;
        p.cpu_max = std::max(p.cpu_max, t.cpu);
        p.res_max = std::max(p.res_max, t.res_set);
        p.size_max = std::max(p.size_max, t.size);
        ++p.seen;
        if (t.snapshot < b.n)
            p.cpu[t.snapshot] += t.cpu;
    }
    std::vector<double> score;
    for (proc &p : procs)
        score.push_back(p.cpu_sum);
    std::vector<size_t> order = ranked(score);
    std::map<int64_t, std::string> args;
    for (const capture_uarg &u : d.uargs)
        args.emplace(u.pid, u.args);   // the first line of a pid is its own

    chart c{"top_cpu", "CPU of the ten busiest processes", "% of one CPU", chart_kind::lines, 0, {}, {}};
    for (size_t k = 0; k < order.size() && k < 10; ++k) {
        proc &p = procs[order[k]];
        c.series.push_back({std::to_string(p.pid) + " " + p.command, p.cpu});
    }
    b.m.charts.push_back(std::move(c));

    constexpr size_t table_rows = 100;
    table t{"top_table", "Processes by CPU over the whole run",
            {"PID", "Command", "CPU % mean over the run", "CPU % max", "Snapshots listed", "Resident KB max",
             "Size KB max", "Command line"},
            {}, {}};
    for (size_t k = 0; k < order.size() && k < table_rows; ++k) {
        proc &p = procs[order[k]];
        auto a = args.find(p.pid);
        t.rows.push_back({std::to_string(p.pid), p.command, text_of(b.n ? p.cpu_sum / double(b.n) : 0, 2),
                          text_of(p.cpu_max), std::to_string(p.seen), text_of(p.res_max, 0), text_of(p.size_max, 0),
                          a == args.end() ? "" : a->second});
    }
    if (order.size() > table_rows)
        t.note = "The first " + std::to_string(table_rows) + " of " + std::to_string(order.size()) + " processes.";
    b.m.tables.push_back({"top_cpu", std::move(t)});
}

// Sections this report has no chart of its own for: their columns as lines.
void other_charts(builder &b)
{
    for (const capture_section &s : b.d.sections) {
        if (b.used.count(s.name) || !b.section(s.name))
            continue;
        std::vector<double> score;
        for (size_t c = 0; c < s.columns.size(); ++c)
            score.push_back(mean_of(column(s, c)));
        std::vector<size_t> order = ranked(score);
        std::string id = "sec_";
        for (char ch : s.name)
            id += std::isalnum(static_cast<unsigned char>(ch)) ? char(std::tolower(static_cast<unsigned char>(ch))) : '_';
        chart c{id, s.name + (s.title.empty() ? "" : " — " + s.title), "", chart_kind::lines, 0, {}, {}};
        for (size_t k = 0; k < order.size() && k < busiest_shown; ++k)
            c.series.push_back({s.columns[order[k]], column(s, order[k])});
        if (s.columns.size() > busiest_shown)
            c.note = "The " + std::to_string(busiest_shown) + " largest of " + std::to_string(s.columns.size()) +
                     " columns.";
        b.m.charts.push_back(std::move(c));
    }
}

} // namespace

report_model build_model(const capture_data &d)
{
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
