// The figures of a capture file as named series: a metric name in the
// Prometheus style (base units, the unit at the end of the name), labels,
// and one value per snapshot. The OpenMetrics writer prints them; the value
// rules (the recorder's marks, what the run's first snapshot cannot hold)
// are shared with the rrd databases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture_reader/capture_reader.h"

namespace pelk {

struct section_def;

struct export_series {
    std::string family;        // "pelk_disk_busy_ratio"
    std::string help;          // one line on what it is and its unit
    std::vector<std::pair<std::string, std::string>> labels;   // after host and run: {"device", "sda"}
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

// The snapshot that opens the run (T0001; in rrd form the first of the
// file), as an index into d.snapshots; d.snapshots.size() when the file
// does not hold it.
size_t run_first_snapshot(const capture_data &d);

// Whether a column holds a figure in the run's first snapshot. The rates
// the recorder measures against a previous reading it takes only in the
// first interval (context switches, forks, NFS operations) are 0 there,
// and the counts per interval (paging events, CPU ticks) cover the pause
// before the first snapshot, whose length no file records.
bool measured_at_start(const section_def *def, std::string_view column);

struct series_options {
    bool processes = false;   // the top processes' series too
};

struct capture_figures {
    std::vector<export_series> series;
    std::vector<std::string> notes;   // columns exported under another series than their own, and why
};

// Every figure of the file, whose snapshots were taken at times (epoch
// seconds, -1 unknown): the sections, with busy derived for the CPUs
// (user + sys), counts per interval as rates per second, and with
// opt.processes the top processes.
capture_figures capture_series(const capture_data &d, const std::vector<int64_t> &times,
                               const series_options &opt = {});

// "eth0-read-KB/s" -> "eth0_read_kb_s": lower case, runs of other
// characters made one "_", none at either end.
std::string name_part(std::string_view text);

} // namespace pelk
