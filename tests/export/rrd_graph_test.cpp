// The graphs of an rrd export: which sources a graph draws and names, on
// what axis, and the arguments that draw it through the rrd library.
#include <gtest/gtest.h>

#include <set>

#include "capture/sections.h"
#include "export/rrd_graph.h"
#include "export/rrd_names.h"
#include "export_support.h"

namespace pelk::test {
namespace {

std::vector<std::string> names_of(const std::vector<graph_line> &lines)
{
    std::vector<std::string> out;
    for (const graph_line &l : lines)
        out.push_back(l.name);
    return out;
}

// 150 disks, each peaking at half its number (sd0 to sd149), one never
// given a value: the ten highest peaks are named, the rest drawn in grey, the
// empty one left out; busy shares on an axis of 0 to 100 percent.
TEST(export_rrd_graph, the_highest_peaks_are_named_and_empty_sources_left_out)
{
    std::vector<std::string> columns;
    std::map<std::string, source_stats> stats;
    for (int i = 0; i < 150; ++i)
        columns.push_back("sd" + std::to_string(i));
    std::vector<std::string> ds = ds_names(columns);
    for (int i = 0; i < 150; ++i)
        if (i != 149)
            stats[ds[size_t(i)]] = {columns[size_t(i)], 10.0 * i, 20, i / 2.0};
    // A disk busy only once, briefly: its peak names it, not its mean.
    stats[ds[3]] = {columns[3], 99.0, 20, 99.0};
    graph_plan g = plan_graph("Disk %Busy h", &section::disk_busy, ds, stats, 1000, 2000);
    EXPECT_EQ(names_of(g.named), (std::vector<std::string>{"sd3", "sd148", "sd147", "sd146", "sd145", "sd144",
                                                           "sd143", "sd142", "sd141", "sd140"}));
    EXPECT_EQ(g.grey.size(), 149u - 10u);
    EXPECT_TRUE(g.share);
    EXPECT_EQ(g.axis, "percent");
    EXPECT_DOUBLE_EQ(g.named[0].mean, 99.0 / 20);

    // Named lines each in a colour of their own; grey ones without a name;
    // the empty source not even defined.
    std::vector<std::string> args = graph_arguments(g, "/d/diskbusy.rrd", "/d/diskbusy.png");
    std::set<std::string> colours;
    size_t grey = 0;
    for (const std::string &a : args) {
        EXPECT_EQ(a.find(":sd149:"), std::string::npos) << a;
        if (a.rfind("LINE1:", 0) != 0)
            continue;
        size_t hash = a.find('#');
        std::string colour = a.substr(hash, 7);
        if (a.size() == hash + 7)
            ++grey;
        else
            EXPECT_TRUE(colours.insert(colour).second) << a;
    }
    EXPECT_EQ(colours.size(), 10u);
    EXPECT_EQ(grey, 139u);
    for (const char *want : {"--upper-limit", "--vertical-label", "COMMENT:and 139 more, in grey\\l"})
        EXPECT_NE(std::find(args.begin(), args.end(), want), args.end()) << want;
}

// CPU_ALL: the shares drawn on their axis, the CPU count said in the
// legend and not drawn, Busy (empty in the file) left out. Memory in MB:
// no percent axis.
TEST(export_rrd_graph, the_cpu_count_is_said_not_drawn_on_the_share_axis)
{
    std::vector<std::string> ds = ds_names({"User%", "Sys%", "Wait%", "Idle%", "Busy", "CPUs"});
    std::map<std::string, source_stats> stats = {
        {"User", {"User%", 300, 10, 50}}, {"Sys", {"Sys%", 100, 10, 20}},  {"Wait", {"Wait%", 10, 10, 2}},
        {"Idle", {"Idle%", 590, 10, 70}}, {"CPUs", {"CPUs", 640, 10, 64}},
    };
    graph_plan g = plan_graph("CPU Total h", &section::cpu_all, ds, stats, 1000, 2000);
    EXPECT_EQ(names_of(g.named), (std::vector<std::string>{"Idle%", "User%", "Sys%", "Wait%"}));
    EXPECT_EQ(names_of(g.counts), std::vector<std::string>{"CPUs"});
    EXPECT_TRUE(g.grey.empty());
    std::vector<std::string> args = graph_arguments(g, "cpu.rrd", "cpu.png");
    for (const std::string &a : args)
        if (a.rfind("LINE1:", 0) == 0) {
            EXPECT_EQ(a.find("d4#"), std::string::npos) << "the CPU count drawn: " << a;
        }
    EXPECT_NE(std::find(args.begin(), args.end(), "GPRINT:d4:LAST:CPUs %.0lf\\l"), args.end());

    graph_plan mem = plan_graph("Memory MB h", &section::mem, ds_names({"memfree"}),
                                {{"memfree", {"memfree", 10, 1, 10}}}, 1000, 2000);
    EXPECT_FALSE(mem.share);
    EXPECT_EQ(mem.axis, "MB");
}

} // namespace
} // namespace pelk::test
