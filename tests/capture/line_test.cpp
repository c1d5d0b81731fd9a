#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "capture/line.h"

using namespace pelk;

// One list of values gives both forms of a line; an rrd update with no
// value (a section without columns) could not run and is left out.
TEST(capture_line, both_forms_from_one_list)
{
    struct {
        const char *what;
        int rrd, values;
        bool trailing;
        const char *line;
    } cases[] = {
        {"spreadsheet", 0, 3, false, "SEC,T0001,1.5,-2,0.0\n"},
        {"rrd", 1, 3, false, "rrdtool update sec.rrd 1709633707:1.5:-2:U\n"},
        {"spreadsheet with its trailing comma", 0, 1, true, "SEC,T0001,1.5,\n"},
        {"rrd never ends in a separator", 1, 1, true, "rrdtool update sec.rrd 1709633707:1.5\n"},
        {"spreadsheet without columns", 0, 0, false, "SEC,T0001\n"},
        {"rrd without columns", 1, 0, false, ""},
    };
    for (const auto &c : cases) {
        capture_file fp;
        out_printf(fp, "before\n");
        line_writer w{fp, c.rrd};
        w.begin("SEC", "sec.rrd", c.rrd ? "1709633707" : "T0001");
        if (c.values > 0)
            w.value(1.5);
        if (c.values > 1)
            w.value(int64_t{-2});
        if (c.values > 2)
            w.missing();
        w.end(c.trailing);
        EXPECT_EQ(std::string(pending(fp)), std::string("before\n") + c.line) << c.what;
    }
}
