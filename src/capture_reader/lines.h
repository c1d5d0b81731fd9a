// One pass over a capture file's lines: what each kind of line is (AAA,
// BBBP, BBBG, ZZZZ, TOP, UARG, ERROR, the notes of an interrupted sleep,
// "rrdtool update" lines, section header and data lines) and what the pass
// gathers before the snapshots are known. Lines that need no snapshot
// (facts, configuration, groups, notes, command lines) go straight into the
// capture_data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "capture_reader/capture_reader.h"

namespace pelk::capture_reading {

// A data line waiting for the snapshots to be known.
struct pending_data {
    int name = 0;                     // index into the names as written, block suffix included
    int64_t tag = 0;
    std::string_view tag_text;        // as written: "T0001", "T00001", seconds
    bool seconds = false;
    std::vector<double> numbers;      // the values, read at once
    bool bad = false;                 // a value was not a number
    bool rrd = false;                 // an "rrdtool update" line: its values are the database's, not the header's
    int line = 0;                     // negative once the line is left out
    size_t bytes = 0;                 // the line's length
};

// One header line of a section block.
struct pending_header {
    std::string name;
    std::string title;
    std::vector<std::string> columns;
    int line = 0;
    size_t bytes = 0;
};

struct time_line {
    int64_t tag;
    std::string_view tag_text;
    std::string_view clock, date;
    int line;
};

struct top_line {
    capture_top row;                  // row.line negative once the line is left out
    int64_t tag;
    std::string_view tag_text;
    bool seconds;
};

// What one pass over the lines gathers before the snapshots are known.
struct scan {
    std::vector<pending_header> headers;
    std::vector<pending_data> data;
    std::vector<std::string> names;             // section names of the data lines, as written
    std::map<std::string, int, std::less<>> name_ids;
    std::vector<time_line> times;
    std::vector<top_line> tops;
    bool any_tagged = false, any_seconds = false;
    bool known = false;                         // a line only a capture file has
    size_t bytes = 0;                           // the file's length
};

// Reads one line (without its line end, not empty) numbered lineno.
void read_line(scan &sc, capture_data &d, std::string_view line, int lineno);

// Reads a line that begins "rrdtool update" (rrd_lines.cpp).
void read_rrd_line(scan &sc, capture_data &d, std::string_view line, int lineno);

// The index of a section name as written among sc.names, added when new.
int name_id(scan &sc, std::string_view name);

// Notes a line that could not be read (line 0: a fact about the file).
void add_problem(capture_data &d, int line, std::string text);

} // namespace pelk::capture_reading
