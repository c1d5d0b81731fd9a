// The figures of a capture file as named series: a metric name in the
// Prometheus style, labels, and one value per snapshot. The OpenMetrics
// writer prints them; the value rule is shared with the rrd databases.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture_reader/capture_reader.h"

namespace pelk {

struct section_def;

struct export_series {
    std::string family;        // "pelk_disk_busy_percent"
    std::string help;          // one line on what it is and its unit
    std::vector<std::pair<std::string, std::string>> labels;   // after host and run: {"disk", "sda"}
    std::vector<double> values;   // one per snapshot; capture_missing where none
    // Empty, or the series is sparse: values[k] belongs to snapshot at[k]
    // (ascending). The top processes are: a long run lists thousands of
    // processes, each in a few of its snapshots.
    std::vector<size_t> at;
};

// The snapshot of a series' k-th value.
inline size_t snapshot_of(const export_series &s, size_t k)
{
    return s.at.empty() ? k : s.at[k];
}

// The value of a series at a snapshot; capture_missing where it has none.
double value_at(const export_series &s, size_t snapshot);

// A value as exported. The recorder writes -1 (and -0.0 for a megabyte
// figure of -1 KB) for a figure it could not read, and 101.00 for a disk
// busy figure out of 0..100; none of the recorded figures can be negative.
// Those marks, and values that are not finite, become missing values
// instead of points on a graph. def is the section's entry in the table of
// sections (nullptr for one pelk does not write); section its line name.
double export_value(const section_def *def, double v);
double export_value(std::string_view section, double v);

// Every figure of the file: the sections, with busy derived for the CPUs
// (user + sys), and the top processes.
std::vector<export_series> capture_series(const capture_data &d);

// "eth0-read-KB/s" -> "eth0_read_kb_s": lower case, runs of other
// characters made one "_", none at either end.
std::string name_part(std::string_view text);

} // namespace pelk
