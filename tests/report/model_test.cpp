// The charts and tables chosen for the sections a capture file has: one
// chart per recorded area, figures derived where the file has raw counts,
// and the busiest devices and processes first.
#include <gtest/gtest.h>

#include <cmath>

#include "capture_reader/capture_reader.h"
#include "capture_synth.h"
#include "report/model.h"

using namespace pelk;
using namespace pelk::report;

namespace {

const chart *find_chart(const report_model &m, const std::string &id)
{
    for (const chart &c : m.charts)
        if (c.id == id)
            return &c;
    return nullptr;
}

std::vector<std::string> names(const chart &c)
{
    std::vector<std::string> out;
    for (const chart_series &s : c.series)
        out.push_back(s.name);
    return out;
}

} // namespace

TEST(report_model, one_chart_per_recorded_area)
{
    // Twenty disks in three blocks per disk section.
    synth::synth_shape shape{.snapshots = 12, .cpus = 4, .disks = 20, .disks_per_line = 7, .ticks = true};
    report_model m = build_model(read_capture(synth::synth_capture(shape)));
    for (const char *id : {"cpu_all", "cpu_heat", "cputicks_all", "mem", "swap", "hugepages", "vm_paging", "vm_faults",
                           "vm_pages", "proc_runqueue", "proc_rates", "proc_forks", "net_read", "net_write",
                           "net_packets_in", "net_packets_out", "disk_busy_heat", "disk_read", "disk_write",
                           "disk_xfer", "disk_bsize", "dg_busy", "dg_rw", "dg_xfer", "dg_size", "jfs", "nfs_cliv2",
                           "nfs_svrv2", "nfs_cliv3", "nfs_svrv3", "top_cpu"})
        EXPECT_NE(find_chart(m, id), nullptr) << id;
    // Nothing is left to the catch-all charts.
    for (const chart &c : m.charts)
        EXPECT_NE(c.id.rfind("sec_", 0), 0u) << c.id;
    EXPECT_EQ(find_chart(m, "cpu_heat")->series.size(), 4u);
    EXPECT_EQ(find_chart(m, "disk_busy_heat")->series.size(), 20u);   // the blocks joined
    // The file's out-of-range marker (101.00, at snapshot 8 on disk 7) is shown as full.
    const chart &heat = *find_chart(m, "disk_busy_heat");
    EXPECT_EQ(heat.series[7].values[7], 100.0);
    EXPECT_EQ(heat.note, "Figures the file marks as out of range (101.00) are shown as 100.");

    // The first VM line holds counts since boot; the first PROC rates are 0 by rule.
    EXPECT_TRUE(std::isnan(find_chart(m, "vm_paging")->series[0].values[0]));
    EXPECT_FALSE(std::isnan(find_chart(m, "vm_paging")->series[0].values[1]));
    EXPECT_TRUE(std::isnan(find_chart(m, "proc_rates")->series[0].values[0]));
    // Columns the system does not collect (-1.0) are not drawn.
    EXPECT_EQ(names(*find_chart(m, "proc_forks")), (std::vector<std::string>{"fork"}));

    // A file with the CPU area alone gets the CPU charts alone.
    report_model cpu_only = build_model(read_capture("AAA,progname,pelk\n"
                                                     "CPU01,CPU 1 r,User%,Sys%,Wait%,Idle%\n"
                                                     "CPU_ALL,CPU Total r,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                                                     "NET,Network I/O r,eth0-read-KB/s,eth0-write-KB/s,\n"
                                                     "ZZZZ,T0001,10:00:00,05-MAR-2024\n"
                                                     "CPU01,T0001,1.0,2.0,0.0,97.0\n"
                                                     "CPU_ALL,T0001,1.0,2.0,0.0,97.0,,1\n"
                                                     "NEWAREA,Something new,a,b\n"
                                                     "NEWAREA,T0001,5,6\n"));
    std::vector<std::string> ids;
    for (const chart &c : cpu_only.charts)
        ids.push_back(c.id);
    // A header alone (NET) records nothing; an unknown section still gets a chart.
    EXPECT_EQ(ids, (std::vector<std::string>{"cpu_all", "cpu_heat", "sec_newarea"}));
    EXPECT_EQ(cpu_only.charts[1].series[0].values[0], 3.0);   // busy = User% + Sys%

    // Raw ticks alone (option -Z): the shares come from the tick counts.
    report_model raw = build_model(read_capture("AAA,progname,pelk\n"
                                                "CPUTICKS_ALL,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n"
                                                "CPUTICKS01,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n"
                                                "ZZZZ,T0001,10:00:00,05-MAR-2024\n"
                                                "CPUTICKS01,T0001,30,10,5,50,5,0,0,0\n"
                                                "CPUTICKS_ALL,T0001,60,20,10,100,10,0,0,0\n"));
    ASSERT_NE(find_chart(raw, "cpu_all"), nullptr);
    EXPECT_EQ(find_chart(raw, "cpu_all")->series[0].values[0], 35.0);   // user and nice of 200 ticks
    EXPECT_EQ(find_chart(raw, "cpu_all")->series[2].values[0], 5.0);
    ASSERT_NE(find_chart(raw, "cpu_heat"), nullptr);
    EXPECT_EQ(names(*find_chart(raw, "cpu_heat")), (std::vector<std::string>{"CPU01"}));
    EXPECT_EQ(find_chart(raw, "cpu_heat")->series[0].values[0], 45.0);
    EXPECT_NE(find_chart(raw, "cputicks_all"), nullptr);
}

TEST(report_model, charts_show_the_busiest_and_tables_list_all_busiest_first)
{
    // Six interfaces, 30 disks, processes with known CPU: the charts take
    // the busiest, the tables list everything busiest first.
    std::string text = "AAA,progname,pelk\nAAA,interval,60\n"
                       "NET,Network I/O r,a-read-KB/s,b-read-KB/s,c-read-KB/s,a-write-KB/s,b-write-KB/s,c-write-KB/s,\n"
                       "DISKBUSY,Disk %Busy r";
    for (int i = 0; i < 30; ++i)
        text += ",d" + std::to_string(i);
    text += "\nDISKREAD,Disk Read KB/s r";
    for (int i = 0; i < 30; ++i)
        text += ",d" + std::to_string(i);
    text += "\n";
    for (int s = 1; s <= 3; ++s) {
        std::string tag = "T000" + std::to_string(s);
        text += "ZZZZ," + tag + ",10:0" + std::to_string(s) + ":00,05-MAR-2024\n";
        text += "NET," + tag + ",1.0,500.0,20.0,1.0,100.0,20.0,\n";
        std::string busy = "DISKBUSY," + tag, read = "DISKREAD," + tag;
        for (int i = 0; i < 30; ++i) {
            busy += "," + std::to_string(i == 17 ? 90 : i == 3 ? 80 : i % 5);
            read += "," + std::to_string(i * 10);
        }
        text += busy + "\n" + read + "\n";
        text += "TOP,0000010," + tag + ",5.0,4.0,1.0,1,1,1,1,1,0,0,small\n";
        text += "TOP,0000020," + tag + ",50.0,40.0,10.0,1,1,1,1,1,0,0,big\n";
    }
    text += "TOP,0000030,T0002,99.0,99.0,0.0,1,1,1,1,1,0,0,burst\n";
    text += "UARG,T0001,0000020,big,/opt/big --serve <all>\n";
    report_model m = build_model(read_capture(text));
    EXPECT_EQ(names(*find_chart(m, "net_read")), (std::vector<std::string>{"b", "c", "a"}));
    std::vector<std::string> disks = names(*find_chart(m, "disk_read"));
    ASSERT_EQ(disks.size(), busiest_shown);
    EXPECT_EQ(disks[0], "d17");
    EXPECT_EQ(disks[1], "d3");
    EXPECT_EQ(find_chart(m, "disk_read")->note, "The 8 busiest of 30 disks; the table lists all.");
    // Top processes by CPU over the whole run: 150 for big, 99 for burst, 15 for small.
    EXPECT_EQ(names(*find_chart(m, "top_cpu")), (std::vector<std::string>{"20 big", "30 burst", "10 small"}));
    const table *top = nullptr, *disk = nullptr;
    for (const placed_table &t : m.tables) {
        if (t.t.id == "top_table")
            top = &t.t;
        if (t.t.id == "disk_table")
            disk = &t.t;
    }
    ASSERT_TRUE(top && disk);
    ASSERT_EQ(top->rows.size(), 3u);
    EXPECT_EQ(top->rows[0][0], "20");
    EXPECT_EQ(top->rows[0][2], "50.00");   // mean over all three snapshots
    EXPECT_EQ(top->rows[0].back(), "/opt/big --serve <all>");
    EXPECT_EQ(top->rows[1][2], "33.00");   // one snapshot at 99 of three
    EXPECT_EQ(disk->rows.size(), 30u);
    EXPECT_EQ(disk->rows[0][0], "d17");
}
