// The graphs of an rrd export: one PNG per database, planned from the
// values that went into it (which sources to draw, which to name, on what
// axis) and drawn through the rrd library.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "export/rrd_plan.h"

namespace pelk {

// Sources named in a graph's legend, each in a colour of its own; the
// rest are drawn in grey.
inline constexpr size_t graph_legend_lines = 10;

// The values a data source was given in an export.
struct source_stats {
    std::string column;   // the header's name, for the legend
    double sum = 0;
    size_t count = 0;
    double peak = 0;
};

// Adds the values of db's kept snapshots, as they are stored, to stats
// (by data source name).
void add_source_stats(const rrd_plan &plan, const planned_database &db, std::map<std::string, source_stats> &stats);

struct graph_line {
    std::string ds;
    std::string name;       // in the legend
    double mean = 0, peak = 0;
};

struct graph_plan {
    std::string title;
    int64_t start = 0, end = 0;
    std::string axis;                 // the vertical axis' label: "percent", "KB/s", or empty
    bool share = false;               // an axis of 0 to 100 percent
    std::vector<graph_line> named;    // in the legend, highest peak first
    std::vector<graph_line> grey;     // drawn without a name
    std::vector<graph_line> counts;   // not drawn: their last value is said in the legend (the CPU count)
};

// What the graph of a database whose sections are of def draws: of its
// data sources ds, those that were given values; the CPU count of CPU_ALL
// is a count on an axis of shares, so it is said instead of drawn.
graph_plan plan_graph(const std::string &title, const section_def *def, const std::vector<std::string> &ds,
                      const std::map<std::string, source_stats> &stats, int64_t start, int64_t end);

// The library's arguments that draw g from the database at rrd into png
// ("graph", png, the options, then the definitions and lines).
std::vector<std::string> graph_arguments(const graph_plan &g, const std::string &rrd, const std::string &png);

// Draws g from the database at rrd into png.
bool draw_graph(const graph_plan &g, const std::string &rrd, const std::string &png, std::string &error);

} // namespace pelk
