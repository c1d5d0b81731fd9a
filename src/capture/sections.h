// The sections of a capture file, in the order a snapshot writes them: each
// one's tag, how its name is formed, what its columns are, its round-robin
// database and its unit. The recorder writes its lines from this table and
// the capture-file reader, the report and the export read them with it, so
// a section is named in one place. A section's place in the table is its
// write rank: within a snapshot a section never follows one placed after it,
// but for the CPUs of a raw run in rrd form (-Z -R), whose CPUTICKSnn line
// and cpuNN.rrd update alternate CPU by CPU; CPU_ALL and CPUTICKS_ALL follow
// them all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace pelk {

// How the names of a section's lines are formed from its tag.
enum class tag_form {
    fixed,      // the tag itself: "MEM"
    numbered,   // the tag and an item number of two digits or more, a section per item: "CPU01"
    blocks,     // the tag, then a block number when the columns are split over lines: "DISKBUSY", "DISKBUSY1"
};

// What a section's columns stand for.
enum class column_kind {
    fixed,         // the names in columns, always the same
    vm_counters,   // the paging counters of the kernel, as its header names them
    nfs_ops,       // the NFS operations of one version
    interfaces,    // a read and a write column per network interface of the start-up reading
    filesystems,   // one per filesystem mounted at start-up
    disks,         // one per disk of the start-up reading
    groups,        // one per disk group of the -g file
    processes,     // one line per listed process, not a row per snapshot
};

struct section_def {
    std::string_view tag;
    tag_form form = tag_form::fixed;
    column_kind kind = column_kind::fixed;
    std::string_view columns;    // the header's column names (fixed ones), comma-separated
    std::string_view title;      // the header's second field, before the run name
    std::string_view rrd_stem;   // the database of its rrd form ("" none): "mem" for mem.rrd
    std::string_view rrd_ext;    // ".rrd"; the disk groups' databases were named ".rdd"
    std::string_view unit;       // of every value: "%", "MB", "KB/s"; "" when it differs by column
    std::string_view label;      // what one column names, for a section of devices: "disk"
};

namespace section {

// CPUnn, a line per CPU (CPU01 is the kernel's cpu0); in rrd form cpu00.rrd
// is CPU01.
inline constexpr section_def cpu{"CPU", tag_form::numbered, column_kind::fixed, "User%,Sys%,Wait%,Idle%", "CPU",
                                 "cpu", ".rrd", "%", ""};
// In raw mode (-Z) the tick counts of each CPU instead.
inline constexpr section_def cpu_ticks{"CPUTICKS", tag_form::numbered, column_kind::fixed,
                                       "user,sys,wait,idle,nice,irq,softirq,steal", "AAA", "", "", "ticks", ""};
inline constexpr section_def cpu_all{"CPU_ALL", tag_form::fixed, column_kind::fixed,
                                     "User%,Sys%,Wait%,Idle%,Busy,CPUs", "CPU Total", "cpu", ".rrd", "%", ""};
inline constexpr section_def cpu_ticks_all{"CPUTICKS_ALL", tag_form::fixed, column_kind::fixed,
                                           "user,sys,wait,idle,nice,irq,softirq,steal", "AAA", "", "", "ticks", ""};
inline constexpr section_def mem{"MEM", tag_form::fixed, column_kind::fixed,
                                 "memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,swapfree,memshared,"
                                 "cached,active,bigfree,buffers,swapcached,inactive",
                                 "Memory MB", "mem", ".rrd", "MB", ""};
// Written only on a machine with huge pages; its header comes before its
// first line. Its rrd form keeps the spreadsheet lines' shape.
inline constexpr section_def hugepages{"HUGEPAGES", tag_form::fixed, column_kind::fixed,
                                       "HugeTotal,HugeFree,HugeSizeMB", "Huge Page Use", "", "", "", ""};
inline constexpr section_def vm{"VM", tag_form::fixed, column_kind::vm_counters, "", "Paging and Virtual Memory", "vm",
                                ".rrd", "", ""};
inline constexpr section_def proc{"PROC", tag_form::fixed, column_kind::fixed,
                                  "Runnable,Swap-in,pswitch,syscall,read,write,fork,exec,sem,msg", "Processes", "proc",
                                  ".rrd", "", ""};
inline constexpr section_def nfs_client_v2{"NFSCLIV2", tag_form::fixed, column_kind::nfs_ops, "", "NFS Client v2",
                                           "nfscliv2", ".rrd", "per second", "operation"};
inline constexpr section_def nfs_server_v2{"NFSSVRV2", tag_form::fixed, column_kind::nfs_ops, "", "NFS Server v2",
                                           "nfsvriv2", ".rrd", "per second", "operation"};
inline constexpr section_def nfs_client_v3{"NFSCLIV3", tag_form::fixed, column_kind::nfs_ops, "", "NFS Client v3",
                                           "nfscliv3", ".rrd", "per second", "operation"};
inline constexpr section_def nfs_server_v3{"NFSSVRV3", tag_form::fixed, column_kind::nfs_ops, "", "NFS Server v3",
                                           "nfsvriv3", ".rrd", "per second", "operation"};
inline constexpr section_def net{"NET", tag_form::fixed, column_kind::interfaces, "", "Network I/O", "net", ".rrd",
                                 "KB/s", "interface"};
inline constexpr section_def net_packets{"NETPACKET", tag_form::fixed, column_kind::interfaces, "",
                                         "Network Packets", "netpacket", ".rrd", "per second", "interface"};
inline constexpr section_def filesystems{"JFSFILE", tag_form::fixed, column_kind::filesystems, "",
                                         "JFS Filespace %Used", "jfsfile", ".rrd", "%", "mountpoint"};
inline constexpr section_def disk_busy{"DISKBUSY", tag_form::blocks, column_kind::disks, "", "Disk %Busy", "diskbusy",
                                       ".rrd", "%", "disk"};
inline constexpr section_def disk_read{"DISKREAD", tag_form::blocks, column_kind::disks, "", "Disk Read KB/s",
                                       "diskread", ".rrd", "KB/s", "disk"};
inline constexpr section_def disk_write{"DISKWRITE", tag_form::blocks, column_kind::disks, "", "Disk Write KB/s",
                                        "diskwrite", ".rrd", "KB/s", "disk"};
inline constexpr section_def disk_xfer{"DISKXFER", tag_form::blocks, column_kind::disks, "",
                                       "Disk transfers per second", "diskxfer", ".rrd", "per second", "disk"};
inline constexpr section_def disk_bsize{"DISKBSIZE", tag_form::blocks, column_kind::disks, "", "Disk Block Size",
                                        "diskbsize", ".rrd", "KB", "disk"};
inline constexpr section_def group_busy{"DGBUSY", tag_form::fixed, column_kind::groups, "", "Disk Group Busy",
                                        "dgbusy", ".rdd", "%", "group"};
inline constexpr section_def group_read{"DGREAD", tag_form::fixed, column_kind::groups, "", "Disk Group Read KB/s",
                                        "dgread", ".rdd", "KB/s", "group"};
inline constexpr section_def group_write{"DGWRITE", tag_form::fixed, column_kind::groups, "",
                                         "Disk Group Write KB/s", "dgwrite", ".rdd", "KB/s", "group"};
inline constexpr section_def group_size{"DGSIZE", tag_form::fixed, column_kind::groups, "",
                                        "Disk Group Block Size KB", "dgbsize", ".rdd", "KB", "group"};
inline constexpr section_def group_xfer{"DGXFER", tag_form::fixed, column_kind::groups, "",
                                        "Disk Group Transfers/s", "dgxfer", ".rdd", "per second", "group"};
inline constexpr section_def top{"TOP", tag_form::fixed, column_kind::processes,
                                 "+PID,Time,%CPU,%Usr,%Sys,Size,ResSet,ResText,ResData,ShdLib,MajorFault,MinorFault,"
                                 "Command",
                                 "%CPU Utilisation", "", "", "", ""};
inline constexpr section_def uarg{"UARG", tag_form::fixed, column_kind::processes, "+Time,PID,ProgName,FullCommand",
                                  "", "", "", "", ""};

} // namespace section

// Every section, in write order.
inline constexpr auto capture_sections = std::to_array<const section_def *>({
    &section::cpu,           &section::cpu_ticks,     &section::cpu_all,       &section::cpu_ticks_all,
    &section::mem,           &section::hugepages,     &section::vm,            &section::proc,
    &section::nfs_client_v2, &section::nfs_server_v2, &section::nfs_client_v3, &section::nfs_server_v3,
    &section::net,           &section::net_packets,   &section::filesystems,   &section::disk_busy,
    &section::disk_read,     &section::disk_write,    &section::disk_xfer,     &section::disk_bsize,
    &section::group_busy,    &section::group_read,    &section::group_write,   &section::group_size,
    &section::group_xfer,    &section::top,           &section::uarg,
});

// The write rank of a section: its place in the table.
constexpr int section_rank(const section_def &def)
{
    for (size_t i = 0; i < capture_sections.size(); i++)
        if (capture_sections[i]->tag == def.tag)
            return static_cast<int>(i);
    return static_cast<int>(capture_sections.size());
}

// A line's section name taken apart: its table entry and, for a numbered
// section, the item number (CPU07: 7) or, for blocks, the block number
// (DISKBUSY3: 3, DISKBUSY: 0). Earlier recorders named every disk block past
// the fifteenth "Too-Many-Disks": those share too_many_blocks, after every
// number.
struct section_name {
    const section_def *def = nullptr;   // nullptr: not a section pelk writes
    int64_t number = 0;
};
inline constexpr int64_t too_many_blocks = INT64_MAX;
inline constexpr std::string_view too_many_disks = "Too-Many-Disks";
inline constexpr int64_t most_items = 10'000'000;   // a CPU or block number beyond it is not pelk's

namespace detail {

// The number in text, written without a sign or a leading zero beyond
// min_digits digits; -1 when text is not such a number or passes most.
constexpr int64_t item_number(std::string_view text, size_t min_digits)
{
    if (text.size() < min_digits || text.size() > 8)
        return -1;
    if (text.size() > min_digits && text[0] == '0')
        return -1;
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n <= most_items ? n : -1;
}

} // namespace detail

// The section a line named name belongs to. Numbered sections take two
// digits at least ("%02d": CPU01, CPU100), from 1; blocks a number from 1
// without a leading zero. The longest tag that fits wins (CPUTICKS01 is not a
// CPU section).
constexpr section_name parse_section_name(std::string_view name)
{
    section_name best;
    size_t best_len = 0;
    for (const section_def *def : capture_sections) {
        if (name.substr(0, def->tag.size()) != def->tag || def->tag.size() < best_len)
            continue;
        std::string_view rest = name.substr(def->tag.size());
        int64_t n = -1;
        switch (def->form) {
        case tag_form::fixed:
            n = rest.empty() ? 0 : -1;
            break;
        case tag_form::numbered:
            n = detail::item_number(rest, 2);
            if (n == 0)
                n = -1;
            break;
        case tag_form::blocks:
            if (rest.empty())
                n = 0;
            else if (rest == too_many_disks)
                n = too_many_blocks;
            else if ((n = detail::item_number(rest, 1)) == 0)
                n = -1;   // block 0 is the tag alone
            break;
        }
        if (n >= 0) {
            best = {def, n};
            best_len = def->tag.size();
        }
    }
    return best;
}

namespace detail {

// head, the item's part of the name, then tail, into a buffer of size bytes
// ("" when it does not fit): n with two digits at least for a numbered
// section, the block number past block 0 or "Too-Many-Disks" for blocks,
// nothing for a fixed section.
inline void item_name(const section_def &def, std::string_view head, int64_t n, std::string_view tail, char *out,
                      size_t size)
{
    const int h = static_cast<int>(head.size()), t = static_cast<int>(tail.size());
    int w = 0;
    if (def.form == tag_form::numbered)
        w = std::snprintf(out, size, "%.*s%02lld%.*s", h, head.data(), static_cast<long long>(n), t, tail.data());
    else if (def.form == tag_form::blocks && n == too_many_blocks)
        w = std::snprintf(out, size, "%.*s%.*s%.*s", h, head.data(), static_cast<int>(too_many_disks.size()),
                          too_many_disks.data(), t, tail.data());
    else if (def.form == tag_form::blocks && n > 0)
        w = std::snprintf(out, size, "%.*s%lld%.*s", h, head.data(), static_cast<long long>(n), t, tail.data());
    else
        w = std::snprintf(out, size, "%.*s%.*s", h, head.data(), t, tail.data());
    if (size > 0 && (w < 0 || static_cast<size_t>(w) >= size))
        out[0] = '\0';
}

// Room for any name of the table: the longest tag or stem, a number of 64
// bits or "Too-Many-Disks", and the extension.
inline constexpr size_t name_room = 64;

} // namespace detail

// The name of item n's line of a section, into a buffer of size bytes (a
// line written every interval allocates nothing; "" when it does not fit):
// "CPU07", "DISKBUSY2" ("DISKBUSY" for block 0, "DISKBUSYToo-Many-Disks" for
// too_many_blocks), the tag alone for a fixed section.
inline void section_line_name(const section_def &def, int64_t n, char *out, size_t size)
{
    detail::item_name(def, def.tag, n, "", out, size);
}

inline std::string section_line_name(const section_def &def, int64_t n = 0)
{
    char out[detail::name_room];
    section_line_name(def, n, out, sizeof out);
    return out;
}

// The rrd database of item n of a section, into a buffer of size bytes
// ("cpu06.rrd" for CPU07, "diskbusy2.rrd", "diskbusyToo-Many-Disks.rrd",
// "dgbsize.rdd"); "" when the section has none or the name does not fit.
inline void section_rrd_file(const section_def &def, int64_t n, char *out, size_t size)
{
    if (def.rrd_stem.empty()) {
        if (size > 0)
            out[0] = '\0';
        return;
    }
    // Databases count CPUs from 0, the sections from 1.
    detail::item_name(def, def.rrd_stem, def.form == tag_form::numbered ? n - 1 : n, def.rrd_ext, out, size);
}

inline std::string section_rrd_file(const section_def &def, int64_t n = 0)
{
    char out[detail::name_room];
    section_rrd_file(def, n, out, sizeof out);
    return out;
}

// The section a database of the rrd form feeds ("cpu.rrd": CPU_ALL,
// "cpu00.rrd": CPU01, "diskbusy1.rrd": DISKBUSY block 1); def is nullptr for
// a file pelk does not write.
inline section_name parse_rrd_file(std::string_view file)
{
    for (const section_def *def : capture_sections) {
        const std::string_view stem = def->rrd_stem, ext = def->rrd_ext;
        if (stem.empty() || file.size() < stem.size() + ext.size() || file.substr(0, stem.size()) != stem ||
            file.substr(file.size() - ext.size()) != ext)
            continue;
        std::string_view rest = file.substr(stem.size(), file.size() - stem.size() - ext.size());
        switch (def->form) {
        case tag_form::fixed:
            if (rest.empty())
                return {def, 0};
            break;
        case tag_form::numbered: {
            int64_t n = detail::item_number(rest, 2);
            if (n >= 0 && n < most_items)
                return {def, n + 1};
            break;
        }
        case tag_form::blocks: {
            if (rest.empty())
                return {def, 0};
            if (rest == too_many_disks)
                return {def, too_many_blocks};
            int64_t n = detail::item_number(rest, 1);
            if (n > 0)
                return {def, n};
            break;
        }
        }
    }
    return {};
}

} // namespace pelk
