// The writes of an rrd export through the rrd library: a planned database
// created and filled, and its graph drawn.
#pragma once

#include <cstddef>
#include <string>

#include "export/rrd_plan.h"

namespace pelk {

// Creates db at path and sends it its updates, a batch at a time; updates
// counts the lines sent. False, with the library's reason, on a failure.
bool write_database(const rrd_plan &plan, const planned_database &db, const std::string &path, size_t &updates,
                    std::string &error);

// Draws the graph of the database at rrd into png: a line per data source
// over the steps of its updates.
bool draw_graph(const rrd_plan &plan, const planned_database &db, const std::string &rrd, const std::string &png,
                std::string &error);

} // namespace pelk
