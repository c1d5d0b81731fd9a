// The figures of the panels of devices (interfaces, filesystems, disks and
// their groups), of the top processes and of the machine's description.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "capture_reader/capture_reader.h"
#include "replay/replay_figures.h"

namespace pelk {

namespace {

// A missing section, row or column and a NaN all come out as 0, so callers can add and compare
// without testing. Where unread must differ from 0, the code below reads the section itself.
double value_or_zero(const replay_section *s, size_t snap, size_t col)
{
    if (!s || !s->has(snap) || col >= s->columns.size())
        return 0;
    double v = s->at(snap, col);
    return std::isnan(v) ? 0 : v;
}

// The position of each of names among the columns of s (-1 where absent).
std::vector<int> columns_of(const replay_section *s, const std::vector<std::string> &names)
{
    std::vector<int> at(names.size(), -1);
    if (!s)
        return at;
    for (size_t i = 0; i < names.size(); i++) {
        // Sections that list the same devices in the same order match here with one comparison a
        // name; the search below is for those that differ.
        if (i < s->columns.size() && s->columns[i] == names[i]) {
            at[i] = static_cast<int>(i);
            continue;
        }
        auto it = std::find(s->columns.begin(), s->columns.end(), names[i]);
        if (it != s->columns.end())
            at[i] = static_cast<int>(it - s->columns.begin());
    }
    return at;
}

// Accepts the -1 that columns_of gives for an absent column and reads it as 0.
double value_at(const replay_section *s, size_t snap, int col)
{
    return col < 0 ? 0 : value_or_zero(s, snap, static_cast<size_t>(col));
}

// Gives an empty string past the end, not null. The pointer is into lines and holds only while
// that list is unchanged.
const char *line_of(const std::vector<std::string> &lines, size_t k)
{
    return k < lines.size() ? lines[k].c_str() : "";
}

} // namespace

// Finds the interfaces by their read columns in NET, then looks up the matching write and packet
// columns by name. Without a NETPACKET section the packet figures are 0.
void replay_net(const replay_store &st, size_t snap, size_t peaks_from, replay_figs &out)
{
    const replay_section *net = st.find("NET");
    const replay_section *packets = st.find("NETPACKET");
    // Emptied before the test for the section, so that no rows of an earlier call stay behind when
    // there is none.
    out.net.ifs.clear();
    out.net_peaks.clear();
    if (!net)
        return;
    struct cols {
        int read = -1, write = -1, in = -1, out = -1;
    };
    std::vector<std::string> names;
    std::vector<cols> at;
    for (size_t c = 0; c < net->columns.size(); c++) {
        // Columns without the read suffix give an empty name, so each interface is taken once,
        // from its read column.
        std::string name = interface_of(net->columns[c], "-read-KB/s");
        if (name.empty())
            continue;
        names.push_back(name);
        at.push_back(cols{static_cast<int>(c)});
    }
    // The other columns are looked up under names padded to two characters: "a" is sought as "a
    // -write-KB/s". The unpadded name is the one given to the row.
    std::vector<std::string> wanted;
    for (const std::string &n : names)
        wanted.push_back(n.size() < 2 ? n + std::string(2 - n.size(), ' ') : n);
    auto with = [&](const std::vector<std::string> &base, const char *suffix) {
        std::vector<std::string> v;
        for (const std::string &n : base)
            v.push_back(n + suffix);
        return v;
    };
    std::vector<int> writes = columns_of(net, with(wanted, "-write-KB/s"));
    std::vector<int> ins = columns_of(packets, with(wanted, "-read/s"));
    std::vector<int> outs = columns_of(packets, with(wanted, "-write/s"));
    for (size_t i = 0; i < names.size(); i++) {
        // In the rrd form an interface that has gone reads "U": not listed.
        if (!net->has(snap) || std::isnan(net->at(snap, static_cast<size_t>(at[i].read))))
            continue;
        net_if_fig f;
        std::snprintf(f.if_name, sizeof f.if_name, "%s", names[i].c_str());
        f.paired = true;
        f.read_kb = value_at(net, snap, at[i].read);
        f.write_kb = value_at(net, snap, writes[i]);
        f.packets_in = value_at(packets, snap, ins[i]);
        f.packets_out = value_at(packets, snap, outs[i]);
        // The average packet, from the figures the file holds.
        f.insize = f.read_kb > 0 && f.packets_in > 0 ? f.read_kb * 1024.0 / f.packets_in : 0.0;
        // 100 KB/s in 200 packets/s makes 512 bytes a packet. A zero on either side gives 0 and
        // avoids the division.
        f.outsize = f.write_kb > 0 && f.packets_out > 0 ? f.write_kb * 1024.0 / f.packets_out : 0.0;
        net_peak pk;
        pk.if_name = names[i];
        // Both ends are included, so with peaks_from at or before snap a peak is at least the
        // current figure. The read and write peaks may come from different snapshots.
        for (size_t s = peaks_from; s <= snap; s++) {
            pk.read = std::max(pk.read, value_at(net, s, at[i].read));
            pk.write = std::max(pk.write, value_at(net, s, writes[i]));
        }
        // The two lists grow together, so an interface and its peaks share an index even when
        // others were skipped.
        out.net.ifs.push_back(f);
        out.net_peaks.push_back(pk);
    }
}

// Gives one row to each column of JFSFILE, with fs_table and the rows in the same order. A
// filesystem without a figure keeps its row, marked as not measured.
void replay_jfs(const replay_store &st, size_t snap, replay_figs &out)
{
    const replay_section *fs = st.find("JFSFILE");
    out.fs_table.clear();
    out.fs.rows.clear();
    if (!fs)
        return;
    for (size_t c = 0; c < fs->columns.size(); c++) {
        // The file holds the share used alone: no device, type or sizes.
        out.fs_table.push_back(jfs{fs->columns[c], "-", "-"});
        jfs_row r;
        r.kind = jfs_row_kind::figures;
        double v = fs->has(snap) ? fs->at(snap, c) : NAN;
        r.measured = !std::isnan(v);
        // -1 stands for sizes the file does not hold, and below for a share that was not measured,
        // so neither is mistaken for a real 0.
        r.size_mb = r.free_mb = -1;
        r.pct_used = r.measured ? v : -1;
        out.fs.rows.push_back(r);
    }
}

// Works in two passes over the disks of DISKBUSY: first the peaks over all snapshots from
// peaks_from to snap, then the figures of snap itself.
void replay_disks(const replay_store &st, size_t snap, size_t peaks_from, replay_figs &out)
{
    const replay_section *busy = st.find("DISKBUSY");
    disk_fig &fig = out.disk;
    fig = disk_fig{};
    out.disk_names.clear();
    out.mapmax = 0;
    if (!busy)
        return;
    // The rows keep pointers to these names, so the list must stay unchanged for as long as the
    // figures are used.
    out.disk_names = busy->columns;
    const std::vector<std::string> &names = out.disk_names;
    // The sections need not list the disks in the same order, so each gets its own map from a
    // disk's index to its column.
    std::vector<int> rd = columns_of(st.find("DISKREAD"), names), wr = columns_of(st.find("DISKWRITE"), names),
                     xf = columns_of(st.find("DISKXFER"), names), bs = columns_of(st.find("DISKBSIZE"), names);
    const replay_section *read = st.find("DISKREAD"), *write = st.find("DISKWRITE");
    fig.disks = static_cast<int>(names.size());
    fig.rows.resize(names.size());
    // The peaks, a snapshot at a time (each row of a table is one snapshot).
    for (size_t s = peaks_from; s <= snap; s++)
        for (size_t i = 0; i < names.size(); i++) {
            disk_row &r = fig.rows[i];
            double bv = busy->has(s) ? busy->at(s, i) : NAN;
            // This one test keeps out both values above 100 and NaN, since a comparison with NaN
            // is false.
            if (bv <= 100)
                r.busy_peak = std::max(r.busy_peak, bv);
            // The peak is of read and write together in one snapshot: 10 + 0 followed by 0 + 10
            // gives 10, not 20.
            r.rate_peak = std::max(r.rate_peak, value_at(read, s, rd[i]) + value_at(write, s, wr[i]));
        }
    for (size_t i = 0; i < names.size(); i++) {
        disk_row &r = fig.rows[i];
        // The peaks of the first pass are carried over the reset of the row, which would otherwise
        // wipe them.
        double busy_peak = r.busy_peak, rate_peak = r.rate_peak;
        r = disk_row{};
        r.busy_peak = busy_peak;
        r.rate_peak = rate_peak;
        r.name = names[i].c_str();
        r.prev = static_cast<int>(i);
        double b = busy->has(snap) ? busy->at(snap, i) : NAN;
        // Beyond 100 is the recorder's out-of-range marker; NaN the rrd form's "U".
        r.busy_out_of_range = b > 100;
        r.busy_unread = std::isnan(b) || b > 100;
        // An unread disk counts as 0 here and is told apart by busy_unread; a negative figure is
        // raised to 0.
        r.busy = r.busy_unread ? 0 : std::max(b, 0.0);
        r.read = value_at(read, snap, rd[i]);
        r.write = value_at(write, snap, wr[i]);
        r.xfers_per_sec = value_at(st.find("DISKXFER"), snap, xf[i]);
        r.bsize = value_at(st.find("DISKBSIZE"), snap, bs[i]);
        r.inflight_unread = true;
        r.dk_time = 1;   // the file says nothing of a missing busy time
        r.cell = disk_map_cell(r.name, static_cast<int>(i));
        out.mapmax = std::max(out.mapmax, r.cell);
        // The strict comparison keeps the first of several equally busy disks as the top one.
        if (r.busy > fig.top_busy) {
            fig.top_busy = r.busy;
            fig.top_name = r.name;
        }
    }
}

// Builds the groups and their rows side by side from the columns of DGBUSY, so index k means the
// same group in both.
void replay_groups(const replay_store &st, size_t snap, replay_figs &out)
{
    dgroup_set &g = out.groups;
    const replay_section *busy = st.find("DGBUSY");
    g.groups.clear();
    g.fig.rows.clear();
    g.dgroup_total_disks = 0;
    // Set before the early return, so that a file without group figures reads as having no groups
    // loaded.
    g.loaded = busy != nullptr;
    if (!busy)
        return;
    std::vector<std::string> names = busy->columns;
    std::vector<int> rd = columns_of(st.find("DGREAD"), names), wr = columns_of(st.find("DGWRITE"), names),
                     sz = columns_of(st.find("DGSIZE"), names), xf = columns_of(st.find("DGXFER"), names);
    for (size_t k = 0; k < names.size(); k++) {
        // The disks come from the store's list by name. A group not listed there keeps its figures
        // but has 0 disks; if a name is listed twice, the later entry counts.
        disk_group grp;
        grp.name = names[k];
        for (const replay_group &listed : st.groups)
            if (listed.name == names[k])
                grp.disks = listed.disks;
        dgroup_row r;
        r.disks = static_cast<int>(grp.disks.size());
        double b = busy->has(snap) ? busy->at(snap, k) : NAN;
        r.busy_out_of_range = b > 100;
        r.busy_unread = std::isnan(b) || b > 100;
        r.busy = r.busy_unread ? 0 : b;
        // A busy figure of 40 over 3 disks gives 120; an unread group gives 0.
        r.busy_sum = r.busy * r.disks;
        r.read = value_at(st.find("DGREAD"), snap, rd[k]);
        r.write = value_at(st.find("DGWRITE"), snap, wr[k]);
        r.size_kb = value_at(st.find("DGSIZE"), snap, sz[k]);
        r.xfers = value_at(st.find("DGXFER"), snap, xf[k]);
        // Counted by group, so a disk that belongs to two groups is counted twice.
        g.dgroup_total_disks += r.disks;
        g.groups.push_back(std::move(grp));
        g.fig.rows.push_back(r);
    }
}

// Fills the description with pointers into the store's own strings, so it must be filled again
// after the store's description changes.
void replay_resources(const replay_store &st, replay_figs &out)
{
    resources_fig &f = out.resources;
    f.linux_line = line_of(st.version_lines, 0);
    f.build = line_of(st.version_lines, 1);
    f.release = st.os_release.c_str();
    f.version = st.os_version.c_str();
    static constexpr size_t picked[4] = {4, 1, 6, 17};   // as the live panel picks them
    for (size_t i = 0; i < 4; i++)
        f.cpuinfo[i] = line_of(st.cpuinfo_lines, picked[i]);
    // The fallback counts the CPU rows in out, so those must be filled before this is called.
    f.cpus = st.cpus > 0 ? st.cpus : static_cast<int>(out.cpu.fig.cpu.size());
    f.machine = st.os_machine.c_str();
    f.nodename = st.nodename.c_str();
    for (size_t i = 0; i < 4; i++) {
        f.easy[i] = line_of(st.release_lines, i);
        f.lsb_release[i] = line_of(st.lsb_lines, i);
    }
}

// Orders the snapshot's processes through a list of indexes, leaving the store as it is, then
// copies those that pass into procs, with a view row pointing at each.
bool replay_top_rows(const replay_store &st, size_t snap, const settings &set, int room, top_view &view,
                procs_table &procs)
{
    view.first_time = 0;
    view.rows.clear();
    procs.filled = 0;
    top_mode mode = set.show_topmode;
    // Other modes return false with the rows already emptied. True means the mode applies, even if
    // no process passed.
    if (mode != top_mode::perf && mode != top_mode::size)
        return false;
    size_t from = st.top_begin(snap), to = st.top_end(snap);
    std::vector<size_t> order;
    for (size_t i = from; i < to; i++)
        order.push_back(i);
    // Size mode orders by the resident set, not by the size field.
    auto key = [&](size_t i) {
        return mode == top_mode::size ? static_cast<double>(st.top[i].res_set) : static_cast<double>(st.top[i].cpu);
    };
    // Equal keys go by process number, so that tied rows keep a steady order from one snapshot to
    // the next.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return key(a) != key(b) ? key(a) > key(b) : st.top[a].pid < st.top[b].pid;
    });
    bool filter = set.cmdfound != 0;
    // The table grows but does not shrink; filled tells how many entries are in use. Sizing it
    // here keeps the reference taken in the loop valid.
    procs.rec.resize(std::max(procs.rec.size(), order.size()));
    for (size_t i : order) {
        const replay_top &t = st.top[i];
        const std::string &command = st.texts[t.command];
        // The order is by falling CPU share, so the first process below the threshold ends the
        // list. Size mode, showing idle processes or a command filter turns this cut off.
        if (mode == top_mode::perf && !set.show_idle && !filter && t.cpu < set.ignore_procdisk_threshold)
            break;
        if (filter && !cmdcheck(set, command.c_str()))
            continue;
        // With a room of 10 the loop stops once 8 rows are in. A negative room sets no limit.
        if (room >= 0 && static_cast<int>(view.rows.size()) + 3 > room)
            break;
        procsinfo &p = procs.rec[static_cast<size_t>(procs.filled)];
        p = procsinfo{};
        p.pi_pid = t.pid;
        std::snprintf(p.pi_comm, sizeof p.pi_comm, "%s", command.c_str());
        top_row r;
        r.index = procs.filled++;
        r.cpu = t.cpu;
        r.usr = t.usr;
        r.sys = t.sys;
        r.size_kb = t.size;
        r.res_kb = t.res_set;
        r.text_kb = t.res_text;
        r.data_kb = t.res_data;
        r.shared_kb = t.shd_lib;
        r.lib_unread = true;
        r.minflt = t.minor_fault;
        r.majflt = t.major_fault;
        view.rows.push_back(r);
    }
    if (set.show_args) {
        // One flat block holds a fixed space for each row, with row k starting at k *
        // top_args_room. Longer arguments are cut to fit and still end in a zero byte.
        view.args.assign(view.rows.size() * top_args_room, '\0');
        for (size_t k = 0; k < view.rows.size(); k++) {
            const procsinfo &p = procs.rec[static_cast<size_t>(view.rows[k].index)];
            // A process with no recorded arguments shows its command name instead.
            const std::string *args = st.args_of(p.pi_pid, snap);
            std::snprintf(view.args.data() + k * top_args_room, top_args_room, "%s", args ? args->c_str() : p.pi_comm);
        }
    }
    return true;
}

} // namespace pelk
