// One data line of a capture section, in spreadsheet form
// ("MEM,T0003,1.0,2.0\n") or rrd form ("rrdtool update mem.rrd 1709633707:1.0:2.0\n"),
// written value by value from one list, so the two forms cannot drift apart.
#pragma once

#include <cstdint>

#include "capture/capture_file.h"

namespace pelk {

struct line_writer {
    capture_file &fp;
    int rrd = 0;                 // rrd form: ":" before each value, no trailing separator
    size_t start = 0;            // where the line being written begins in the stream
    int values = 0;              // values written on it so far

    // Starts a line: "section,tag" or "rrdtool update rrd_file tag".
    void begin(const char *section, const char *rrd_file, const char *tag);
    void value(double v);        // ",%.1f" or ":%.1f"
    void value(int64_t v);       // ",%lld" or ":%lld"
    void value_int(int v);       // ",%d" or ":%d"
    void missing();              // a figure that could not be taken: ",0.0" or ":U"
    void out_of_range();         // a busy share outside 0 to 100: ",101.00" or ":U"
    // Ends the line; with trailing_comma the spreadsheet form ends in ","
    // before the newline (the rrd form never does). An rrd update without a
    // value cannot run: such a line (a section with no columns) is dropped.
    void end(bool trailing_comma = false);
};

} // namespace pelk
