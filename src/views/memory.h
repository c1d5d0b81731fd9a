// The memory and huge-page views: levels of the current /proc/meminfo
// reading, painted as two panels or written as the MEM and HUGEPAGES lines.
#pragma once

#include <curses.h>

#include "capture/capture_file.h"
#include "sources/proc_mem.h"
#include "views/area.h"
#include "views/delta.h"

namespace pelk {

struct memory_view {
    int first_huge = 1;          // the HUGEPAGES header is still to be written
    long huge_peak = 0;          // the most huge pages in use seen on the panel
    WINDOW *padmem = nullptr;
    WINDOW *padlarge = nullptr;
};

// Columns of the memory panel's table.
enum mem_column { MEM_RAM = 0, MEM_HIGH, MEM_LOW, MEM_SWAP };

struct mem_fig {
    double total_mb[4] = {};     // RAM, high, low, swap
    double free_mb[4] = {};
    double free_pct[4] = {};
    double memshared_mb = 0;
    double cached_mb = 0;
    double active_mb = 0;
    double buffers_mb = 0;
    double swapcached_mb = 0;
    double inactive_mb = 0;
    double dirty_mb = 0;
    double writeback_mb = 0;
    double mapped_mb = 0;
    double slab_mb = 0;
    double committed_as_mb = 0;
    double pagetables_mb = 0;
};

struct huge_fig {
    long total = 0;              // pages
    long free = 0;
    long used = 0;
    long size_kb = 0;            // kilobytes per page
    double used_pct = 0;
    double free_pct = 0;
    double size_mb = 0;
};

// The free share of a pair: 0.0 when nothing is free, nothing exists or
// either size is missing (-1).
double free_percent(int64_t free, int64_t total);

mem_fig memory_figures(const mem_stat &mem);
huge_fig huge_figures(const mem_stat &mem);

void memory_write_header(capture_file &fp, const std::string &run_name);
void memory_write(capture_file &fp, const mem_fig &fig, const char *tag, int show_rrd);
void memory_paint(WINDOW *pad, const mem_fig &fig);

// Writes the HUGEPAGES lines (the header before the first one); nothing on a
// machine without huge pages.
void huge_write(capture_file &fp, memory_view &view, const huge_fig &fig, const std::string &run_name,
                const char *tag);
// Paints the huge-page panel with the peak of pages in use.
void huge_paint(WINDOW *pad, const huge_fig &fig, long huge_peak);

// The interval's steps of the memory and huge-page areas.
area_status memory_area(const interval &iv, memory_view &view, area_out out);
area_status huge_area(const interval &iv, memory_view &view, area_out out);

// The memory and huge-page areas: /proc/meminfo read once for both.
extern const area_def<memory_view> memory_record;

} // namespace pelk
