// The writes of an rrd export through the rrd library: a planned database
// created and filled, or the updates of a later run appended to one made
// before, and what such a database holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export/rrd_plan.h"

namespace pelk {

// What an existing database is: its step, its last update and its data
// sources in order.
struct database_facts {
    int64_t step = 0;
    int64_t last_update = 0;
    std::vector<std::string> ds;
};

// Reads the facts of the database at path; false, with the library's
// reason, when it is not a database the library can read.
bool read_database(const std::string &path, database_facts &facts, std::string &error);

// Creates db at path and sends it its updates, a batch at a time; updates
// counts the lines sent. False, with the library's reason, on a failure.
bool write_database(const rrd_plan &plan, const planned_database &db, const std::string &path, size_t &updates,
                    std::string &error);

// Sends db's updates to the database at path, made before and last
// updated at last_update, whose data sources ds are the columns of db's
// section at columns (a column the database has no source for is left
// out). The pause since its last update stays unknown; db's first
// snapshot is stored whole.
bool append_database(const rrd_plan &plan, const planned_database &db, const std::vector<size_t> &columns,
                     const std::vector<std::string> &ds, int64_t last_update, const std::string &path,
                     size_t &updates, std::string &error);

} // namespace pelk
