// What an export into rrdtool databases writes, worked out from the capture
// file alone, without the rrd library: the step, the snapshots that go in
// and the step each one updates, and per section its database, data
// sources, archives and rows. The same for the "rrdtool create" commands
// that fit the update lines of a file recorded in rrd form. rrd.h carries
// a plan out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture_reader/capture_reader.h"
#include "export/rrd_names.h"

namespace pelk {

struct section_def;

// Most rows at full resolution: a file whose times span years at a short
// step keeps its last ones.
inline constexpr int64_t max_rows = 5'000'000;

// Two successive snapshots further apart than either bound are a jump of
// the clock (a machine that booted without its clock set, a clock set by
// years), not a pause of the run: a database would hold a row for every
// step between them.
inline constexpr int64_t max_gap_seconds = 31 * 86400;
inline constexpr int64_t max_gap_steps = 100000;
bool clock_jump(int64_t before, int64_t after, int64_t step);

// One database of an export: a section's values.
struct planned_database {
    std::string file;                          // "cpu.rrd", in the export's directory
    const capture_section *section = nullptr;
    const section_def *def = nullptr;          // the section's entry in the table, nullptr for one pelk does not write
    std::vector<std::string> ds;               // a data source name per column
    int64_t first = -1, last = -1;             // the steps of its first and last update
    int64_t rows = 0;                          // at full resolution, at most max_rows
    std::string rows_note;                     // said when its rows were cut to max_rows
    std::string graph;                         // "cpu.png" when graphs are drawn, else empty
    std::string title;                         // of its graph
};

// An export of a capture file into databases.
struct rrd_plan {
    int64_t step = 0;
    // Per snapshot, the step (a whole multiple of step since the epoch)
    // that its values update; -1 for a snapshot left out.
    std::vector<int64_t> slot;
    std::vector<planned_database> databases;   // in section order, each file once
    std::vector<std::string> notes;            // snapshots left out, and why
};

// Plans the export of d, whose snapshots were taken at times (epoch
// seconds, -1 unknown). The step is the run's interval, or else the
// shortest gap between snapshots. Each snapshot goes to the step that holds
// its time, so that its values are stored as they are instead of mixed
// with a neighbour's; one that falls in the step of the one before, or has
// no time, is left out. Of a run whose clock jumps, only the longest
// stretch between jumps is kept. False, with error, when no step can be
// told or no section has values at a kept time; plan.notes are valid then.
bool plan_rrd_export(const capture_data &d, const std::vector<int64_t> &times, bool graphs, rrd_plan &plan,
                     std::string &error);

// The update of database db for snapshot i: "1709633700:1.5:U:3".
std::string rrd_update_line(const rrd_plan &plan, const planned_database &db, size_t i);

// The time a database is created at: a step before its first update, so
// that the first update's step is a whole one; a second at least, as the
// library takes 0 for "now".
int64_t rrd_start(const rrd_plan &plan, const planned_database &db);

// One "rrdtool create" command for the update lines of a file.
struct planned_create {
    std::string file;                 // as the update lines name it
    int64_t start = 0;                // a step before its first kept update
    int64_t step = 0;                 // the gap between updates seen most often
    std::vector<std::string> ds;      // from the section's header, else v1, v2, ...
    int64_t rows = 0;
};

// The databases that the update lines of d need, in the order the lines
// first name them, with notes on what rrdtool will refuse. False, with
// error, when an update line is not as the recorder writes it
// (d.rrd_damaged: the lines are meant for a shell) or there are none.
bool plan_rrd_create(const capture_data &d, std::vector<planned_create> &out, std::vector<std::string> &notes,
                     std::string &error);

} // namespace pelk
