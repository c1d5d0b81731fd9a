/*
 * Builds the charts and tables of network interfaces, disks, disk groups, filesystems, NFS
 * operations and processes, and a plain chart for any section left over. The functions share one
 * pattern: recorded() fetches a section and marks it as used, top_series or top_columns picks a
 * few lines by mean and peak, and, where there is a table, it is placed after a chart by that
 * chart's id. Tables therefore have to be added after their charts. other_charts depends on the
 * marks of all the rest and must be called last.
 */
#include "report/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "report/model_parts.h"
#include "report/series.h"

namespace pelk::report::parts {

// Merges the throughput and packet sections by interface name, so either one may be absent. The
// line charts each pick their own busiest interfaces, while the table lists all of them by one
// common score.
void network_charts(builder &b)
{
    const capture_section *net = recorded(b, section::net);
    const capture_section *pkt = recorded(b, section::net_packets);
    if (!net && !pkt)
        return;
    struct iface {
        std::string name;
        std::vector<double> read, write, pin, pout;
        double score = 0;
    };
    std::vector<iface> ifs;
    std::map<std::string, size_t> pos;
    // Finds the interface or adds it. The reference points into ifs and holds only until the next
    // interface is added, so use it at once and do not keep it.
    auto at = [&](const std::string &name) -> iface & {
        auto it = pos.find(name);
        if (it == pos.end()) {
            it = pos.emplace(name, ifs.size()).first;
            // All four series start as NaN at full length, so an interface found in just one
            // section shows gaps for the other and still has a value per snapshot.
            ifs.push_back({name, std::vector<double>(b.n, nan_value), std::vector<double>(b.n, nan_value),
                           std::vector<double>(b.n, nan_value), std::vector<double>(b.n, nan_value), 0});
        }
        return ifs[it->second];
    };
    // Each interface's read and write columns of a section, by their names'
    // ends ("eth0-read-KB/s").
    using column_of = std::vector<double> iface::*;
    // The two pointers to members say which series to fill, so one loop serves both sections.
    // "eth0-read-KB/s" with the end "-read-KB/s" gives "eth0"; a column with neither end gives an
    // empty name and is skipped. A null section ends the loop before it starts.
    auto take = [&](const capture_section *s, const char *read_end, const char *write_end, column_of read,
                    column_of write) {
        for (size_t c = 0; s && c < s->columns.size(); ++c) {
            if (std::string n = interface_of(s->columns[c], read_end); !n.empty())
                at(n).*read = column(*s, c);
            else if (std::string w = interface_of(s->columns[c], write_end); !w.empty())
                at(w).*write = column(*s, c);
        }
    };
    take(net, "-read-KB/s", "-write-KB/s", &iface::read, &iface::write);
    take(pkt, "-read/s", "-write/s", &iface::pin, &iface::pout);
    std::vector<double> score;
    for (iface &i : ifs) {
        double r = mean_of(i.read), w = mean_of(i.write);
        double pr = mean_of(i.pin), pw = mean_of(i.pout);
        // Missing means count as 0 here, because one NaN would make the whole score NaN and rank a
        // busy interface last.
        i.score = (std::isnan(r) ? 0 : r) + (std::isnan(w) ? 0 : w);
        // With no throughput the packets decide, scaled down to a tiny score: 500 in and 300 out
        // give 0.0008. That ranks the interface above idle ones but normally below any with
        // measured traffic.
        if (i.score == 0)
            i.score = ((std::isnan(pr) ? 0 : pr) + (std::isnan(pw) ? 0 : pw)) * 1e-6;
        score.push_back(i.score);
    }
    std::vector<size_t> order = ranked(score);
    std::string note = more_note(ifs.size(), "interfaces");
    // Each chart its own interfaces, by its own figure.
    using member = std::vector<double> iface::*;
    // The picked indexes refer to ifs, since the series are gathered in that order. The interfaces
    // are copied from, not moved, because the table below still needs their values.
    auto chart_of = [&](const char *id, const char *title, const char *unit, member m) {
        chart c{id, title, unit, chart_kind::lines, 0, {}, note};
        std::vector<const std::vector<double> *> series;
        for (const iface &i : ifs)
            series.push_back(&(i.*m));
        for (size_t k : top_series(series, busiest_shown))
            c.series.push_back({ifs[k].name, ifs[k].*m});
        b.m.charts.push_back(std::move(c));
    };
    if (net) {
        chart_of("net_read", "Network receive", "KB/s", &iface::read);
        chart_of("net_write", "Network send", "KB/s", &iface::write);
    }
    if (pkt) {
        chart_of("net_packets_in", "Packets received", "packets/s", &iface::pin);
        chart_of("net_packets_out", "Packets sent", "packets/s", &iface::pout);
    }
    table t{"net_table", "Network interfaces, busiest first",
            {"Interface", "Receive KB/s mean", "max", "Send KB/s mean", "max", "Packets in/s mean", "Packets out/s mean"},
            {}, {}};
    for (size_t k : order) {
        iface &i = ifs[k];
        t.rows.push_back({i.name, text_of(mean_of(i.read)), text_of(max_of(i.read)), text_of(mean_of(i.write)),
                          text_of(max_of(i.write)), text_of(mean_of(i.pin)), text_of(mean_of(i.pout))});
    }
    // At least one of the two sections exists at this point and each adds charts, so back() is a
    // network chart.
    b.m.tables.push_back({b.m.charts.back().id, std::move(t)});
}

// The disks are listed from the first section present, in the order busy, read, write, transfers,
// block size. The other sections are then looked up by disk name, never by position.
void disk_charts(builder &b)
{
    const capture_section *busy = recorded(b, section::disk_busy);
    const capture_section *read = recorded(b, section::disk_read);
    const capture_section *write = recorded(b, section::disk_write);
    const capture_section *xfer = recorded(b, section::disk_xfer);
    const capture_section *bsize = recorded(b, section::disk_bsize);
    const capture_section *any = busy ? busy : read ? read : write ? write : xfer ? xfer : bsize;
    if (!any)
        return;
    const std::vector<std::string> &disks = any->columns;
    // Each section's column of a disk, by name: the sections list the same
    // disks, but a damaged or merged file need not keep one order.
    std::map<const capture_section *, std::unordered_map<std::string_view, size_t>> where;
    // The keys are views of the column names inside the capture data, which must not change while
    // this map is in use.
    for (const capture_section *s : {busy, read, write, xfer, bsize})
        if (s && !where.count(s))
            for (size_t c = 0; c < s->columns.size(); ++c)
                where[s].emplace(s->columns[c], c);   // the first of a repeated name, as column_index
    // A section that is absent or does not list the disk gives a full series of NaN, so callers
    // need no check of their own.
    auto series_of = [&](const capture_section *s, const std::string &disk) {
        if (!s)
            return std::vector<double>(b.n, nan_value);
        const auto &names = where[s];
        auto it = names.find(disk);
        return it == names.end() ? std::vector<double>(b.n, nan_value) : column(*s, it->second);
    };
    if (busy) {
        chart heat{"disk_busy_heat", "Busy share of every disk", "%", chart_kind::heat, 100, {}, {}};
        for (size_t c = 0; c < busy->columns.size(); ++c)
            heat.series.push_back({busy->columns[c], column(*busy, c)});
        // The count covers the whole section, and the same cells are the ones column() has turned
        // into NaN, so the note accounts for those gaps.
        if (size_t marked = markers_in(*busy))
            heat.note = "Figures the file marks as out of range (101.00) or not read are gaps (" +
                        std::to_string(marked) + (marked == 1 ? " cell)." : " cells).");
        b.m.charts.push_back(std::move(heat));
    }
    std::vector<double> score;
    for (const std::string &disk : disks) {
        // The mean busy share ranks the disks. Where it is missing or 0, throughput stands in at a
        // millionth of its size: 2000 KB/s scores 0.002, which keeps such a disk above idle ones
        // without passing those with a real busy share.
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
        // Each chart its own disks, by its own figure.
        chart c{o.id, o.title, o.unit, chart_kind::lines, 0, {}, note};
        // The series are all stored before any pointer to them is taken, because a growing vector
        // would move its elements and leave the pointers dangling.
        std::vector<std::vector<double>> values;
        for (const std::string &disk : disks)
            values.push_back(series_of(o.s, disk));
        std::vector<const std::vector<double> *> series;
        for (const std::vector<double> &v : values)
            series.push_back(&v);
        // top_series picks an index at most once, so a series can be moved out without being
        // needed again.
        for (size_t k : top_series(series, busiest_shown))
            c.series.push_back({disks[k], std::move(values[k])});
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
    // A section was found above, and whichever it was has added a chart, so back() is a disk
    // chart.
    b.m.tables.push_back({b.m.charts.back().id, std::move(t)});
}

void group_charts(builder &b)
{
    struct one {
        const section_def *def;
        const char *id, *title, *unit;
        double ymax;
    };
    // Both are fetched before the loop, so that writes are marked as used even though the loop's
    // own lookup names only the read section.
    const capture_section *read = recorded(b, section::group_read);
    const capture_section *write = recorded(b, section::group_write);
    // Reads and writes share a chart.
    for (const one &o : {one{&section::group_busy, "dg_busy", "Disk group busy", "%", 100},
                         one{&section::group_read, "dg_rw", "Disk group read and write", "KB/s", 0},
                         one{&section::group_xfer, "dg_xfer", "Disk group transfers", "per second", 0},
                         one{&section::group_size, "dg_size", "Disk group block size", "KB per transfer", 0}}) {
        // The shared chart is made when either section exists; the write section stands in for a
        // missing read section.
        const capture_section *s = o.def == &section::group_read ? (read ? read : write) : recorded(b, *o.def);
        if (!s)
            continue;
        chart c{o.id, o.title, o.unit, chart_kind::lines, o.ymax, {}, more_note(s->columns.size(), "groups")};
        std::vector<std::pair<const capture_section *, const char *>> sources;
        // The ids are C strings, so one side is made a std::string to compare the text and not the
        // pointers.
        if (std::string(o.id) != "dg_rw")
            sources.push_back({s, ""});
        for (const auto &[x, suffix] : {std::pair{read, " read"}, std::pair{write, " write"}})
            if (x && std::string(o.id) == "dg_rw")
                sources.push_back({x, suffix});
        // The limit applies to each source, so the shared chart can hold eight read lines and
        // eight write lines. The suffix tells the two lines of one group apart.
        for (const auto &[from, suffix] : sources)
            for (chart_series &one_series : top_columns(*from, busiest_shown, suffix))
                c.series.push_back(std::move(one_series));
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
        // The table needs a group chart to stand after. If none was drawn, the last chart belongs
        // to another area and the table is left out.
        if (!b.m.charts.empty() && b.m.charts.back().id.rfind("dg_", 0) == 0)
            b.m.tables.push_back({b.m.charts.back().id, std::move(t)});
    }
}

void filesystem_charts(builder &b)
{
    const capture_section *s = recorded(b, section::filesystems);
    if (!s)
        return;
    // The table is ordered by the highest use reached, while the chart picks its lines by mean and
    // peak, so the two may start with different filesystems.
    std::vector<double> score = column_scores(*s, max_of);
    std::vector<size_t> order = ranked(score);
    chart c{"jfs", "Filesystem use", "% used", chart_kind::lines, 100, top_columns(*s, busiest_shown),
            more_note(s->columns.size(), "filesystems")};
    b.m.charts.push_back(std::move(c));
    table t{"jfs_table", "Filesystems, fullest first", {"Mount point", "First % used", "Last % used", "Max % used"}, {}, {}};
    for (size_t k : order) {
        std::vector<double> v = column(*s, k);
        double first = nan_value, last = nan_value;
        // Gaps are skipped at both ends: a series of NaN, 40, 45, NaN has a first value of 40 and
        // a last of 45. With no figures at all both stay NaN and their cells are empty.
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
        const section_def *def;
        const char *id, *title;
    };
    for (const one &o : {one{&section::nfs_client_v2, "nfs_cliv2", "NFS client operations, version 2"},
                         one{&section::nfs_server_v2, "nfs_svrv2", "NFS server operations, version 2"},
                         one{&section::nfs_client_v3, "nfs_cliv3", "NFS client operations, version 3"},
                         one{&section::nfs_server_v3, "nfs_svrv3", "NFS server operations, version 3"}}) {
        const capture_section *s = recorded(b, *o.def);
        if (!s)
            continue;
        std::vector<double> peaks = column_scores(*s, max_of);
        // A peak of NaN fails the comparison, so an operation without figures is not counted as
        // run.
        size_t busy = size_t(std::count_if(peaks.begin(), peaks.end(), [](double p) { return p > 0; }));
        chart c{o.id, o.title, "per second", chart_kind::lines, 0, top_columns(*s, busiest_shown), {}};
        // Operations that never ran make no line while any did.
        if (busy)
            std::erase_if(c.series, [](const chart_series &x) { return !(max_of(x.values) > 0); });
        // The note counts only operations that ran: 12 of them give "The 8 of 12", while 8 or
        // fewer need no note because all are drawn.
        c.note = busy == 0            ? "No operations during the run."
                 : busy > busiest_shown ? "The " + std::to_string(busiest_shown) + " of " + std::to_string(busy) +
                                            " operations run with the highest mean or peak."
                                        : "";
        b.m.charts.push_back(std::move(c));
    }
}

// Gathers the process lines of all snapshots into one record per process, then draws the ten
// busiest and lists up to a hundred in a table.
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
        std::vector<const capture_top *> rows;   // a series is made for the busiest only
    };
    std::vector<proc> procs;
    std::map<std::pair<int64_t, std::string>, size_t> pos;
    for (const capture_top &t : d.top) {
        // The key is the pid together with the command, so a pid used again by another command
        // gets a record of its own.
        auto key = std::make_pair(t.pid, t.command);
        auto it = pos.find(key);
        if (it == pos.end()) {
            it = pos.emplace(key, procs.size()).first;
            procs.push_back({t.pid, t.command, 0, 0, 0, 0, 0, {}});
        }
        proc &p = procs[it->second];
        p.cpu_sum += t.cpu;
        p.cpu_max = std::max(p.cpu_max, t.cpu);
        p.res_max = std::max(p.res_max, t.res_set);
        p.size_max = std::max(p.size_max, t.size);
        ++p.seen;
        // Only a pointer is kept; it stays valid because the capture data is const and outlives
        // this function.
        p.rows.push_back(&t);
    }
    std::vector<double> score;
    for (proc &p : procs)
        score.push_back(p.cpu_sum);
    std::vector<size_t> order = ranked(score);
    // The chart: the processes of the most CPU over the run and those of the
    // highest peak, in turn.
    std::vector<std::vector<double>> cpus;
    for (const proc &p : procs) {
        // The series starts at 0, not NaN: a snapshot that does not list the process counts as no
        // CPU, which draws a line at zero and not a gap. Several lines of one process in a
        // snapshot add up.
        std::vector<double> cpu(b.n, 0.0);
        for (const capture_top *t : p.rows)
            if (t->snapshot < b.n)
                cpu[t->snapshot] += t->cpu;
        cpus.push_back(std::move(cpu));
    }
    std::vector<const std::vector<double> *> series;
    for (const std::vector<double> &v : cpus)
        series.push_back(&v);
    std::map<int64_t, std::string> args;
    for (const capture_uarg &u : d.uargs)
        args.emplace(u.pid, u.args);   // the first line of a pid is its own

    chart c{"top_cpu", "CPU of the ten busiest processes", "% of one CPU", chart_kind::lines, 0, {},
            procs.size() > 10 ? "The ten of the most CPU over the run or at a peak." : ""};
    // Moving the series out is fine here because the table works from the sums in procs.
    for (size_t k : top_series(series, 10))
        c.series.push_back({std::to_string(procs[k].pid) + " " + procs[k].command, std::move(cpus[k])});
    b.m.charts.push_back(std::move(c));

    constexpr size_t table_rows = 100;
    table t{"top_table", "Processes by CPU over the whole run",
            {"PID", "Command", "CPU % mean over the run", "CPU % max", "Snapshots listed", "Resident KB max",
             "Size KB max", "Command line"},
            {}, {}};
    for (size_t k = 0; k < order.size() && k < table_rows; ++k) {
        proc &p = procs[order[k]];
        auto a = args.find(p.pid);
        // The mean is taken over all snapshots, not just those that list the process: 50 % in 2 of
        // 10 snapshots shows as 10.00, with 2 in the column of snapshots listed. Without snapshots
        // it is 0, which avoids dividing by zero.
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
        // recorded() marks the section as it is drawn, so a second section of the same name is
        // passed over.
        if (b.used.count(s.name) || !recorded(b, s))
            continue;
        // Names that differ only in case or punctuation ("X-Y", "X_Y") share
        // a base: each chart still gets an id of its own.
        std::string id = "sec_";
        // "X-Y" becomes "sec_x_y", and a later "X_Y" gets "sec_x_y_2" from unique_id. The casts
        // are needed because isalnum and tolower are undefined for negative char values, which
        // bytes beyond ASCII can have.
        for (char ch : s.name)
            id += std::isalnum(static_cast<unsigned char>(ch)) ? char(std::tolower(static_cast<unsigned char>(ch))) : '_';
        // What these columns measure is not known here, so the unit stays empty and the scale
        // automatic.
        chart c{unique_id(b, id), s.name + (s.title.empty() ? "" : " — " + s.title), "", chart_kind::lines, 0,
                top_columns(s, busiest_shown), {}};
        if (s.columns.size() > busiest_shown)
            c.note = "The " + std::to_string(busiest_shown) + " of " + std::to_string(s.columns.size()) +
                     " columns with the highest mean or peak.";
        b.m.charts.push_back(std::move(c));
    }
}

} // namespace pelk::report::parts
