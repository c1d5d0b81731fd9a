// What the report page shows, computed from a capture file: one chart per
// recorded area, the busiest devices chosen first, and the summary tables.
// The page writer (page.h) only formats this record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture_reader/capture_reader.h"

namespace pelk::report {

enum class chart_kind {
    lines,     // one line per series
    stack,     // series stacked on each other (shares that add up)
    heat,      // one row per series, colour for the value
};

// One series, one value per snapshot (NaN where absent).
struct chart_series {
    std::string name;
    std::vector<double> values;
};

struct chart {
    std::string id;            // stable, for the page's anchors and the tests: "cpu_all", "disk_busy_heat"
    std::string title;
    std::string unit;          // the y axis: "%", "KB/s", "MB", "per second"
    chart_kind kind = chart_kind::lines;
    double ymax = 0;           // a fixed top of the scale (100 for shares), 0 for automatic
    std::vector<chart_series> series;
    std::string note;          // what was left out or how a figure is made
};

// A summary table: column names and rows of text cells.
struct table {
    std::string id;
    std::string title;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::string note;
};

// Where the page puts a table: after the chart with this id.
struct placed_table {
    std::string after_chart;
    table t;
};

struct report_model {
    std::vector<int64_t> seconds;      // x of every snapshot
    bool utc = false;                  // seconds are epoch seconds (rrd form), not local clock time
    std::vector<chart> charts;
    std::vector<placed_table> tables;
};

// How many devices a line chart shows before the rest is left to its table.
inline constexpr size_t busiest_shown = 8;

report_model build_model(const capture_data &d);

} // namespace pelk::report
