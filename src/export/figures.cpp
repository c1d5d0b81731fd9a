#include "export/figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "capture/sections.h"

namespace pelk {

namespace {

struct column_name {
    std::string_view column;   // as in the header line
    std::string_view metric;   // the whole metric name
    std::string_view help;
};

constexpr std::array<column_name, 15> mem_names = {{
    {"memtotal", "pelk_memory_total_megabytes", "Memory in all, MB"},
    {"hightotal", "pelk_memory_high_total_megabytes", "High memory in all, MB"},
    {"lowtotal", "pelk_memory_low_total_megabytes", "Low memory in all, MB"},
    {"swaptotal", "pelk_memory_swap_total_megabytes", "Swap space in all, MB"},
    {"memfree", "pelk_memory_free_megabytes", "Free memory, MB"},
    {"highfree", "pelk_memory_high_free_megabytes", "Free high memory, MB"},
    {"lowfree", "pelk_memory_low_free_megabytes", "Free low memory, MB"},
    {"swapfree", "pelk_memory_swap_free_megabytes", "Free swap space, MB"},
    {"memshared", "pelk_memory_shared_megabytes", "Shared memory, MB"},
    {"cached", "pelk_memory_cached_megabytes", "Page cache, MB"},
    {"active", "pelk_memory_active_megabytes", "Active memory, MB"},
    {"bigfree", "pelk_memory_big_free_megabytes", "Largest free block, MB"},
    {"buffers", "pelk_memory_buffers_megabytes", "Buffer memory, MB"},
    {"swapcached", "pelk_memory_swap_cached_megabytes", "Swap cache, MB"},
    {"inactive", "pelk_memory_inactive_megabytes", "Inactive memory, MB"},
}};

constexpr std::array<column_name, 10> proc_names = {{
    {"Runnable", "pelk_proc_runnable", "Processes ready to run"},
    {"Swap-in", "pelk_proc_swap_in", "Processes swapped in"},
    {"pswitch", "pelk_proc_context_switches_per_second", "Context switches per second"},
    {"syscall", "pelk_proc_syscalls_per_second", "System calls per second"},
    {"read", "pelk_proc_reads_per_second", "Read calls per second"},
    {"write", "pelk_proc_writes_per_second", "Write calls per second"},
    {"fork", "pelk_proc_forks_per_second", "Processes created per second"},
    {"exec", "pelk_proc_execs_per_second", "Programs started per second"},
    {"sem", "pelk_proc_semaphore_operations_per_second", "Semaphore operations per second"},
    {"msg", "pelk_proc_messages_per_second", "Message queue operations per second"},
}};

constexpr std::array<column_name, 3> huge_names = {{
    {"HugeTotal", "pelk_hugepages_configured_pages", "Huge pages set aside"},
    {"HugeFree", "pelk_hugepages_free_pages", "Huge pages free"},
    {"HugeSizeMB", "pelk_hugepage_size_megabytes", "Size of one huge page, MB"},
}};

// Sections with one metric and a label per column: the metric's name
// before its unit, which the table of sections gives ("%": "_percent").
struct labelled_section {
    const section_def *def;
    std::string_view metric;
    std::string_view help;
    // The label's name where it is not the table's: these series were
    // first exported with "mount" and "op", and keep them until the series
    // are renamed.
    std::string_view label = {};
};

constexpr std::array<labelled_section, 15> labelled = {{
    {&section::disk_busy, "pelk_disk_busy", "Share of the interval the disk was busy, percent"},
    {&section::disk_read, "pelk_disk_read", "Disk reads, KB per second"},
    {&section::disk_write, "pelk_disk_write", "Disk writes, KB per second"},
    {&section::disk_xfer, "pelk_disk_transfers", "Disk transfers per second"},
    {&section::disk_bsize, "pelk_disk_block_size", "Average disk transfer size, KB"},
    {&section::group_busy, "pelk_disk_group_busy", "Average busy share of the group's disks, percent"},
    {&section::group_read, "pelk_disk_group_read", "Disk group reads, KB per second"},
    {&section::group_write, "pelk_disk_group_write", "Disk group writes, KB per second"},
    {&section::group_size, "pelk_disk_group_block_size", "Average disk group transfer size, KB"},
    {&section::group_xfer, "pelk_disk_group_transfers", "Disk group transfers per second"},
    {&section::filesystems, "pelk_filesystem_used", "Filesystem space used, percent", "mount"},
    {&section::nfs_client_v2, "pelk_nfs_client_v2_operations", "NFS v2 client operations per second", "op"},
    {&section::nfs_server_v2, "pelk_nfs_server_v2_operations", "NFS v2 server operations per second", "op"},
    {&section::nfs_client_v3, "pelk_nfs_client_v3_operations", "NFS v3 client operations per second", "op"},
    {&section::nfs_server_v3, "pelk_nfs_server_v3_operations", "NFS v3 server operations per second", "op"},
}};

// A unit of the table of sections as the end of a metric name.
constexpr std::string_view unit_suffix(std::string_view unit)
{
    if (unit == "%")
        return "_percent";
    if (unit == "KB/s")
        return "_kilobytes_per_second";
    if (unit == "per second")
        return "_per_second";
    if (unit == "KB")
        return "_kilobytes";
    if (unit == "MB")
        return "_megabytes";
    return "";
}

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

std::vector<double> column_values(const capture_section &s, size_t col)
{
    const section_def *def = parse_section_name(s.name).def;
    std::vector<double> v(s.rows.size(), capture_missing);
    for (size_t i = 0; i < s.rows.size(); ++i)
        if (col < s.rows[i].size())
            v[i] = export_value(def, s.rows[i][col]);
    return v;
}

bool any_value(const std::vector<double> &v)
{
    for (double x : v)
        if (!std::isnan(x))
            return true;
    return false;
}

struct series_list {
    std::vector<export_series> out;
    void add(std::string family, std::string help, std::vector<std::pair<std::string, std::string>> labels,
             std::vector<double> values, std::vector<size_t> at = {})
    {
        if (!any_value(values))
            return;
        out.push_back({std::move(family), std::move(help), std::move(labels), std::move(values), std::move(at)});
    }
};

bool cpu_area(const section_def *def)
{
    return def == &section::cpu || def == &section::cpu_all || def == &section::cpu_ticks ||
           def == &section::cpu_ticks_all;
}

// CPU_ALL, CPUnn, CPUTICKS_ALL, CPUTICKSnn: one metric per column; the
// per-CPU sections carry the CPU's kernel number (CPU01 is cpu "0").
void cpu_section(series_list &list, const capture_section &s, const section_name &name)
{
    bool ticks = name.def == &section::cpu_ticks || name.def == &section::cpu_ticks_all;
    bool total = name.def == &section::cpu_all || name.def == &section::cpu_ticks_all;
    std::vector<std::pair<std::string, std::string>> labels;
    if (!total)
        labels.push_back({"cpu", std::to_string(name.number - 1)});
    const std::string prefix = total ? "pelk_cpu_total_" : "pelk_cpu_";
    const std::string whose = total ? "all CPUs" : "the CPU";
    int user = -1, sys = -1, busy = -1;
    for (size_t c = 0; c < s.columns.size(); ++c) {
        std::string_view col = s.columns[c];
        std::vector<double> v = column_values(s, c);
        if (ticks) {
            list.add(prefix + name_part(col) + "_ticks", "Clock ticks of " + whose + " in " + std::string(col) +
                                                             " time during the interval",
                     labels, std::move(v));
            continue;
        }
        if (col == "CPUs") {
            list.add("pelk_cpus", "Number of CPUs", labels, std::move(v));
            continue;
        }
        std::string part = col.size() > 1 && col.back() == '%' ? name_part(col.substr(0, col.size() - 1))
                                                               : name_part(col);
        if (part == "user")
            user = int(c);
        else if (part == "sys")
            sys = int(c);
        else if (part == "busy") {
            if (!any_value(v))
                continue;   // the recorder leaves Busy empty; it is derived below
            busy = int(c);
        }
        list.add(prefix + part + "_percent", "Share of " + whose + " in " + part + " time, percent", labels,
                 std::move(v));
    }
    if (!ticks && busy < 0 && user >= 0 && sys >= 0) {
        std::vector<double> u = column_values(s, size_t(user)), k = column_values(s, size_t(sys));
        for (size_t i = 0; i < u.size(); ++i)
            u[i] = std::isnan(u[i]) || std::isnan(k[i]) ? capture_missing : u[i] + k[i];
        list.add(prefix + "busy_percent", "Share of " + whose + " busy (user + sys), percent", labels,
                 std::move(u));
    }
}

template <size_t N>
void table_section(series_list &list, const capture_section &s, const std::array<column_name, N> &table,
                   std::string_view fallback_prefix)
{
    for (size_t c = 0; c < s.columns.size(); ++c) {
        const column_name *n = find_column(table, s.columns[c]);
        if (n)
            list.add(std::string(n->metric), std::string(n->help), {}, column_values(s, c));
        else
            list.add(std::string(fallback_prefix) + name_part(s.columns[c]), s.name + " column " + s.columns[c], {},
                     column_values(s, c));
    }
}

void vm_section(series_list &list, const capture_section &s)
{
    for (size_t c = 0; c < s.columns.size(); ++c) {
        const std::string &col = s.columns[c];
        if (col.rfind("nr_", 0) == 0)
            list.add("pelk_vm_" + name_part(col) + "_pages", "Pages counted by " + col, {}, column_values(s, c));
        else
            list.add("pelk_vm_" + name_part(col) + "_per_interval", "Events of " + col + " in the interval", {},
                     column_values(s, c));
    }
}

// NET: "eth0-read-KB/s", NETPACKET: "eth0-read/s"; the recorder pads short
// interface names with spaces ("lo-read-KB/s" after "%-2s").
void net_section(series_list &list, const capture_section &s, const section_def &def)
{
    const bool packets = &def == &section::net_packets;
    for (size_t c = 0; c < s.columns.size(); ++c) {
        std::string_view col = s.columns[c];
        std::string_view dir;
        size_t at = std::string_view::npos;
        for (std::string_view d : {"-read", "-write"}) {
            size_t p = col.rfind(d);
            if (p != std::string_view::npos && p > 0 && (at == std::string_view::npos || p > at)) {
                at = p;
                dir = d.substr(1);
            }
        }
        if (at == std::string_view::npos) {
            list.add("pelk_" + name_part(s.name) + "_" + name_part(col), s.name + " column " + std::string(col), {},
                     column_values(s, c));
            continue;
        }
        std::string iface = trim(col.substr(0, at));
        std::string family = "pelk_network_" + std::string(dir) + (packets ? "_packets" : "_kilobytes") + "_per_second";
        std::string help = std::string(dir == "read" ? "Received" : "Sent") + (packets ? " packets" : " KB") +
                           " per second";
        list.add(std::move(family), std::move(help), {{std::string(def.label), iface}}, column_values(s, c));
    }
}

void top_series(series_list &list, const capture_data &d)
{
    struct field {
        double capture_top::*value;
        std::string_view metric;
        std::string_view help;
    };
    static constexpr std::array<field, 10> fields = {{
        {&capture_top::cpu, "pelk_process_cpu_percent", "CPU use of the process, percent of one CPU"},
        {&capture_top::usr, "pelk_process_user_percent", "User time of the process, percent of one CPU"},
        {&capture_top::sys, "pelk_process_sys_percent", "System time of the process, percent of one CPU"},
        {&capture_top::size, "pelk_process_size_kilobytes", "Virtual size of the process, KB"},
        {&capture_top::res_set, "pelk_process_resident_kilobytes", "Resident set of the process, KB"},
        {&capture_top::res_text, "pelk_process_text_kilobytes", "Resident text of the process, KB"},
        {&capture_top::res_data, "pelk_process_data_kilobytes", "Resident data of the process, KB"},
        {&capture_top::shd_lib, "pelk_process_shared_kilobytes", "Shared memory of the process, KB"},
        {&capture_top::major_fault, "pelk_process_major_faults_per_second", "Major page faults per second"},
        {&capture_top::minor_fault, "pelk_process_minor_faults_per_second", "Minor page faults per second"},
    }};
    // One series per process and command name; a pid reused by another
    // program is another series. Each holds the snapshots that list it
    // (the first line of a snapshot counts), not one value per snapshot.
    std::map<std::pair<int64_t, std::string>, std::vector<const capture_top *>> by_process;
    for (const capture_top &t : d.top)
        if (t.snapshot < d.snapshots.size())
            by_process[{t.pid, t.command}].push_back(&t);
    for (const field &f : fields)
        for (const auto &[key, rows] : by_process) {
            std::vector<double> v;
            std::vector<size_t> at;
            for (const capture_top *t : rows) {
                if (!at.empty() && at.back() == t->snapshot)
                    continue;
                at.push_back(t->snapshot);   // d.top is in snapshot order
                v.push_back(export_value(&section::top, t->*f.value));
            }
            list.add(std::string(f.metric), std::string(f.help),
                     {{"pid", std::to_string(key.first)}, {"command", key.second}}, std::move(v), std::move(at));
        }
}

// A section with one metric and a label per column: its columns' series.
void labelled_series(series_list &list, const capture_section &s, const labelled_section &l)
{
    const std::string metric = std::string(l.metric).append(unit_suffix(l.def->unit));
    const std::string label(l.label.empty() ? l.def->label : l.label);
    for (size_t c = 0; c < s.columns.size(); ++c)
        list.add(metric, std::string(l.help), {{label, trim(s.columns[c])}}, column_values(s, c));
}

} // namespace

double value_at(const export_series &s, size_t snapshot)
{
    if (s.at.empty())
        return snapshot < s.values.size() ? s.values[snapshot] : capture_missing;
    auto it = std::lower_bound(s.at.begin(), s.at.end(), snapshot);
    return it != s.at.end() && *it == snapshot ? s.values[size_t(it - s.at.begin())] : capture_missing;
}

std::string name_part(std::string_view text)
{
    std::string out;
    bool gap = false;
    for (char c : text) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!word) {
            gap = true;
            continue;
        }
        if (gap && !out.empty())
            out += '_';
        gap = false;
        out += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out.empty() ? "x" : out;
}

double export_value(const section_def *def, double v)
{
    if (!std::isfinite(v) || capture_marker(def ? def->tag : std::string_view(), v))
        return capture_missing;
    return v;
}

double export_value(std::string_view section, double v)
{
    return export_value(parse_section_name(section).def, v);
}

std::vector<export_series> capture_series(const capture_data &d)
{
    series_list list;
    for (const capture_section &s : d.sections) {
        const section_name name = parse_section_name(s.name);
        const section_def *def = name.def;
        if (cpu_area(def)) {
            cpu_section(list, s, name);
            continue;
        }
        if (def == &section::mem) {
            table_section(list, s, mem_names, "pelk_memory_");
            continue;
        }
        if (def == &section::proc) {
            table_section(list, s, proc_names, "pelk_proc_");
            continue;
        }
        if (def == &section::hugepages) {
            table_section(list, s, huge_names, "pelk_hugepages_");
            continue;
        }
        if (def == &section::vm) {
            vm_section(list, s);
            continue;
        }
        if (def == &section::net || def == &section::net_packets) {
            net_section(list, s, *def);
            continue;
        }
        auto l = std::find_if(labelled.begin(), labelled.end(), [&](const labelled_section &x) { return x.def == def; });
        if (def && l != labelled.end()) {
            labelled_series(list, s, *l);
            continue;
        }
        // A section this exporter has no names for: its own name and columns.
        for (size_t c = 0; c < s.columns.size(); ++c)
            list.add("pelk_" + name_part(s.name) + "_" + name_part(s.columns[c]), s.name + " column " + s.columns[c],
                     {}, column_values(s, c));
    }
    top_series(list, d);
    return std::move(list.out);
}

} // namespace pelk
