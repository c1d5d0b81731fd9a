// The names and definitions of the rrd databases pelk-export makes: the
// file of a section, the data sources of its columns and the archives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelk {

// The database a section goes to: the recorder's own rrd names where the
// section has an rrd form (CPU_ALL cpu.rrd, CPU01 cpu00.rrd, DGSIZE
// dgbsize.rrd), the section's name in lower case otherwise.
std::string rrd_file_for(std::string_view section);

// Data source names for header columns: letters, digits and "_", 1 to 19
// characters, each different ("User%" -> "User", "/" -> "root").
std::vector<std::string> ds_names(const std::vector<std::string> &columns);

// The data source definitions of a database of gauges at step seconds:
// "DS:User:GAUGE:120:U:U" (a value counts for two steps).
std::vector<std::string> rrd_data_sources(const std::vector<std::string> &ds, int64_t step);

// The archives of a database: the whole run at full resolution (rows
// steps), daily and monthly averages and maxima.
std::vector<std::string> rrd_archives(int64_t step, int64_t rows);

} // namespace pelk
