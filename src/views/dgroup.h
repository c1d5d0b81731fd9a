// Disk groups: named sets of disks from a file given with -g, each shown as
// one row of the Disk-Group-I/O panel or one value of the DGBUSY, DGREAD,
// DGWRITE, DGSIZE and DGXFER capture lines, with the BBBG listing at start.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <curses.h>

#include "capture/capture_file.h"
#include "sources/proc_disk.h"
#include "views/area.h"

namespace pelk {

// One group: its name and the names of its disks that the start-up table
// held, in the file's order (a disk named twice counts twice).
struct disk_group {
    std::string name;
    std::vector<std::string> disks;
    std::vector<int> at;         // each disk's last position in the current table (a hint)
};

// The figures of one group for one interval: its disks' own figures
// summed, so that a group of one disk reads as that disk.
struct dgroup_row {
    int disks = 0;
    double busy_sum = 0;         // the sum of its disks' busy per cent (each 0 to 100)
    double busy = 0;             // their mean
    bool busy_out_of_range = false;  // a disk's busy share was out of range
    double read = 0;             // KB/s: the sum of its disks' KB read per second
    double write = 0;            // KB/s written
    double xfers = 0;            // transfers per second
    double size_kb = 0;          // the group's KB per transfer (0 without transfers)
};

struct dgroup_fig {
    std::vector<dgroup_row> rows;
};

struct dgroup_set {
    bool loaded = false;         // the group file was read
    std::vector<disk_group> groups;
    int dgroup_total_disks = 0;  // the sum of every group's disks
    dgroup_fig fig;              // reused every interval
    WINDOW *pad = nullptr;
};

// Exit status of a group file that cannot be opened.
inline constexpr int exit_dgroup = 9;

// Reads the group file against the start-up disk table. Unknown disks,
// odd lines and over-long words are reported on err and left out. Returns
// 0, or exit_dgroup when the file cannot be opened (after both messages).
int load_dgroup(const std::string &filename, const disk_table &dk, dgroup_set &g, FILE *err);

// The same over text already read (for tests).
void load_dgroup_text(const std::string &text, const disk_table &dk, dgroup_set &g, FILE *err);

// The figures over the current and previous tables, disks found by name.
void dgroup_figures(dgroup_set &g, const disk_table &p, const disk_table &q, double seconds, dgroup_fig &fig);

int dgroup_panel_rows(const dgroup_set &g);
void dgroup_paint(WINDOW *pad, const dgroup_set &g, const dgroup_fig &fig, int show_idle);

// Capture: the BBBG listing and the five header lines (hostname), and one
// interval's data lines.
void list_dgroup(capture_file &fp, const dgroup_set &g, const std::string &hostname);
void dgroup_write(capture_file &fp, const dgroup_set &g, const dgroup_fig &fig, const char *tag, int show_rrd);

// The step: the panel (a message without groups), or the capture lines
// when a group file was loaded.
area_status dgroup_area(const interval &iv, dgroup_set &g, area_out out);

// The disk-group area.
extern const area_def<dgroup_set> dgroup_record;

} // namespace pelk
