// Capture files into rrdtool databases through the rrd library: one
// database per section, a data source per column, a step equal to the
// run's interval (the plan, rrd_plan.h; the writes, rrd_write.h; the
// graphs, rrd_graph.h). A later run's file appends to the databases an
// earlier one made. Also the "rrdtool create" commands that fit the update
// lines of a file recorded in rrd form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture_reader/capture_reader.h"
#include "export/rrd_plan.h"

namespace pelk {

// One capture file of an export and the epoch seconds of its snapshots.
struct rrd_input {
    std::string path;
    const capture_data *data = nullptr;
    std::vector<int64_t> times;
};

struct rrd_result {
    size_t databases = 0;   // made or appended to
    size_t appended = 0;    // of those, made before
    size_t updates = 0;
    size_t graphs = 0;
    std::vector<std::string> notes;   // "FILE: what was left out, and why"
};

// Fills one database per section in dir from the inputs, in the order of
// their times, and with graphs draws one PNG per database over the span of
// the inputs. A database that exists (made by an earlier export) takes the
// updates as long as they are all later than its last one and its step is
// the run's interval; otherwise nothing is written. The work is done on
// copies in a directory of its own inside dir and moved in place at the
// end, so a failure leaves dir as it was. Of a run whose clock jumps, only
// the longest stretch between jumps is stored.
bool export_rrd(const std::vector<rrd_input> &inputs, const std::string &dir, bool graphs, rrd_result &result,
                std::string &error);

// The "rrdtool create" commands, one line each, for every rrd file that the
// update lines of d name, so that those lines run as they are; a database
// that exists already is kept (the line makes it only where there is
// none), so that a later run's lines append to it, and an unknown update
// a step before the first ends the pause since its last one there, so that
// the first of them is stored whole. Refused when an update
// line is not as the recorder writes it (d.rrd_damaged): the lines are
// meant for a shell. A database starts at the longest stretch of its
// updates without a jump of the clock.
bool rrd_create_commands(const capture_data &d, std::string &out, std::vector<std::string> &notes,
                         std::string &error);

} // namespace pelk
