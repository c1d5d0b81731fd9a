// Capture files into rrdtool databases through the rrd library: one
// database per section, a data source per column, a step equal to the
// run's interval (the plan, rrd_plan.h; the writes, rrd_write.h). Also the
// "rrdtool create" commands that fit the update lines of a file recorded in
// rrd form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture_reader/capture_reader.h"
#include "export/rrd_plan.h"

namespace pelk {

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
