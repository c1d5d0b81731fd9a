// A planned database written through the rrd library: rrdtool reads back
// the values of every kept snapshot at its step, and a failure names the
// database and the library's reason.
#include <gtest/gtest.h>

#include <cmath>

#include "capture_reader/capture_reader.h"
#include "export/rrd_write.h"
#include "export_support.h"

namespace pelk::test {
namespace {

TEST(export_rrd_write, a_database_holds_the_planned_updates)
{
    capture_data d = read_capture("AAA,host,h\nAAA,interval,60\n"
                                  "MEM,Memory MB h,memtotal,memfree\n"
                                  "ZZZZ,T0001,10:00:00,05-MAR-2024\nMEM,T0001,100.0,10.0\n"
                                  "ZZZZ,T0002,10:01:00,05-MAR-2024\nMEM,T0002,100.0,-1.0\n"
                                  "ZZZZ,T0003,10:02:00,05-MAR-2024\nMEM,T0003,100.0,12.5\n");
    const int64_t ten = 1709632800;
    rrd_plan plan;
    std::string error;
    ASSERT_TRUE(plan_rrd_export(d, {ten, ten + 60, ten + 120}, false, plan, error)) << error;
    temp_dir dir;
    size_t updates = 0;
    ASSERT_TRUE(write_database(plan, plan.databases[0], dir.file("mem.rrd"), updates, error)) << error;
    EXPECT_EQ(updates, 3u);
    run_result r = run_command({"rrdtool", "fetch", dir.file("mem.rrd"), "AVERAGE", "-r", "60", "-s",
                                std::to_string(ten - 60), "-e", std::to_string(ten + 120)});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> memfree;
    for (const std::string &l : split_lines(r.out))
        if (l.find(':') != std::string::npos)
            memfree.push_back(l.substr(l.rfind(' ') + 1));
    ASSERT_GE(memfree.size(), 3u) << r.out;   // from the step after the start
    EXPECT_EQ(std::stod(memfree[0]), 10.0);
    EXPECT_NE(memfree[1].find("nan"), std::string::npos);   // the recorder's -1: no value
    EXPECT_EQ(std::stod(memfree[2]), 12.5);

    // A database the library cannot make: named, with its reason.
    EXPECT_FALSE(write_database(plan, plan.databases[0], dir.file("no/such/mem.rrd"), updates, error));
    EXPECT_EQ(error.rfind("mem.rrd: ", 0), 0u) << error;
    EXPECT_GT(error.size(), 9u);
}

} // namespace
} // namespace pelk::test
