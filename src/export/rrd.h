// Capture files into rrdtool databases through the rrd library: one
// database per section, a data source per column, a step equal to the
// run's interval. Also the "rrdtool create" commands that fit the update
// lines of a file recorded in rrd form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capture_reader/capture_reader.h"

namespace pelk {

// The database a section goes to: the recorder's own rrd names where the
// section has an rrd form (CPU_ALL cpu.rrd, CPU01 cpu00.rrd, DGSIZE
// dgbsize.rrd), the section's name in lower case otherwise.
std::string rrd_file_for(std::string_view section);

// Data source names for header columns: letters, digits and "_", 1 to 19
// characters, each different ("User%" -> "User", "/" -> "root").
std::vector<std::string> ds_names(const std::vector<std::string> &columns);

// The archives of a database: the whole run at full resolution (rows
// steps), daily and monthly averages and maxima.
std::vector<std::string> rrd_archives(int64_t step, int64_t rows);

// Two successive snapshots further apart than either bound are a jump of
// the clock (a machine that booted without its clock set, a clock set by
// years), not a pause of the run: a database would hold a row for every
// step between them.
inline constexpr int64_t max_gap_seconds = 31 * 86400;
inline constexpr int64_t max_gap_steps = 100000;
bool clock_jump(int64_t before, int64_t after, int64_t step);

struct rrd_result {
    size_t databases = 0;
    size_t updates = 0;
    size_t graphs = 0;
    std::vector<std::string> notes;   // snapshots left out, and why
};

// Creates and fills one database per section in dir, and with graphs one
// PNG per section beside it. Everything is built in a directory of its own
// inside dir and moved in place at the end, so a failure leaves dir as it
// was; a database that already exists there is refused. Of a run whose
// clock jumps, only the longest stretch between jumps is stored.
bool export_rrd(const capture_data &d, const std::vector<int64_t> &times, const std::string &dir, bool graphs,
                rrd_result &result, std::string &error);

// The "rrdtool create" commands, one line each, for every rrd file that the
// update lines of d name, so that those lines run as they are. Refused when
// an update line is not as the recorder writes it (d.rrd_damaged): the
// lines are meant for a shell. A database starts at the longest stretch of
// its updates without a jump of the clock.
bool rrd_create_commands(const capture_data &d, std::string &out, std::vector<std::string> &notes,
                         std::string &error);

} // namespace pelk
