// What the report page shows, computed from a capture file: one chart per
// recorded area, the busiest devices chosen first, and the summary tables.
// The page writer (page.h) only formats this record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture_reader/capture_reader.h"
#include "capture_reader/zone.h"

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

// One line of the summary at the top of the page: "Peak CPU", "87.0 %
// busy (User 80.0, Sys 7.0)", when, and the chart that shows it.
struct summary_item {
    std::string label;
    std::string value;
    int64_t at = -1;           // epoch seconds; -1 when the figure has no one moment
    std::string chart;
};

struct report_model {
    // x of every snapshot: epoch seconds, never going back.
    std::vector<int64_t> seconds;
    std::vector<zone_span> zone;       // the offsets of the zone over the run
    std::string zone_title;            // "Europe/Berlin", "UTC", "+05:30"
    size_t clock_went_back = 0;        // snapshots drawn at the time before theirs
    std::vector<summary_item> summary;
    std::vector<chart> charts;
    std::vector<placed_table> tables;
};

// How many devices a line chart shows before the rest is left to its table.
inline constexpr size_t busiest_shown = 8;

// zone: the zone the file's local clock times are of (the spreadsheet
// form's time lines carry none); the rrd form's times are epoch seconds.
report_model build_model(const capture_data &d, const capture_zone &zone = {});

} // namespace pelk::report
