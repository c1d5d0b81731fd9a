#include "export/figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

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

// Sections with one metric and a label per column.
struct labelled_section {
    std::string_view section;
    std::string_view metric;
    std::string_view label;
    std::string_view help;
};

constexpr std::array<labelled_section, 15> labelled = {{
    {"DISKBUSY", "pelk_disk_busy_percent", "disk", "Share of the interval the disk was busy, percent"},
    {"DISKREAD", "pelk_disk_read_kilobytes_per_second", "disk", "Disk reads, KB per second"},
    {"DISKWRITE", "pelk_disk_write_kilobytes_per_second", "disk", "Disk writes, KB per second"},
    {"DISKXFER", "pelk_disk_transfers_per_second", "disk", "Disk transfers per second"},
    {"DISKBSIZE", "pelk_disk_block_size_kilobytes", "disk", "Average disk transfer size, KB"},
    {"DGBUSY", "pelk_disk_group_busy_percent", "group", "Average busy share of the group's disks, percent"},
    {"DGREAD", "pelk_disk_group_read_kilobytes_per_second", "group", "Disk group reads, KB per second"},
    {"DGWRITE", "pelk_disk_group_write_kilobytes_per_second", "group", "Disk group writes, KB per second"},
    {"DGSIZE", "pelk_disk_group_block_size_kilobytes", "group", "Average disk group transfer size, KB"},
    {"DGXFER", "pelk_disk_group_transfers_per_second", "group", "Disk group transfers per second"},
    {"JFSFILE", "pelk_filesystem_used_percent", "mount", "Filesystem space used, percent"},
    {"NFSCLIV2", "pelk_nfs_client_v2_operations_per_second", "op", "NFS v2 client operations per second"},
    {"NFSSVRV2", "pelk_nfs_server_v2_operations_per_second", "op", "NFS v2 server operations per second"},
    {"NFSCLIV3", "pelk_nfs_client_v3_operations_per_second", "op", "NFS v3 client operations per second"},
    {"NFSSVRV3", "pelk_nfs_server_v3_operations_per_second", "op", "NFS v3 server operations per second"},
}};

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
    std::vector<double> v(s.rows.size(), capture_missing);
    for (size_t i = 0; i < s.rows.size(); ++i)
        if (col < s.rows[i].size())
            v[i] = export_value(s.name, s.rows[i][col]);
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

// CPU_ALL, CPUnn, CPUTICKS_ALL, CPUTICKSnn: one metric per column; the
// per-CPU sections carry the CPU's kernel number (CPU01 is cpu "0").
void cpu_section(series_list &list, const capture_section &s)
{
    bool ticks = s.name.rfind("CPUTICKS", 0) == 0;
    int number = cpu_section_number(s.name);   // the reader kept only CPU01 and on
    bool total = number <= 0;
    std::vector<std::pair<std::string, std::string>> labels;
    if (!total)
        labels.push_back({"cpu", std::to_string(number - 1)});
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
void net_section(series_list &list, const capture_section &s, bool packets)
{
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
        list.add(std::move(family), std::move(help), {{"interface", iface}}, column_values(s, c));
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
                v.push_back(export_value("TOP", t->*f.value));
            }
            list.add(std::string(f.metric), std::string(f.help),
                     {{"pid", std::to_string(key.first)}, {"command", key.second}}, std::move(v), std::move(at));
        }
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

double export_value(std::string_view section, double v)
{
    if (!std::isfinite(v) || std::signbit(v))
        return capture_missing;
    // The busy shares' out-of-range marker (101.00).
    if ((section == "DISKBUSY" || section == "DGBUSY") && v > 100)
        return capture_missing;
    return v;
}

std::vector<export_series> capture_series(const capture_data &d)
{
    series_list list;
    for (const capture_section &s : d.sections) {
        std::string_view n = s.name;
        // CPU01 ... CPU99, then CPU100 and on: the number widens past 99.
        bool cpu = n == "CPU_ALL" || n == "CPUTICKS_ALL" || cpu_section_number(n) > 0;
        if (cpu) {
            cpu_section(list, s);
            continue;
        }
        if (n == "MEM") {
            table_section(list, s, mem_names, "pelk_memory_");
            continue;
        }
        if (n == "PROC") {
            table_section(list, s, proc_names, "pelk_proc_");
            continue;
        }
        if (n == "HUGEPAGES") {
            table_section(list, s, huge_names, "pelk_hugepages_");
            continue;
        }
        if (n == "VM") {
            vm_section(list, s);
            continue;
        }
        if (n == "NET" || n == "NETPACKET") {
            net_section(list, s, n == "NETPACKET");
            continue;
        }
        const labelled_section *ls = nullptr;
        for (const labelled_section &l : labelled)
            if (l.section == n)
                ls = &l;
        if (ls) {
            for (size_t c = 0; c < s.columns.size(); ++c)
                list.add(std::string(ls->metric), std::string(ls->help), {{std::string(ls->label), trim(s.columns[c])}},
                         column_values(s, c));
            continue;
        }
        // A section this exporter has no names for: its own name and columns.
        for (size_t c = 0; c < s.columns.size(); ++c)
            list.add("pelk_" + name_part(n) + "_" + name_part(s.columns[c]), s.name + " column " + s.columns[c], {},
                     column_values(s, c));
    }
    top_series(list, d);
    return std::move(list.out);
}

} // namespace pelk
