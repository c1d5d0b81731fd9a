// The charts and tables chosen for the sections a capture file has: one
// chart per recorded area, figures derived where the file has raw counts,
// and the busiest devices and processes first.
#include <gtest/gtest.h>

#include <algorithm>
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

double section_value(const capture_data &d, const char *section, size_t snap, const char *col)
{
    const capture_section *s = find_section(d, section);
    int c = s ? column_index(*s, col) : -1;
    return c < 0 || s->rows[snap].empty() ? -12345 : s->rows[snap][size_t(c)];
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
    // The file's out-of-range marker (101.00, at snapshot 8 on disk 7) is a gap.
    const chart &heat = *find_chart(m, "disk_busy_heat");
    EXPECT_TRUE(std::isnan(heat.series[7].values[7]));
    EXPECT_EQ(heat.note, "Figures the file marks as out of range (101.00) or not read are gaps (1 cell).");

    // The first VM line counts from the start (00:00, the first snapshot at
    // 00:05): a rate over those 300 seconds; the first PROC rates are 0 by rule.
    const capture_data d = read_capture(synth::synth_capture(shape));
    const chart &paging = *find_chart(m, "vm_paging");
    ASSERT_EQ(paging.series[0].name, "pgpgin");
    EXPECT_DOUBLE_EQ(paging.series[0].values[0], section_value(d, "VM", 0, "pgpgin") / 300);
    EXPECT_DOUBLE_EQ(paging.series[0].values[1], section_value(d, "VM", 1, "pgpgin") / 300);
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
    // The read chart takes the disks of the most reading (d29 the most), the
    // table is by busy share (d17, then d3).
    std::vector<std::string> disks = names(*find_chart(m, "disk_read"));
    ASSERT_EQ(disks.size(), busiest_shown);
    EXPECT_EQ(disks[0], "d29");
    EXPECT_EQ(disks[1], "d28");
    EXPECT_EQ(find_chart(m, "disk_read")->note, "The 8 of 30 disks with the highest mean or peak; the table lists all.");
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
    EXPECT_EQ(disk->rows[1][0], "d3");
}

// What the recorder writes where it has no figure (-1 for a CPU interval it
// could not read, -0.0 and -1 for memory it cannot see, 101.00 for a busy
// share out of range) is a gap: never a value, a maximum, a heat-map cell
// or a summary's peak.
TEST(report_model, markers_are_gaps_never_values)
{
    report_model m = build_model(read_capture("AAA,progname,pelk\nAAA,interval,60\n"
                                              "CPU01,CPU 1 r,User%,Sys%,Wait%,Idle%\n"
                                              "CPU_ALL,CPU Total r,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                                              "MEM,Memory MB r,memtotal,memfree,memshared\n"
                                              "DISKBUSY,Disk %Busy r,sda,sdb\n"
                                              "ZZZZ,T0001,10:00:00,05-MAR-2024\n"
                                              "CPU01,T0001,-1.0,-1.0,-1.0,-1.0\n"
                                              "CPU_ALL,T0001,-1.0,-1.0,-1.0,-1.0,,1\n"
                                              "MEM,T0001,100.0,40.0,-0.0\n"
                                              "DISKBUSY,T0001,101.00,5.0\n"
                                              "ZZZZ,T0002,10:01:00,05-MAR-2024\n"
                                              "CPU01,T0002,20.0,5.0,1.0,74.0\n"
                                              "CPU_ALL,T0002,20.0,5.0,1.0,74.0,,1\n"
                                              "MEM,T0002,100.0,30.0,-0.0\n"
                                              "DISKBUSY,T0002,60.0,7.0\n"));
    const chart &cpu = *find_chart(m, "cpu_all");
    for (const chart_series &s : cpu.series)
        EXPECT_TRUE(std::isnan(s.values[0])) << s.name;
    EXPECT_EQ(cpu.series[0].values[1], 20.0);
    EXPECT_TRUE(std::isnan(find_chart(m, "cpu_heat")->series[0].values[0]));
    const chart &heat = *find_chart(m, "disk_busy_heat");
    EXPECT_TRUE(std::isnan(heat.series[0].values[0]));
    EXPECT_EQ(heat.series[0].values[1], 60.0);
    // memshared is all markers: no line at all.
    EXPECT_EQ(names(*find_chart(m, "mem")), (std::vector<std::string>{"memtotal", "memfree"}));
    const table *disks = nullptr;
    for (const placed_table &t : m.tables)
        if (t.t.id == "disk_table")
            disks = &t.t;
    ASSERT_NE(disks, nullptr);
    EXPECT_EQ(disks->rows[0][0], "sda");
    EXPECT_EQ(disks->rows[0][1], "60.0");   // mean
    EXPECT_EQ(disks->rows[0][2], "60.0");   // max: not 101
    ASSERT_EQ(m.summary.size(), 3u);
    EXPECT_EQ(m.summary[0].value, "25.0 % busy (User 20.0, Sys 5.0, Wait 1.0)");
    EXPECT_EQ(m.summary[0].at, m.seconds[1]);
    EXPECT_EQ(m.summary[1].value, "sda: 60.0 % busy (mean over the run 60.0 %)");
    EXPECT_EQ(m.summary[2].value, "30.0 MB free of 100.0 MB");
}

// Each chart of a few lines takes its own devices by its own figure, the
// largest by mean and by peak in turn: a disk that writes 230 MB/s for one
// snapshot and a steady writer are both in the write chart, though neither
// is busy; the read chart has the readers.
TEST(report_model, each_chart_picks_its_devices_by_its_own_mean_and_peak)
{
    std::string text = "AAA,progname,pelk\nAAA,interval,60\n";
    for (const char *sec : {"DISKBUSY,Disk %Busy r", "DISKREAD,Disk Read KB/s r", "DISKWRITE,Disk Write KB/s r"}) {
        text += sec;
        for (int i = 0; i < 20; ++i)
            text += ",d" + std::to_string(i);
        text += "\n";
    }
    text += "NET,Network I/O r";
    for (const char *dir : {"read", "write"})
        for (int i = 0; i < 12; ++i)
            text += ",e" + std::to_string(i) + "-" + dir + "-KB/s";
    text += ",\n";
    for (int s = 1; s <= 10; ++s) {
        std::string tag = s < 10 ? "T000" + std::to_string(s) : "T0010";
        text += "ZZZZ," + tag + ",10:" + (s < 10 ? "0" : "") + std::to_string(s) + ":00,05-MAR-2024\n";
        std::string busy = "DISKBUSY," + tag, read = "DISKREAD," + tag, write = "DISKWRITE," + tag;
        for (int i = 0; i < 20; ++i) {
            busy += "," + std::to_string(i < 10 ? 50 + i : 1);                     // d0-d9 busy
            read += "," + std::to_string(i < 10 ? 100 * (i + 1) : 0);             // d0-d9 read
            write += "," + std::to_string(i == 18 ? 30000 : i == 19 && s == 7 ? 235520 : 0);
        }
        text += busy + "\n" + read + "\n" + write + "\n";
        std::string net = "NET," + tag;
        for (int i = 0; i < 24; ++i)
            net += "," + std::to_string(i == 11 && s == 3 ? 90000 : i < 12 ? 10 + i : i == 23 ? 800 : 1);
        text += net + ",\n";
    }
    report_model m = build_model(read_capture(text));
    std::vector<std::string> writers = names(*find_chart(m, "disk_write"));
    ASSERT_GE(writers.size(), 2u);
    EXPECT_EQ(writers[0], "d18");   // the most by mean
    EXPECT_EQ(writers[1], "d19");   // the most at a peak
    std::vector<std::string> readers = names(*find_chart(m, "disk_read"));
    EXPECT_EQ(readers.size(), busiest_shown);
    EXPECT_EQ(readers[0], "d9");
    for (const std::string &d : readers)
        EXPECT_NE(d, "d18");
    // The network charts likewise: e11 receives one burst, e11 sends the most.
    std::vector<std::string> receive = names(*find_chart(m, "net_read")), send = names(*find_chart(m, "net_write"));
    EXPECT_EQ(receive[0], "e11");
    EXPECT_EQ(send[0], "e11");
    EXPECT_NE(std::find(receive.begin(), receive.end(), "e10"), receive.end());
    EXPECT_EQ(send.size(), busiest_shown);
}

// The summary at the top: the planted events of a day, with their moments.
TEST(report_model, summary_names_the_peaks_of_a_day_and_when)
{
    synth::synth_shape shape{.planted = true};
    report_model m = build_model(read_capture(synth::synth_capture(shape)));
    const int64_t day = 1709596800;   // 2024-03-05T00:00:00Z; the file's clock is UTC here
    ASSERT_EQ(m.summary.size(), 4u);
    EXPECT_EQ(m.summary[0].label, "Peak CPU");
    EXPECT_EQ(m.summary[0].value, "93.0 % busy (User 88.0, Sys 5.0, Wait 0.0)");
    EXPECT_EQ(m.summary[0].at, day + 13 * 3600);
    EXPECT_EQ(m.summary[0].chart, "cpu_all");
    EXPECT_EQ(m.summary[1].label, "Busiest disk");
    EXPECT_EQ(m.summary[1].value.rfind("sdcw: 90.0 % busy", 0), 0u) << m.summary[1].value;
    EXPECT_EQ(m.summary[1].at, day + 2 * 3600);
    EXPECT_EQ(m.summary[2].label, "Least free memory");
    EXPECT_EQ(m.summary[3].label, "Top process");
    EXPECT_EQ(m.summary[3].value.rfind("1000 postgres: ", 0), 0u) << m.summary[3].value;
    // The 230 MB/s writer and the backup disks are in the write chart.
    std::vector<std::string> writers = names(*find_chart(m, "disk_write"));
    EXPECT_NE(std::find(writers.begin(), writers.end(), "sdet"), writers.end());
    EXPECT_NE(std::find(writers.begin(), writers.end(), "sdcw"), writers.end());
}

// Local clock times through the zone: the night summer time ends, the hour
// from 02:00 comes twice, and the times go on forward (the span is the
// real one); a clock set back is drawn at the time before it and noted.
TEST(report_model, times_run_forward_through_the_zone)
{
    synth::synth_shape shape{.snapshots = 84, .cpus = 2, .disks = 2, .zone = "Europe/Berlin", .month = 10, .day = 27};
    capture_data d = read_capture(synth::synth_capture(shape));
    ASSERT_EQ(d.snapshots[23].clock, "02:00:00");
    ASSERT_EQ(d.snapshots[35].clock, "02:00:00");   // the hour again, in standard time
    capture_zone berlin;
    std::string error;
    ASSERT_TRUE(parse_zone("Europe/Berlin", berlin, error)) << error;
    report_model m = build_model(d, berlin);
    ASSERT_EQ(m.seconds.size(), 84u);
    for (size_t i = 1; i < m.seconds.size(); ++i)
        EXPECT_EQ(m.seconds[i] - m.seconds[i - 1], 300) << i;
    EXPECT_EQ(m.seconds.back() - m.seconds.front(), 83 * 300);
    EXPECT_EQ(m.zone_title, "Europe/Berlin");
    ASSERT_EQ(m.zone.size(), 2u);
    EXPECT_EQ(m.zone[0].abbrev, "CEST");
    EXPECT_EQ(m.zone[0].offset, 7200);
    EXPECT_EQ(m.zone[1].abbrev, "CET");
    EXPECT_EQ(m.zone[1].from, m.seconds[35]);
    EXPECT_EQ(m.clock_went_back, 0u);

    // Read as UTC the same clock goes back an hour at the second 02:00.
    capture_zone utc;
    ASSERT_TRUE(parse_zone("UTC", utc, error));
    report_model u = build_model(d, utc);
    EXPECT_EQ(u.clock_went_back, 11u);   // 02:00 to 02:50 a second time
    for (size_t i = 1; i < u.seconds.size(); ++i)
        EXPECT_GE(u.seconds[i], u.seconds[i - 1]) << i;
}

// Sections whose names differ only in case or punctuation still get a
// chart id each, and each chart its own section's figures.
TEST(report_model, chart_ids_are_unique)
{
    report_model m = build_model(read_capture("AAA,progname,pelk\nZZZZ,T0001,10:00:00,05-MAR-2024\n"
                                              "X-Y,T0001,1.0\nX_Y,T0001,2.0\nx.y,T0001,3.0\n"));
    std::vector<std::string> ids;
    std::vector<double> first;
    for (const chart &c : m.charts) {
        ids.push_back(c.id);
        first.push_back(c.series.at(0).values.at(0));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"sec_x_y", "sec_x_y_2", "sec_x_y_3"}));
    EXPECT_EQ(first, (std::vector<double>{1.0, 2.0, 3.0}));
}

// The first paging snapshot is kept: a rate over the time since the start;
// a file without a start time leaves it out and says why.
TEST(report_model, the_first_paging_snapshot_is_a_rate_since_the_start)
{
    const std::string lines = "VM,Paging and Virtual Memory,pgpgin\n"
                              "ZZZZ,T0001,10:00:02,05-MAR-2024\nVM,T0001,40\n"
                              "ZZZZ,T0002,10:01:02,05-MAR-2024\nVM,T0002,600\n";
    report_model m = build_model(read_capture("AAA,interval,60\nAAA,time,10:00.00\nAAA,date,05-MAR-2024\n" + lines));
    const chart &c = *find_chart(m, "vm_paging");
    EXPECT_EQ(c.series[0].values, (std::vector<double>{20.0, 10.0}));
    EXPECT_EQ(c.note, "Counts per second.");
    report_model unknown = build_model(read_capture("AAA,interval,60\n" + lines));
    const chart &u = *find_chart(unknown, "vm_paging");
    EXPECT_TRUE(std::isnan(u.series[0].values[0]));
    EXPECT_EQ(u.series[0].values[1], 10.0);
    EXPECT_NE(u.note.find("no start time"), std::string::npos);
}
