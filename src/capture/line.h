// One data line of a capture section, in spreadsheet form
// ("MEM,T0003,1.0,2.0\n") or rrd form ("rrdtool update mem.rrd 1709633707:1.0:2.0\n"),
// written value by value from one list, so the two forms cannot drift apart.
#pragma once

#include <cstdint>

#include "capture/capture_file.h"
#include "capture/sections.h"

namespace pelk {

struct line_writer {
    capture_file &fp;
    int rrd = 0;                 // rrd form: ":" before each value, no trailing separator
    size_t start = 0;            // where the line being written begins in the stream
    int values = 0;              // values written on it so far

    // Starts a line: "section,tag" or "rrdtool update rrd_file tag".
    void begin(const char *section, const char *rrd_file, const char *tag);
    // The same for item (a CPU, a block of disks) of a section of the table.
    void begin(const section_def &def, const char *tag, int64_t item = 0);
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

// A section's header line up to its columns: "MEM,Memory MB myhost" (who
// is the run or host name the title carries, "" for none), then with
// fixed columns ",memtotal,...,inactive" and the line end.
void write_header_start(capture_file &fp, const section_def &def, std::string_view who, int64_t item = 0);
void write_fixed_header(capture_file &fp, const section_def &def, std::string_view who, int64_t item = 0);

} // namespace pelk
