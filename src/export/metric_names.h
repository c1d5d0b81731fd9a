// The names pelk-export gives the recorded figures as metrics: a table per
// section of fixed columns (MEM, PROC, HUGEPAGES), the CPU states as mode
// labels, and the sections of one metric with a label per column. The
// README's mapping table lists the same names.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "capture/sections.h"
#include "capture_reader/capture_reader.h"
#include "export/units.h"

namespace pelk::metric_names {

// The unit tells what the recorded column is in, while the metric name and help text tell what the
// exported value is in. Rows with pct have names ending in _ratio, where 1 stands for 100 percent,
// and rows with kb or mb are described in bytes. Unit, name and help therefore have to change
// together. Counts and per-second event rates use same or leave the unit out.
constexpr auto same = figure_unit::as_is;
constexpr auto pct = figure_unit::percent;
constexpr auto kb = figure_unit::kilobytes;
constexpr auto mb = figure_unit::megabytes;

// For a section with fixed columns, each column is a metric of its own; in labelled_section below
// the column becomes a label value instead. The views own no text, which is fine for string
// literals because they last as long as the program.
struct column_name {
    // Case and punctuation belong to the name and differ between the tables ("memtotal",
    // "Swap-in", "HugeSizeMB"), so a new row has to copy the header's spelling exactly.
    std::string_view column;   // as in the header line
    // The OpenMetrics writer joins series of one name into a family, keeps the help of the first
    // it meets and prints the name unescaped. A name should thus occur in one row only and hold
    // just the characters the format allows in a metric name.
    std::string_view metric;   // the whole metric name
    std::string_view help;
    // The default lets rows of plain counts and rates stop after the help text, as the rows of
    // proc_names do.
    figure_unit unit = figure_unit::as_is;
};

// The array size has to follow the rows: one row too many does not compile, but a size too large
// compiles and leaves entries with empty names at the end.
constexpr std::array<column_name, 15> mem_names = {{
    {"memtotal", "pelk_memory_total_bytes", "Memory in all, bytes", mb},
    {"hightotal", "pelk_memory_high_total_bytes", "High memory in all, bytes", mb},
    {"lowtotal", "pelk_memory_low_total_bytes", "Low memory in all, bytes", mb},
    {"swaptotal", "pelk_memory_swap_total_bytes", "Swap space in all, bytes", mb},
    {"memfree", "pelk_memory_free_bytes", "Free memory, bytes", mb},
    {"highfree", "pelk_memory_high_free_bytes", "Free high memory, bytes", mb},
    {"lowfree", "pelk_memory_low_free_bytes", "Free low memory, bytes", mb},
    {"swapfree", "pelk_memory_swap_free_bytes", "Free swap space, bytes", mb},
    {"memshared", "pelk_memory_shared_bytes", "Shared memory, bytes", mb},
    {"cached", "pelk_memory_cached_bytes", "Page cache, bytes", mb},
    {"active", "pelk_memory_active_bytes", "Active memory, bytes", mb},
    {"bigfree", "pelk_memory_big_free_bytes", "Largest free block, bytes", mb},
    {"buffers", "pelk_memory_buffers_bytes", "Buffer memory, bytes", mb},
    {"swapcached", "pelk_memory_swap_cached_bytes", "Swap cache, bytes", mb},
    {"inactive", "pelk_memory_inactive_bytes", "Inactive memory, bytes", mb},
}};

// The first two rows are numbers of processes and the other eight are rates. The recorded figures
// are already per second, so they suit the gauge type the writer gives every family; a counter
// would have to be a growing total.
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

// Only the page size carries a unit, because the other two rows count pages. Memory in free huge
// pages is pelk_hugepages_free times pelk_hugepage_size_bytes.
constexpr std::array<column_name, 3> huge_names = {{
    {"HugeTotal", "pelk_hugepages_configured", "Huge pages set aside"},
    {"HugeFree", "pelk_hugepages_free", "Huge pages free"},
    {"HugeSizeMB", "pelk_hugepage_size_bytes", "Size of one huge page, bytes", mb},
}};

// CPU states under the names the kernel's documentation of /proc/stat
// gives them, as other exporters label them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> cpu_modes = {{
    {"user", "user"},
    {"sys", "system"},
    {"wait", "iowait"},
    {"idle", "idle"},
    {"nice", "nice"},
    {"irq", "irq"},
    {"softirq", "softirq"},
    {"steal", "steal"},
}};

// Sections with one metric and a label per column.
struct labelled_section {
    // Ties the row to the section object itself rather than to its line name. The array is
    // constexpr, so the object has to have static storage.
    const section_def *def;
    std::string_view metric;
    std::string_view help;
    // Holds for every column of the section, so a section whose columns differ in unit needs a
    // column_name table instead.
    figure_unit unit;
    // Printed unescaped after the host and run labels, so it has to be a valid label name and
    // neither of those two, or a series would carry one label twice.
    std::string_view label;
};

// The disk rows go busy, read, write, xfer, bsize, but the group rows end with size before xfer,
// so the two sets cannot be paired by position; def tells which section a row is for.
constexpr std::array<labelled_section, 15> labelled = {{
    {&section::disk_busy, "pelk_disk_busy_ratio", "Share of the interval the disk was busy, 0 to 1", pct, "device"},
    {&section::disk_read, "pelk_disk_read_bytes_per_second", "Bytes read from the disk per second", kb, "device"},
    {&section::disk_write, "pelk_disk_write_bytes_per_second", "Bytes written to the disk per second", kb, "device"},
    {&section::disk_xfer, "pelk_disk_transfers_per_second", "Disk transfers per second", same, "device"},
    {&section::disk_bsize, "pelk_disk_transfer_size_bytes", "Average size of a disk transfer, bytes", kb, "device"},
    {&section::group_busy, "pelk_disk_group_busy_ratio", "Average busy share of the group's disks, 0 to 1", pct,
     "group"},
    {&section::group_read, "pelk_disk_group_read_bytes_per_second", "Bytes read from the group's disks per second",
     kb, "group"},
    {&section::group_write, "pelk_disk_group_write_bytes_per_second",
     "Bytes written to the group's disks per second", kb, "group"},
    {&section::group_size, "pelk_disk_group_transfer_size_bytes",
     "Average size of a transfer of the group's disks, bytes", kb, "group"},
    {&section::group_xfer, "pelk_disk_group_transfers_per_second", "Transfers of the group's disks per second", same,
     "group"},
    {&section::filesystems, "pelk_filesystem_used_ratio", "Share of the filesystem's space in use, 0 to 1", pct,
     "mountpoint"},
    {&section::nfs_client_v2, "pelk_nfs_client_v2_operations_per_second", "NFS v2 client operations per second",
     same, "operation"},
    {&section::nfs_server_v2, "pelk_nfs_server_v2_operations_per_second", "NFS v2 server operations per second",
     same, "operation"},
    {&section::nfs_client_v3, "pelk_nfs_client_v3_operations_per_second", "NFS v3 client operations per second",
     same, "operation"},
    {&section::nfs_server_v3, "pelk_nfs_server_v3_operations_per_second", "NFS v3 server operations per second",
     same, "operation"},
}};

// The figures of one listed process (TOP).
struct process_field {
    // A pointer to member: for a capture_top t, t.*value reads the figure. Only members of type
    // double fit.
    double capture_top::*value;
    std::string_view metric;
    std::string_view help;
    figure_unit unit;
};
// The three CPU ratios count CPUs, so unlike the disk ratios they are not bound to 0 to 1: 250
// percent is 2.5, two and a half CPUs.
constexpr std::array<process_field, 10> process_fields = {{
    {&capture_top::cpu, "pelk_process_cpu_ratio", "CPU use of the process, in CPUs (1 is one CPU)", pct},
    {&capture_top::usr, "pelk_process_user_ratio", "User time of the process, in CPUs", pct},
    {&capture_top::sys, "pelk_process_system_ratio", "System time of the process, in CPUs", pct},
    {&capture_top::size, "pelk_process_virtual_bytes", "Virtual size of the process, bytes", kb},
    {&capture_top::res_set, "pelk_process_resident_bytes", "Resident set of the process, bytes", kb},
    {&capture_top::res_text, "pelk_process_text_bytes", "Resident text of the process, bytes", kb},
    {&capture_top::res_data, "pelk_process_data_bytes", "Resident data of the process, bytes", kb},
    {&capture_top::shd_lib, "pelk_process_shared_bytes", "Shared memory of the process, bytes", kb},
    {&capture_top::major_fault, "pelk_process_major_faults_per_second", "Major page faults per second", same},
    {&capture_top::minor_fault, "pelk_process_minor_faults_per_second", "Minor page faults per second", same},
}};

} // namespace pelk::metric_names
