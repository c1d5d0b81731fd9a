/*
 * Works out the metric series of one capture file: family names, labels and values in base units.
 * capture_series sends each section to a builder chosen by its definition; the builder gets its
 * numbers from column_values, passes interval counts through per_second and hands the result to
 * series_list, which drops series without values and tells repeated names apart. A figure that
 * cannot be exported is kept as capture_missing instead of being removed, so position i in a
 * section's series stays snapshot i. Process series are sparse instead and carry the list of
 * snapshots they cover.
 */
#include "export/figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "capture/sections.h"
#include "export/metric_names.h"
#include "export/units.h"

namespace pelk {

namespace {

using namespace metric_names;
using label_list = std::vector<std::pair<std::string, std::string>>;

// The match is exact, case included; null sends table_section to its fallback name.
template <size_t N>
const column_name *find_column(const std::array<column_name, N> &table, std::string_view column)
{
    for (const column_name &c : table)
        if (c.column == column)
            return &c;
    return nullptr;
}

std::string trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return std::string(s);
}

// False for an empty vector too; series_list::add drops such a series.
bool any_value(const std::vector<double> &v)
{
    for (double x : v)
        if (!std::isnan(x))
            return true;
    return false;
}

// What the series of one file are worked out from.
struct context {
    // The members are references to the caller's data, so a context must not outlive the
    // capture_series call that builds it.
    const capture_data &d;
    const std::vector<int64_t> &times;
    // An index, not a tag. It equals the number of snapshots when the file does not begin with the
    // run's start, so no row is left out.
    size_t first;   // the run's first snapshot
};

// A column's values as exported, in unit's base unit.
std::vector<double> column_values(const context &x, const capture_section &s, size_t col, figure_unit unit)
{
    const section_def *def = parse_section_name(s.name).def;
    const bool at_start = measured_at_start(def, s.columns[col]);
    // All values start as missing, so a row shorter than the header leaves its place empty without
    // shifting later ones. A column that counts changes also stays missing at the run's first
    // snapshot. export_value runs before the unit conversion, because markers are recognised by
    // the number as recorded: a percentage of 101.00 would be 1.01 afterwards.
    std::vector<double> v(s.rows.size(), capture_missing);
    for (size_t i = 0; i < s.rows.size(); ++i)
        if (col < s.rows[i].size() && (at_start || i != x.first))
            v[i] = in_base_unit(export_value(def, s.rows[i][col]), unit);
    return v;
}

// The seconds that snapshot i's counts per interval cover: the time since
// the snapshot before it, or the run's interval where that is not known
// (no time, the previous snapshot not in the file); 0 when neither is.
int64_t interval_before(const context &x, size_t i)
{
    const std::vector<capture_snapshot> &s = x.d.snapshots;
    // Tags 4 and 7 in a row mean that snapshots between them are absent, and the time between the
    // two would be too long for the counts of one interval. In the rrd form neighbours are
    // accepted without comparing tags.
    bool previous = i > 0 && i < s.size() && (x.d.form == capture_form::rrd || s[i].tag == s[i - 1].tag + 1);
    // Times 100 and 130 give 30 seconds. A negative time, or a clock that stood still or went
    // back, leads to the run's interval instead.
    if (previous && x.times[i] >= 0 && x.times[i - 1] >= 0 && x.times[i] > x.times[i - 1])
        return x.times[i] - x.times[i - 1];
    return x.d.run.interval > 0 ? x.d.run.interval : 0;
}

// Counts per interval as rates per second.
std::vector<double> per_second(const context &x, std::vector<double> v)
{
    for (size_t i = 0; i < v.size(); ++i) {
        int64_t gap = interval_before(x, i);
        // A count of 240 over 30 seconds becomes 8. A gap of 0 makes the figure missing, as there
        // is nothing to divide by.
        v[i] = gap > 0 ? v[i] / double(gap) : capture_missing;
    }
    return v;
}

std::string label_key(const std::string &family, const label_list &labels)
{
    // The '\0' before each label keeps a value from running into the next label's name. Label
    // order counts: the same labels in another order give another key.
    std::string k = family;
    for (const auto &[n, v] : labels)
        k.append(1, '\0').append(n).append(1, '=').append(v);
    return k;
}

std::string series_text(const std::string &family, const label_list &labels)
{
    // Text for the notes a user reads; repeats are found with label_key.
    std::string t = family + "{";
    for (size_t i = 0; i < labels.size(); ++i)
        t += (i ? "," : "") + labels[i].first + "=\"" + labels[i].second + "\"";
    return t + "}";
}

struct series_list {
    capture_figures out;
    // Identities of the series added so far, kept for the whole file and so across its sections.
    std::set<std::string> keys;

    // A series with values. A column whose name repeats another's in its
    // section (a filesystem mounted twice on one point) would merge two
    // series into one and lose samples; it gets its column number as a
    // label of its own, and a note names it.
    void add(std::string family, std::string help, label_list labels, std::vector<double> values,
             const capture_section *s = nullptr, size_t col = 0, std::vector<size_t> at = {})
    {
        // Returns before the key is recorded, so an empty column does not make a later one of the
        // same name count as a repeat.
        if (!any_value(values))
            return;
        // insert reports false when the key is there already. A second disk "sda" at col 4 gets
        // the extra label column="5", counted from 1. The text for the note is taken first, while
        // the last label is still the column's own.
        if (!keys.insert(label_key(family, labels)).second && s && !labels.empty()) {
            const std::string repeated = labels.back().first + " \"" + labels.back().second + "\"";
            labels.push_back({"column", std::to_string(col + 1)});
            keys.insert(label_key(family, labels));
            out.notes.push_back(s->name + " column " + std::to_string(col + 1) + " repeats " + repeated +
                                "; exported as " + series_text(family, labels));
        }
        out.series.push_back({std::move(family), std::move(help), std::move(labels), std::move(values), std::move(at)});
    }
};

bool cpu_area(const section_def *def)
{
    // Definitions are told apart by address, not by text; a null def matches none.
    return def == &section::cpu || def == &section::cpu_all || def == &section::cpu_ticks ||
           def == &section::cpu_ticks_all;
}

// "User%" -> "user", "Sys%" -> "system", "wait" -> "iowait".
std::string cpu_mode(std::string_view column)
{
    if (column.size() > 1 && column.back() == '%')
        column.remove_suffix(1);
    std::string part = name_part(column);
    // The comparison uses name_part's lowered form, so case does not count. A column missing from
    // cpu_modes keeps that form as its mode.
    for (const auto &[recorded, mode] : cpu_modes)
        if (part == recorded)
            return std::string(mode);
    return part;
}

// CPU_ALL, CPUnn, CPUTICKS_ALL, CPUTICKSnn: one metric with a mode label
// per CPU state; the per-CPU sections carry the CPU's kernel number (CPU01
// is cpu "0"). Busy is derived (user + sys): the recorder leaves it empty.
void cpu_section(const context &x, series_list &list, const capture_section &s, const section_name &name)
{
    const bool ticks = name.def == &section::cpu_ticks || name.def == &section::cpu_ticks_all;
    const bool total = name.def == &section::cpu_all || name.def == &section::cpu_ticks_all;
    label_list cpu;
    if (!total)
        cpu.push_back({"cpu", std::to_string(name.number - 1)});
    const std::string whose = total ? "all CPUs" : "the CPU";
    const std::string prefix = total ? "pelk_cpu_total_" : "pelk_cpu_";
    // Columns needed for the derived busy figure; -1 means the section has none.
    int user = -1, sys = -1;
    bool busy = false;
    for (size_t c = 0; c < s.columns.size(); ++c) {
        const std::string &col = s.columns[c];
        label_list labels = cpu;
        // The mode must stay the last label, because the code below reads it back through
        // labels.back().
        labels.push_back({"mode", cpu_mode(col)});
        if (ticks) {
            list.add(prefix + "ticks_per_second",
                     "Clock ticks of " + whose + " per second in each mode (the kernel's USER_HZ, mostly 100 a second)",
                     labels, per_second(x, column_values(x, s, c, same)), &s, c);
            continue;
        }
        if (col == "CPUs") {
            list.add("pelk_cpus", "Number of CPUs", cpu, column_values(x, s, c, same), &s, c);
            continue;
        }
        const std::string &mode = labels.back().second;
        if (mode == "busy") {
            std::vector<double> v = column_values(x, s, c, pct);
            // A busy column that is there but empty leaves this false. add drops it without
            // recording its key, so the derived series below can take the same name.
            busy = any_value(v);
            list.add(prefix + "busy_ratio", "Share of " + whose + "'s time busy (user + system), 0 to 1", cpu,
                     std::move(v), &s, c);
            continue;
        }
        user = mode == "user" ? int(c) : user;
        sys = mode == "system" ? int(c) : sys;
        list.add(prefix + "ratio", "Share of " + whose + "'s time in each mode, 0 to 1", labels,
                 column_values(x, s, c, pct), &s, c);
    }
    if (ticks || busy || user < 0 || sys < 0)
        return;
    // Both columns are read unconverted, so the sum is made from the recorded percentages and
    // converted once: 12.5 and 7.5 give 20, exported as 0.2.
    std::vector<double> u = column_values(x, s, size_t(user), same), k = column_values(x, s, size_t(sys), same);
    // One missing part makes the sum missing, as the other alone would pass for a lower busy
    // figure.
    for (size_t i = 0; i < u.size(); ++i)
        u[i] = std::isnan(u[i]) || std::isnan(k[i]) ? capture_missing : in_base_unit(decimal_sum(u[i], k[i]), pct);
    list.add(prefix + "busy_ratio", "Share of " + whose + "'s time busy (user + system), 0 to 1", cpu, std::move(u));
}

template <size_t N>
void table_section(const context &x, series_list &list, const capture_section &s,
                   const std::array<column_name, N> &table, std::string_view fallback_prefix)
{
    for (size_t c = 0; c < s.columns.size(); ++c) {
        // A column not in the table is still exported, with its number as recorded: "Foo Bar"
        // under the prefix pelk_memory_ becomes pelk_memory_foo_bar.
        const column_name *n = find_column(table, s.columns[c]);
        if (n)
            list.add(std::string(n->metric), std::string(n->help), {}, column_values(x, s, c, n->unit));
        else
            list.add(std::string(fallback_prefix) + name_part(s.columns[c]), s.name + " column " + s.columns[c], {},
                     column_values(x, s, c, same));
    }
}

// VM: the kernel's page counts (nr_dirty: pelk_vm_dirty_pages) and its
// event counts per interval, as rates per second.
void vm_section(const context &x, series_list &list, const capture_section &s)
{
    for (size_t c = 0; c < s.columns.size(); ++c) {
        const std::string &col = s.columns[c];
        // Columns with nr_ are levels and are exported as counted; the others are events per
        // interval and must be divided by its length.
        if (col.rfind("nr_", 0) == 0) {
            std::string part = name_part(col.substr(3));
            // The suffix is added again below, so page_table_pages is first cut from 16 characters
            // to page_table.
            if (part.size() > 6 && part.compare(part.size() - 6, 6, "_pages") == 0)
                part.resize(part.size() - 6);   // nr_page_table_pages: pages once
            list.add("pelk_vm_" + part + "_pages", "Pages the kernel counts as " + col, {},
                     column_values(x, s, c, same));
        } else {
            list.add("pelk_vm_" + name_part(col) + "_per_second", "Events of " + col + " per second", {},
                     per_second(x, column_values(x, s, c, same)));
        }
    }
}

// NET: "eth0-read-KB/s", NETPACKET: "eth0-read/s"; the recorder pads short
// interface names with spaces ("lo-read-KB/s" after "%-2s").
void net_section(const context &x, series_list &list, const capture_section &s, const section_def &def)
{
    const bool packets = &def == &section::net_packets;
    for (size_t c = 0; c < s.columns.size(); ++c) {
        std::string_view col = s.columns[c];
        bool read = false;
        size_t at = std::string_view::npos;
        // The rightmost mark wins, as an interface name may contain one itself:
        // "a-read-write-KB/s" is the write column of device "a-read". The test p > 0 refuses a
        // column with no device name in front.
        for (std::string_view d : {"-read", "-write"}) {
            size_t p = col.rfind(d);
            if (p != std::string_view::npos && p > 0 && (at == std::string_view::npos || p > at)) {
                at = p;
                read = d == "-read";
            }
        }
        if (at == std::string_view::npos) {
            list.add("pelk_" + name_part(s.name) + "_" + name_part(col), s.name + " column " + std::string(col), {},
                     column_values(x, s, c, same));
            continue;
        }
        // The unit passed below has to agree with this name: kb turns recorded kilobytes into
        // bytes, while packets stay as they are.
        std::string family = std::string("pelk_network_") + (read ? "receive" : "transmit") +
                             (packets ? "_packets" : "_bytes") + "_per_second";
        std::string help = std::string(read ? "Received" : "Sent") + (packets ? " packets" : " bytes") + " per second";
        list.add(std::move(family), std::move(help), {{"device", trim(col.substr(0, at))}},
                 column_values(x, s, c, packets ? same : kb), &s, c);
    }
}

void top_series(series_list &list, const capture_data &d)
{
    // One series per process and command name; a pid reused by another
    // program is another series. Each holds the snapshots that list it
    // (the first line of a snapshot counts), not one value per snapshot.
    std::map<std::pair<int64_t, std::string>, std::vector<const capture_top *>> by_process;
    // An entry that points past the file's snapshots is passed over. The map holds pointers into
    // d.top, which stays unchanged while the map lives.
    for (const capture_top &t : d.top)
        if (t.snapshot < d.snapshots.size())
            by_process[{t.pid, t.command}].push_back(&t);
    // Fields form the outer loop, so the series of one field are added together, ordered by pid
    // and then command.
    for (const process_field &f : process_fields)
        for (const auto &[key, rows] : by_process) {
            std::vector<double> v;
            std::vector<size_t> at;
            for (const capture_top *t : rows) {
                // Because the rows are in snapshot order, looking at the last entry is enough to
                // find a second line of the same snapshot. This keeps at strictly rising, which
                // the binary search in value_at needs.
                if (!at.empty() && at.back() == t->snapshot)
                    continue;
                at.push_back(t->snapshot);   // d.top is in snapshot order
                v.push_back(in_base_unit(export_value(&section::top, t->*f.value), f.unit));
            }
            // No section is passed, since the map has each pid and command once and there is no
            // repeated column to number.
            list.add(std::string(f.metric), std::string(f.help),
                     {{"pid", std::to_string(key.first)}, {"command", key.second}}, std::move(v), nullptr, 0,
                     std::move(at));
        }
}

// A section with one metric and a label per column: its columns' series.
void labelled_series(const context &x, series_list &list, const capture_section &s, const labelled_section &l)
{
    // The section and column go along so that add can tell apart two columns with the same label.
    for (size_t c = 0; c < s.columns.size(); ++c)
        list.add(std::string(l.metric), std::string(l.help), {{std::string(l.label), trim(s.columns[c])}},
                 column_values(x, s, c, l.unit), &s, c);
}

} // namespace

double value_at(const export_series &s, size_t snapshot)
{
    // An empty at means one value per snapshot, so the snapshot is itself the index.
    if (s.at.empty())
        return snapshot < s.values.size() ? s.values[snapshot] : capture_missing;
    // With at holding 2, 5 and 9, snapshot 5 finds position 1; snapshot 6 lands on 9, which
    // differs, and is missing.
    auto it = std::lower_bound(s.at.begin(), s.at.end(), snapshot);
    return it != s.at.end() && *it == snapshot ? s.values[size_t(it - s.at.begin())] : capture_missing;
}

std::string name_part(std::string_view text)
{
    std::string out;
    bool gap = false;
    for (char c : text) {
        // Fixed ASCII ranges keep the result independent of the locale; the bytes of other
        // characters count as gaps.
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!word) {
            gap = true;
            continue;
        }
        // The '_' is written only once another word character follows, so a name neither starts
        // nor ends with one: "Dirty--KB/s%" gives dirty_kb_s.
        if (gap && !out.empty())
            out += '_';
        gap = false;
        out += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    // A text without letters or digits still needs a part after the metric's prefix.
    return out.empty() ? "x" : out;
}

double export_value(const section_def *def, double v)
{
    // Which numbers are markers depends on the section, so its tag goes along; a null def passes
    // an empty one.
    if (!std::isfinite(v) || capture_marker(def ? def->tag : std::string_view(), v))
        return capture_missing;
    return v;
}

double export_value(std::string_view section, double v)
{
    return export_value(parse_section_name(section).def, v);
}

size_t run_first_snapshot(const capture_data &d)
{
    if (d.snapshots.empty())
        return 0;
    // Tag 1 marks the run's start. A file that begins at a later tag has counts in its first row
    // that do cover an interval, so the size is returned, an index no row has.
    if (d.form == capture_form::rrd || d.snapshots.front().tag == 1)
        return 0;
    return d.snapshots.size();
}

bool measured_at_start(const section_def *def, std::string_view column)
{
    // These two columns count events since the reading before, which the run's first snapshot
    // lacks.
    if (def == &section::proc)
        return column != "pswitch" && column != "fork";
    if (def == &section::vm)
        return column.substr(0, 3) == "nr_";
    // A section not listed here, a null def included, counts as measured at the start, so its
    // first value is exported.
    return def != &section::cpu_ticks && def != &section::cpu_ticks_all && def != &section::nfs_client_v2 &&
           def != &section::nfs_server_v2 && def != &section::nfs_client_v3 && def != &section::nfs_server_v3;
}

capture_figures capture_series(const capture_data &d, const std::vector<int64_t> &times, const series_options &opt)
{
    // times must have one entry per snapshot of d, because interval_before uses the same index for
    // both.
    const context x{d, times, run_first_snapshot(d)};
    series_list list;
    for (const capture_section &s : d.sections) {
        const section_name name = parse_section_name(s.name);
        const section_def *def = name.def;
        // An unknown section has a null def and matches no branch, the labelled search included,
        // as that tests def first. It ends in the last branch, where section FOO with column Bar
        // becomes pelk_foo_bar.
        if (cpu_area(def))
            cpu_section(x, list, s, name);
        else if (def == &section::mem)
            table_section(x, list, s, mem_names, "pelk_memory_");
        else if (def == &section::proc)
            table_section(x, list, s, proc_names, "pelk_proc_");
        else if (def == &section::hugepages)
            table_section(x, list, s, huge_names, "pelk_hugepages_");
        else if (def == &section::vm)
            vm_section(x, list, s);
        else if (def == &section::net || def == &section::net_packets)
            net_section(x, list, s, *def);
        else if (auto l = std::find_if(labelled.begin(), labelled.end(),
                                       [&](const labelled_section &e) { return def && e.def == def; });
                 l != labelled.end())
            labelled_series(x, list, s, *l);
        else
            // A section this exporter has no names for: its own name and columns.
            for (size_t c = 0; c < s.columns.size(); ++c)
                list.add("pelk_" + name_part(s.name) + "_" + name_part(s.columns[c]),
                         s.name + " column " + s.columns[c], {}, column_values(x, s, c, same));
    }
    if (opt.processes)
        top_series(list, d);
    // A member of a local is not moved implicitly, so without std::move all series would be
    // copied.
    return std::move(list.out);
}

} // namespace pelk
