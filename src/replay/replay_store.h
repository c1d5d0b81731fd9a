// What a replay keeps of a capture file: the snapshots, every section's
// values in one flat table per section (four bytes a value where that
// holds the figure as written, eight where it does not), the top-process
// and command-line rows, the machine's description and the groups. The
// file's text is not kept: once the store is built, the monitor's figures
// of any snapshot are rebuilt from it alone (replay_figures.h).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace pelk {

// One block of a section as written ("DISKBUSY1"): where its columns sit.
struct replay_block {
    std::string name;
    size_t offset = 0;
    size_t width = 0;
};

// A value kept in four bytes, back at the tenths it was written with.
inline double replay_tenths(float v)
{
    double x = static_cast<double>(v) * 10;
    if (x == 0 || !(std::fabs(x) < 1e15))
        return static_cast<double>(v);   // -0.0 (a size not read) keeps its sign; NaN; beyond tenths
    return static_cast<double>(static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5)) / 10;
}

struct replay_section {
    std::string name;                    // "CPU_ALL", "DISKBUSY" (its blocks joined)
    std::string title;                   // the header's second field
    std::vector<std::string> columns;
    std::vector<replay_block> blocks;    // in block order (disk sections)
    std::vector<float> narrow;           // snapshots x columns, row by row
    std::vector<double> wide;            // the same, when a value needs more than a float
    bool wide_values = false;            // the values are in wide
    int header_line = 0;                 // the file's line of its header, 0 without one
    std::vector<uint8_t> present;        // per snapshot: the section has a line in it

    bool has(size_t snap) const { return snap < present.size() && present[snap]; }
    // The value of column col in snapshot snap; NaN where the line gave none.
    double at(size_t snap, size_t col) const
    {
        size_t i = snap * columns.size() + col;
        if (col >= columns.size())
            return std::numeric_limits<double>::quiet_NaN();
        if (wide_values)
            return i < wide.size() ? wide[i] : std::numeric_limits<double>::quiet_NaN();
        return i < narrow.size() ? replay_tenths(narrow[i]) : std::numeric_limits<double>::quiet_NaN();
    }
};

struct replay_snapshot {
    int64_t tag = 0;                     // 1 for T0001; the seconds in rrd form
    std::string tag_text;                // "T0001", or the seconds as written
    std::string clock;                   // "10:15:08", local time
    std::string date;                    // "05-MAR-2024"
    int64_t local = -1;                  // the local date and time as seconds counted as UTC; -1 unknown
};

// One TOP line.
struct replay_top {
    int32_t pid = 0;
    float cpu = 0, usr = 0, sys = 0;
    uint64_t size = 0, res_set = 0, res_text = 0, res_data = 0, shd_lib = 0;
    int32_t major_fault = 0, minor_fault = 0;
    uint32_t command = 0;                // into replay_store::texts
};

// One UARG line: a process's command line from a snapshot on.
struct replay_uarg {
    int64_t pid = 0;
    size_t snapshot = 0;                 // the first snapshot it holds for
    uint32_t args = 0;                   // into replay_store::texts
};

struct replay_group {
    std::string name;
    std::vector<std::string> disks;
};

struct replay_store {
    bool rrd = false;                    // the rrd form: tags are seconds
    std::string host;                    // from the header block, else from the section titles
    // The machine, from the header block and the configuration copy ("" unknown).
    std::string os_release, os_version, os_machine, nodename;
    int cpus = 0;                        // the header block's count (0 unknown)
    long huge_page_kb = 0;               // the huge page size of the configuration copy (0 unknown)
    std::vector<std::string> version_lines;    // /proc/version
    std::vector<std::string> cpuinfo_lines;    // /proc/cpuinfo
    std::vector<std::string> release_lines;    // the release files
    std::vector<std::string> lsb_lines;        // lsb_release

    std::vector<replay_snapshot> snapshots;    // in tag order
    std::vector<replay_section> sections;
    std::vector<replay_top> top;               // in snapshot order
    std::vector<size_t> top_from;              // per snapshot, and one past the last: where its TOP rows begin
    std::vector<replay_uarg> uargs;            // by pid, then snapshot
    std::vector<std::string> texts;            // commands and command lines, each once
    std::vector<replay_group> groups;
    std::vector<int> damaged;                  // the file's lines the reader could not read, ascending

    const replay_section *find(std::string_view name) const;
    // The TOP rows of snapshot snap.
    size_t top_begin(size_t snap) const { return snap < top_from.size() ? top_from[snap] : top.size(); }
    size_t top_end(size_t snap) const { return snap + 1 < top_from.size() ? top_from[snap + 1] : top.size(); }
    // The command line of pid as it stood at snapshot snap, or nullptr.
    const std::string *args_of(int64_t pid, size_t snap) const;
    // The bytes of values, rows and texts held (for the benchmark).
    size_t bytes() const;
};

} // namespace pelk
