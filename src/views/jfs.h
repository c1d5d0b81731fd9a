// The filesystem view: size, free space and share used of every entry of the
// filesystem table in the "Filesystems" panel, or why they cannot be shown;
// in capture mode the share used of each recorded filesystem as the JFSFILE
// section, its columns fixed by the table at start-up.
#pragma once

#include <string>
#include <vector>

#include <curses.h>

#include "capture/capture_file.h"
#include "capture/names.h"
#include "sources/jfs.h"
#include "views/area.h"

namespace pelk {

// Why a row of the panel shows figures or a text instead.
enum class jfs_row_kind {
    not_mounted,                 // "not mounted"
    not_real,                    // under /proc, /sys or /dev: "not a real filesystem"
    not_responding,              // no answer this interval: "not responding"
    statfs_failed,               // "statfs failed"
    zero_blocks,                 // "fstatfs returned zero blocks!!"
    figures,
};

struct jfs_row {
    jfs_row_kind kind = jfs_row_kind::not_mounted;   // the panel's case
    bool measured = false;       // the query answered with blocks: the figures hold (the capture's rule)
    double size_mb = 0;
    double free_mb = 0;
    double pct_used = 0;
};

// One row per table entry, in table order.
struct jfs_fig {
    std::vector<jfs_row> rows;
};

struct jfs_view {
    jfs_reader reader;           // the filesystem table and its space queries, which only this area asks
    std::vector<int> columns;    // the table entries of the JFSFILE header, fixed at start-up
    jfs_fig fig;                 // this interval's rows, reused
    WINDOW *pad = nullptr;       // created at the first paint, grown with the table
};

// The panel's name rule: the pseudo filesystems under /proc, /sys and /dev.
bool jfs_not_real(const std::string &name);

// The capture rule: an entry that is mounted and whose name does not begin
// with "/proc", "/sys" or "/dev/pts" (so /dev/shm is recorded).
bool jfs_recorded(const jfs &entry, const jfs_space &space);

// Whether the panel or the capture file shows the entry's space: the rows
// of pseudo filesystems that are not recorded only say what they are, so
// their space is never asked.
bool jfs_space_shown(const jfs &entry);

// Sets the reader's wanted entries by jfs_space_shown, once its table is read.
void jfs_choose_queries(jfs_reader &rd);

// Size and free space in MB, from one answer, and the share used as df
// gives it: used blocks out of those used and those an unprivileged user may
// still take, so blocks kept for the superuser count as neither.
jfs_row jfs_row_of(const jfs &entry, const jfs_space &space);

// The rows of the table for one reading (space has one entry per table entry).
void jfs_figures(const std::vector<jfs> &table, const std::vector<jfs_space> &space, jfs_fig &fig);

// Screen: the panel, heading and one row per entry.
void jfs_paint(WINDOW *pad, const std::vector<jfs> &table, const jfs_fig &fig);

// Capture: fixes the columns from the start-up reading and writes the header
// line "JFSFILE,JFS Filespace %Used <host>,<mount point>...".
void jfs_write_header(capture_file &fp, jfs_view &view, const std::vector<jfs> &table,
                      const std::vector<jfs_space> &space, const std::string &hostname);

// Capture: one data line with a value per header column (0.0, or U in rrd
// form, for a filesystem that did not answer or has no blocks).
void jfs_write(capture_file &fp, const jfs_view &view, const jfs_fig &fig, const char *tag, int show_rrd);

// The step of the area: figures of this interval's reading, then the panel
// or the capture line.
// The answers are this interval's reading, iv.p.jfs; table is the reader's.
area_status jfs_area(const interval &iv, jfs_view &view, const std::vector<jfs> &table, area_out out);

// The filesystem area.
extern const area_def<jfs_view> jfs_record;

} // namespace pelk
