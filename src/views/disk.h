// The disk view: per-disk rates of one interval from the disk tables of two
// snapshots, paired by name, painted as the busy map, the disk I/O panel
// (statistics or graph style) and the verbose disk check, or written as the
// DISKBUSY, DISKREAD, DISKWRITE, DISKXFER and DISKBSIZE capture sections.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <curses.h>

#include "capture/capture_file.h"
#include "capture/line.h"
#include "sources/proc_disk.h"
#include "views/area.h"

namespace pelk {

// The changes of one disk's counters between two readings; 0 for a
// counter that went back.
struct disk_change {
    uint64_t time = 0;           // busy time, units of 10 ms
    uint64_t rkb = 0;            // kilobytes read
    uint64_t wkb = 0;            // kilobytes written
    uint64_t xfers = 0;          // transfers
};

// A busy share: per cent of the seconds between two readings. More busy
// time than the gap (the kernel's accounting and the clock disagree, or the
// disk_io source's estimate of 5 ms a request) is no figure: the share is
// limited to 100 and marked, and the capture file writes the out-of-range
// marker for it.
struct busy_share {
    double percent = 0;          // 0 to 100
    bool out_of_range = false;   // the computed share was outside 0 to 100
};

// The figures of one disk of the current table for one interval.
struct disk_row {
    const char *name = "";       // the current record's name (lives as long as the snapshot)
    int prev = -1;               // the same disk's position in the previous table, -1 if none
    double busy = 0;             // per cent of the interval, 0 to 100
    bool busy_out_of_range = false;  // busy was limited (see busy_share)
    double read = 0;             // KB/s
    double write = 0;            // KB/s
    int64_t xfers = 0;           // transfers in the interval
    double xfers_per_sec = 0;
    double bsize = 0;            // KB per transfer
    uint64_t inflight = 0;       // requests in progress now
    uint64_t dk_time = 0;        // the current busy-time counter (0: the source has none)
    // Filled by the view's bookkeeping, not by the figures.
    double busy_peak = 0;
    double rate_peak = 0;
    int cell = 0;                // the busy-map cell
};

struct disk_fig {
    std::vector<disk_row> rows;  // rows 0 to disks-1 follow the current table
    int disks = 0;
    double top_busy = 0;         // the busiest disk of the interval (first of equals)
    const char *top_name = "";
};

// Highest figures seen for one disk, kept by name so they follow the disk
// when others come and go.
struct disk_peak {
    std::array<char, disk_name_size> name{};
    double busy = 0;
    double rate = 0;
};

struct disk_view {
    // The capture columns: the disks of the start-up reading, in its order.
    std::vector<std::array<char, disk_name_size>> columns;
    std::vector<disk_peak> peaks;
    int mapmax = 0;              // the highest map cell used so far; never lowered
    disk_fig fig;                // reused every interval
    int fig_loop = -1;           // the interval fig was computed for
    int disk_mode = DISK_NONE;   // the reader's source, named in the panel title
    WINDOW *pad = nullptr;       // the disk I/O panel, created at its first paint
    WINDOW *mappad = nullptr;    // the busy map
};

// The rules the disk and disk-group figures share, so that a group of one
// disk reads exactly as that disk.
disk_change disk_changes(const dsk_stat &now, const dsk_stat &before);
busy_share disk_busy_share(uint64_t time, double seconds);
// Kilobytes per transfer, 0 without transfers.
double kb_per_transfer(uint64_t kb, uint64_t xfers);
// A busy share as a capture value: its number, or the out-of-range marker.
void write_busy(line_writer &w, const busy_share &b);

// Fixes the capture columns from the start-up reading.
void disk_columns(disk_view &view, const disk_table &startup);

// The interval's figures, the disks of p paired with those of q by name;
// a disk without a previous record gets 0. seconds is the time between the
// two readings.
void disk_figures(const disk_table &p, const disk_table &q, double seconds, disk_fig &fig);

// The busy-map cell of the disk at position pos: a name of the form
// hdisk<number> (below 10000) keeps its number, any other disk takes its
// position.
int disk_map_cell(const char *name, int pos);

// The bookkeeping after the figures: peaks by name (raised only when raise
// is set, i.e. the interactive pass over successive readings), each row's
// peaks and map cell, and mapmax.
void disk_bookkeeping(disk_view &view, disk_fig &fig, bool raise);

// Key 0: every disk's peaks back to zero.
void disk_peak_reset(disk_view &view);

// The busy-map character of a busy figure.
char disk_map_char(double busy);

// Screen rows a panel claims.
int disk_map_rows(int mapmax);
int disk_panel_rows(const disk_fig &fig, int show_idle);

// Paints (change no state).
void disk_map_paint(WINDOW *pad, const disk_fig &fig);
void disk_paint(WINDOW *pad, const disk_fig &fig, int disk_mode, disk_show show_disk, int show_idle, int colour);
void disk_verbose_paint(WINDOW *padverb, const disk_fig &fig, int colour);

// Capture: the five sections' header lines for the start-up disks, and one
// interval's data lines (whole lines). Both write
// exactly the start-up columns; a disk that has gone writes 0.0 (rrd U).
// Nothing at all without disks.
void disk_write_header(capture_file &fp, const disk_view &view, const std::string &run_name, int disks_per_line);
void disk_write(capture_file &fp, const disk_view &view, const disk_fig &fig, const char *tag, int show_rrd,
                int disks_per_line);

// Rows of the pads, sized from the data.
int disk_pad_rows(const disk_fig &fig);
int disk_map_pad_rows(int mapmax);

// The steps: the busy map (screen only), and the disk I/O pass: the panel
// and the verbose disk check, or the capture lines.
area_status disk_map_area(const interval &iv, disk_view &view, area_out out);
area_status disk_area(const interval &iv, disk_view &view, area_out out);

// The disk areas: the busy map and the disk statistics or graphs (which
// also feed the verbose check).
extern const area_def<disk_view> disk_record;

} // namespace pelk
