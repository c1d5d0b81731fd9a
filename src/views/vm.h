// The virtual-memory view: paging levels and the events of the last
// interval from /proc/vmstat, painted as a panel or written as VM lines.
#pragma once

#include <curses.h>

#include "capture/capture_file.h"
#include "sources/proc_mem.h"
#include "views/area.h"

namespace pelk {

struct vm_view {
    vm_reader reader;            // /proc/vmstat, which only this area reads
    int first_time = 1;          // panel: the wait message; capture: the header is due
    bool stopped = false;        // a capture on a kernel without paging counters records none
    WINDOW *padpage = nullptr;
};

// The levels of now and, in the event fields, the events of one interval:
// now minus before, scaled by interval / gap when the two readings lie gap
// seconds apart (more than one interval when the panel was off in between).
vm_stat vm_figures(const vm_stat &now, const vm_stat &before, double interval = 0, double gap = 0);

void vm_write_header(capture_file &fp);
void vm_write(capture_file &fp, const vm_stat &fig, const char *tag, int show_rrd);

// Paints the panel: the two-line notice when /proc/vmstat cannot be read,
// the wait message on the first interval, then the figures.
void vm_paint(WINDOW *pad, const vm_view &view, const vm_stat &fig, bool readable);

// The interval's step; readable tells whether /proc/vmstat was read. In
// capture mode an unreadable file is reported to the run loop, which stops
// visiting the area.
area_status vm_area(const interval &iv, vm_view &view, area_out out, bool readable);

// The virtual-memory area.
extern const area_def<vm_view> vm_record;

} // namespace pelk
