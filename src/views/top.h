// The top-process view: processes paired between two snapshots by id and
// start time, their CPU share, sizes and fault rates, busiest first; painted
// as the "Top Processes" panel in four modes or written as TOP lines, with
// full command lines on screen (key u) and as UARG lines (option -T).
#pragma once

#include <cstdint>
#include <vector>

#include <curses.h>

#include "capture/capture_file.h"
#include "core/settings.h"
#include "sources/proc_procs.h"
#include "views/area.h"

namespace pelk {

// One process present in both snapshots: the sort record.
struct topper {
    int index = 0;               // position in the current table
    int other = 0;               // position in the previous table
    double size = 0;             // resident pages (from stat), the sort key of mode 4
    double io = 0;               // read + written KB per second (mode 5), else 0
    bool io_known = false;       // both readings hold the I/O counts
    int64_t time = 0;            // CPU ticks used in the interval
    double seconds = 0;          // between the process's two readings
};

// One listed process with every figure the panel and the TOP line show.
struct top_row {
    int index = 0;               // position in the current table
    int64_t time = 0;            // ticks in the interval
    double cpu = 0;              // percent of one CPU
    double usr = 0;
    double sys = 0;
    double io = 0;               // KB per second
    bool io_known = false;
    int minflt = 0;              // per second
    int majflt = 0;
    // statm in KB, read for the listed rows only (modes 3 to 5).
    uint64_t size_kb = 0;
    uint64_t res_kb = 0;
    uint64_t text_kb = 0;
    uint64_t data_kb = 0;
    uint64_t lib_kb = 0;
    uint64_t shared_kb = 0;
};

// A process that has had its UARG line: id and start time.
struct uarg_key {
    int32_t pid = 0;
    uint64_t start = 0;
    friend bool operator<(const uarg_key &a, const uarg_key &b)
    {
        return a.pid != b.pid ? a.pid < b.pid : a.start < b.start;
    }
    friend bool operator==(const uarg_key &, const uarg_key &) = default;
};

// Room for one command line on the panel (the pad is 300 columns wide).
inline constexpr size_t top_args_room = 300;
inline constexpr int top_pad_cols = 300;

struct top_view {
    procs_reader reader;             // the process table, which only this area reads
    int first_time = 1;              // the first drawing only says "please wait"
    int arg_first_time = 1;          // the UARG header is still to be written
    std::vector<topper> top;         // reused each interval
    std::vector<top_row> rows;       // the listed processes, in order
    std::vector<char> args;          // top_args_room bytes per row: command lines for the panel
    std::vector<uarg_key> uarg_done; // ascending; processes still alive with a UARG line
    std::vector<uarg_key> uarg_next;
    std::vector<uarg_key> uarg_new;
    WINDOW *pad = nullptr;
};

// What decides the listing, taken from the settings (and the screen).
struct top_choice {
    top_mode mode = top_mode::perf;  // show_topmode
    int show_idle = 1;               // show_idle: no threshold ends the list
    int show_args = 0;
    int interactive = 0;
    double threshold = 0.1;          // ignore_procdisk_threshold, percent
    double io_threshold = 0.1;       // ignore_io_threshold, KB/s
    const settings *set = nullptr;   // for the command filter
    int room = 0;                    // interactive: LINES + 2 - x, the rows the screen has left
};

top_choice top_choice_from(const settings &set);
// The same, with the room the screen has left for the panel (interactive).
top_choice top_choice_for(const settings &set, area_out out);

// 1 when cmd begins with one of the filter names (an unset or empty name
// never matches).
int cmdcheck(const settings &set, const char *cmd);

// Pairs the filled records of p and q by (pid, start time) in one merge of
// the two tables (both in pid order) into out, sorted: by resident size in
// mode 4, else by CPU ticks, largest first, ties by pid. Each pair's rates
// divide by the seconds between that process's two readings. Returns the
// count.
int top_figures(const procs_table &p, const procs_table &q, top_mode mode, std::vector<topper> &out);

// Chooses the listed processes in order (minimum mode, command filter,
// threshold, screen room) and fills their rate figures into rows, at p's
// clock rate. Returns the entries examined before the list stopped.
int top_select(const std::vector<topper> &top, int m, const procs_table &p, const procs_table &q,
               const top_choice &c, std::vector<top_row> &rows);

// What the reader is to read before the view's step: for each process the
// step will list, in its order, its statm (modes 3 to 5) and its command
// line (shown on the screen, or a UARG line not yet written), at most
// cmd_room bytes of it. The same choice as the step's, from the same
// snapshots.
void top_wanted(const interval &iv, top_view &view, area_out out, std::vector<proc_detail> &want, size_t &cmd_room);

// The statm sizes of each listed row from p's details; rows whose process
// ended before its statm was read are dropped.
void top_sizes(const procs_table &p, std::vector<top_row> &rows);

void top_write_header(capture_file &fp);
// The TOP lines of the listed rows; with show_args also one UARG line per
// process (id and start time) over the run.
void top_write(capture_file &fp, top_view &view, const procs_table &p, const char *tag, int show_args);

// Paints the panel from view.rows (view.args holds each row's command line
// when c.show_args; view.first_time paints the waiting message). procs:
// the processes read. Returns the rows to place.
int top_paint(WINDOW *pad, const top_view &view, const procs_table &p, int procs, const top_choice &c, int cols);

area_status top_area(const interval &iv, top_view &view, area_out out);

// Room for one command line of a UARG line (the kernel's page of it).
inline constexpr size_t uarg_cmd_room = 4096;

// The process has had its UARG line (or has no id to write one for).
bool uarg_written(const top_view &view, const procsinfo &r);
// The details entry of the listed process at index, searched from cursor
// (the details are in the rows' order), or nullptr when the reader has none.
const proc_detail *detail_of(const procs_table &p, size_t &cursor, int index);
// The command line read for d, or nullptr.
const char *cmdline_of(const procs_table &p, const proc_detail *d);

// The top-process area.
extern const area_def<top_view> top_record;

} // namespace pelk
