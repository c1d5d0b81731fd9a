// The CPU view: per-CPU and machine utilisation from two snapshots, painted
// as bars with peak markers or written as the CPU sections of the capture
// file; and the long-term graph of the machine's use.
#pragma once

#include <cstdint>
#include <vector>

#include <curses.h>

#include "capture/capture_file.h"
#include "sources/store.h"
#include "views/area.h"

namespace pelk {

// Shares of one interval, in per cent; they add up to 100 (or are all 0
// when no tick passed).
struct cpu_pct {
    double user = 0;   // includes nice
    double sys = 0;
    double wait = 0;
    double idle = 0;
    bool blank = false;      // nothing to measure: no tick passed, or a reading lacked the CPU
    bool went_back = false;  // a tick counter is below its previous reading
};

// Tick deltas of one interval; user is pure user time (nice apart).
struct cpu_ticks {
    int64_t user = 0;
    int64_t sys = 0;
    int64_t wait = 0;
    int64_t idle = 0;
    int64_t nice = 0;
    int64_t irq = 0;
    int64_t softirq = 0;
    int64_t steal = 0;
};

// The figures of one interval: the machine and each CPU.
struct cpu_fig {
    cpu_pct total;
    cpu_ticks total_ticks;
    std::vector<cpu_pct> cpu;        // entry i is CPU i + 1
    std::vector<cpu_ticks> ticks;
};

// One slot of the long-term ring.
struct cpu_snap_slot {
    double user = 0;
    double kernel = 0;
    double iowait = 0;
    double idle = 0;
};

inline constexpr int cpu_snap_slots = 72;

struct cpu_view {
    int first_time = 1;              // the first CPU panel shows a wait message
    cpu_fig fig;                     // reused every interval
    std::vector<double> cpu_peak;    // 0 for the machine, 1..max_cpus for each CPU
    WINDOW *padsmp = nullptr;        // the CPU panel
    WINDOW *padlong = nullptr;       // the long-term graph
    cpu_snap_slot cpu_snap[cpu_snap_slots];
    int next_cpu_snap = 0;           // slot written next
    int cpu_snap_all = 0;            // the ring has wrapped
    int dotline = 0;                 // 0, or 6..9: a level line for one interval
    int ticks_headers = 0;           // CPUTICKS header lines written: 0 none, else 1 + CPUs done
    bool startup_peaks_gone = false; // the peaks of the first two intervals, which span start-up, are dropped
};

// Sizes the peaks for cpus CPUs, all zero.
void cpu_view_size(cpu_view &view, int cpus);

// Zeroes the CPU peaks in use (entries 0 to max_cpus).
void cpu_peak_reset(cpu_view &view, int max_cpus);

// Rows of the CPU panel's pad: the panel plus the two rows under it.
int smp_pad_rows(int cpus);

// Shares of the interval between two readings of one CPU record.
cpu_pct cpu_percent(const cpu_stat &now, const cpu_stat &before);
cpu_ticks cpu_tick_deltas(const cpu_stat &now, const cpu_stat &before);

// The figures of the interval between q and p, into fig (no allocation once
// fig is sized).
void cpu_figures(const data &p, const data &q, cpu_fig &fig);

// Raises the peak of cpu_no (0 machine, n CPU n) to this interval's busy share.
void cpu_peak_raise(std::vector<double> &cpu_peak, int cpu_no, const cpu_pct &pct);

// Capture: the header lines written at set-up.
void cpu_write_headers(capture_file &fp, const std::string &run_name, int cpus);

// Capture: this interval's lines (CPUnn and CPU_ALL, or the CPUTICKS lines
// in raw mode, plus the rrd lines in rrd form).
void cpu_write(capture_file &fp, cpu_view &view, const cpu_fig &fig, const char *tag, int show_rrd, int show_raw);

// Screen: the CPU panel into padsmp.
void cpu_paint(WINDOW *pad, const cpu_view &view, const cpu_fig &fig, const std::vector<double> &cpu_peak,
               int show_raw, int colour);

// Long-term ring.
void plot_save(cpu_view &view, double user, double kernel, double iowait, double idle);
int snap_average(const cpu_view &view);
void snap_clear(cpu_view &view);
void plot_snap(WINDOW *pad, const cpu_view &view, int colour);

// The interval's steps of the long-term graph and of the CPU area.
area_status longterm_area(const interval &iv, cpu_view &view, area_out out);
area_status cpu_area(const interval &iv, cpu_view &view, area_out out);

// The CPU areas: the long-term graph, the CPU panel or lines, and the
// verbose panel's CPU check.
extern const area_def<cpu_view> cpu_record;

} // namespace pelk
