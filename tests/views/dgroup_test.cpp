#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/capture_file.h"
#include "screen/screen.h"
#include "sources/proc_disk.h"
#include "support/run_support.h"
#include "support/support.h"
#include "support/terminal.h"
#include "views/dgroup.h"
#include "views/disk.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// Disks as diskstats counters: reads, sectors read, writes, sectors written, ms doing I/O.
struct counters {
    std::string name;
    uint64_t reads, rsect, writes, wsect, io_ms;
};

disk_table table(const std::vector<counters> &disks)
{
    std::string text;
    for (const counters &c : disks)
        text += "8 0 " + c.name + " " + std::to_string(c.reads) + " 0 " + std::to_string(c.rsect) + " 0 " +
                std::to_string(c.writes) + " 0 " + std::to_string(c.wsect) + " 0 0 " + std::to_string(c.io_ms) +
                " 0\n";
    proc_file f;
    proc_set_text(f, text.data(), text.size());
    disk_table t;
    parse_diskstats(f, 0, t);
    return t;
}

const disk_table four = table({{"sda", 1, 8, 1, 8, 0}, {"sdb", 1, 8, 1, 8, 0}, {"sdc", 1, 8, 1, 8, 0},
                               {"sdd", 1, 8, 1, 8, 0}});

// Loads text against disks; the messages come back in *messages.
dgroup_set load(const std::string &text, const disk_table &disks, std::string *messages = nullptr)
{
    dgroup_set g;
    char *buf = nullptr;
    size_t len = 0;
    FILE *err = open_memstream(&buf, &len);
    load_dgroup_text(text, disks, g, err);
    std::fclose(err);
    if (messages)
        *messages = std::string(buf, len);
    std::free(buf);
    return g;
}

std::string names(const disk_group &grp)
{
    std::string out;
    for (const std::string &d : grp.disks)
        out += (out.empty() ? "" : " ") + d;
    return out;
}

} // namespace

TEST(dgroup_load, words_separators_and_odd_lines)
{
    struct load_case {
        const char *what;
        std::string text;
        std::vector<std::pair<std::string, std::string>> groups;   // name, disks
        std::string messages;
    };
    const load_case cases[] = {
        {"two groups", "database sdb sdc\nlogs sdd\n", {{"database", "sdb sdc"}, {"logs", "sdd"}}, ""},
        {"any punctuation separates", "db sdb,sdc;sdd\n", {{"db", "sdb sdc sdd"}}, ""},
        {"a leading slash is a separator", "db  /dev/sdb\n", {{"db", ""}},
         "pelk: diskgroup file - failed to find disk=dev/sdb for group=db disks known=4\n"},
        {"an unknown disk is left out", "db sdx sdb\n", {{"db", "sdb"}},
         "pelk: diskgroup file - failed to find disk=sdx for group=db disks known=4\n"},
        {"blank and indented lines are odd", "\n  db sda\ng1 sda sda\n", {{"g1", "sda sda"}},
         "pelk: ignoring odd line in diskgroup file \"\\n\"\n"
         "pelk: ignoring odd line in diskgroup file \"  db sda\\n\"\n"},
        {"an odd line is quoted with its control characters escaped", "\x1b]2;x\a sda\r\n", {},
         "pelk: ignoring odd line in diskgroup file \"\\x1b]2;x\\x07 sda\\r\\n\"\n"},
        {"an empty group and a last line without its line end", "empty\t\nlast sdd", {{"empty", ""}, {"last", "sdd"}},
         ""},
        {"names keep case and their - / _", "Grp-1_a/b sda SDA\n", {{"Grp-1_a/b", "sda"}},
         "pelk: diskgroup file - failed to find disk=SDA for group=Grp-1_a/b disks known=4\n"},
        {"a word longer than 1023 characters is refused, naming the line",
         "ok sda\nbig " + std::string(1024, 'x') + " sdb\n",
         {{"ok", "sda"}, {"big", "sdb"}},
         "pelk: diskgroup file line 2: disk name longer than 1023 characters refused\n"},
    };
    for (const load_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        dgroup_set g = load(c.text, four, &messages);
        EXPECT_TRUE(g.loaded);
        ASSERT_EQ(g.groups.size(), c.groups.size());
        int total = 0;
        for (size_t i = 0; i < c.groups.size(); i++) {
            EXPECT_EQ(g.groups[i].name, c.groups[i].first);
            EXPECT_EQ(names(g.groups[i]), c.groups[i].second);
            total += static_cast<int>(g.groups[i].disks.size());
        }
        EXPECT_EQ(g.dgroup_total_disks, total);
        EXPECT_EQ(messages, c.messages);
    }
}

// Any number of groups, any number of disks, lines of any length.
TEST(dgroup_load, no_limits_on_groups_disks_or_line_length)
{
    std::vector<counters> many;
    std::string line = "big";
    for (int i = 0; i < 300; i++) {
        many.push_back({"disk" + std::to_string(i), 1, 2, 0, 0, 0});
        line += " disk" + std::to_string(i);
    }
    std::string text = line + "\n";
    for (int i = 0; i < 100; i++)
        text += "g" + std::to_string(i) + " disk" + std::to_string(i) + "\n";
    disk_table t = table(many);
    std::string messages;
    dgroup_set g = load(text, t, &messages);
    EXPECT_EQ(messages, "");
    ASSERT_EQ(g.groups.size(), 101u);
    EXPECT_EQ(g.groups[0].disks.size(), 300u);
    EXPECT_EQ(g.dgroup_total_disks, 400);

    // The listing continues a group's line after 128 names.
    capture_file fp;
    list_dgroup(fp, g, "host");
    std::vector<std::string> lines = split_lines(std::string(pending(fp)));
    EXPECT_EQ(lines[0], "BBBG,000,User Defined Disk Groups Name,Disks");
    EXPECT_EQ(lines[1].substr(0, 19), "BBBG,001,big,disk0,");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 8), ",disk127");
    EXPECT_EQ(lines[2].substr(0, 31), "BBBG,002,big continued,disk128,");
    EXPECT_EQ(lines[3].substr(0, 31), "BBBG,003,big continued,disk256,");
    EXPECT_EQ(lines[3].substr(lines[3].size() - 8), ",disk299");
    EXPECT_EQ(lines[4], "BBBG,004,g0,disk0");
    EXPECT_EQ(fields(lines[1]).size(), 3u + 128u);
}

TEST(dgroup_load, missing_file_ends_with_status_9)
{
    dgroup_set g;
    char *buf = nullptr;
    size_t len = 0;
    FILE *err = open_memstream(&buf, &len);
    EXPECT_EQ(load_dgroup("/nonexistent/groups", four, g, err), 9);
    std::fclose(err);
    EXPECT_EQ(std::string(buf, len),
              "pelk: opening disk group file: No such file or directory\npelk: failed to open /nonexistent/groups\n");
    std::free(buf);
    EXPECT_FALSE(g.loaded);
}

TEST(dgroup_write, listing_and_headers)
{
    dgroup_set g = load("database sdb sdc\nlogs sdd\n", four);
    capture_file fp;
    list_dgroup(fp, g, "host");
    EXPECT_EQ(pending(fp), "BBBG,000,User Defined Disk Groups Name,Disks\n"
                           "BBBG,001,database,sdb,sdc\n"
                           "BBBG,002,logs,sdd\n"
                           "DGBUSY,Disk Group Busy host,database,logs\n"
                           "DGREAD,Disk Group Read KB/s host,database,logs\n"
                           "DGWRITE,Disk Group Write KB/s host,database,logs\n"
                           "DGSIZE,Disk Group Block Size KB host,database,logs\n"
                           "DGXFER,Disk Group Transfers/s host,database,logs\n");
    dgroup_set none = load("", four);
    capture_file empty;
    list_dgroup(empty, none, "host");
    EXPECT_EQ(split_lines(std::string(pending(empty)))[0], "DGBUSY,Disk Group Busy host");
}

// Figures over one interval of 10 s: busy the mean of the members, reads,
// writes and sizes from the kilobytes the disks moved (not their mean
// transfer size since boot), a gone member idle, a member busy beyond the
// interval marked, and the lines in both forms.
TEST(dgroup_figures, groups_over_one_interval)
{
    disk_table q = table({{"sda", 100, 800, 100, 800, 1000}, {"sdb", 100, 800, 0, 0, 1000},
                          {"sdc", 100, 800, 0, 0, 1000}, {"sdd", 100, 800, 0, 0, 1000}, {"sde", 1, 0, 0, 0, 0}});
    // sda: 100 reads of 100 KB and 100 writes of 800 KB (4 KB a transfer
    // since boot, 4.5 in this interval); 50% busy. sdb: 10% busy, 50 reads
    // of 200 KB. sdc has gone. sdd: idle. sde: 200% busy.
    disk_table p = table({{"sda", 200, 1000, 200, 2400, 6000}, {"sdb", 150, 1200, 0, 0, 2000},
                          {"sdd", 100, 800, 0, 0, 1000}, {"sde", 1, 0, 0, 0, 20000}});
    dgroup_set g = load("one sda\nthree sdb sdc sdd\nnone\nmixed sda sde\n", q);
    dgroup_fig fig;
    dgroup_figures(g, p, q, 10.0, fig);
    ASSERT_EQ(fig.rows.size(), 4u);
    const dgroup_row &one = fig.rows[0];
    EXPECT_DOUBLE_EQ(one.busy, 50.0);
    EXPECT_DOUBLE_EQ(one.read, 10.0);      // 100 KB over 10 s
    EXPECT_DOUBLE_EQ(one.write, 80.0);
    EXPECT_DOUBLE_EQ(one.xfers, 20.0);
    EXPECT_DOUBLE_EQ(one.size_kb, 4.5);    // 900 KB over 200 transfers
    const dgroup_row &three = fig.rows[1];
    EXPECT_DOUBLE_EQ(three.busy, 10.0 / 3);
    EXPECT_DOUBLE_EQ(three.read, 20.0);
    EXPECT_DOUBLE_EQ(three.xfers, 5.0);
    EXPECT_DOUBLE_EQ(fig.rows[2].busy, 0.0);
    EXPECT_DOUBLE_EQ(fig.rows[2].size_kb, 0.0);
    EXPECT_DOUBLE_EQ(fig.rows[3].busy, 75.0);   // sde counts as 100 on the screen
    EXPECT_TRUE(fig.rows[3].busy_out_of_range);

    for (int rrd = 0; rrd <= 1; rrd++) {
        capture_file fp;
        dgroup_write(fp, g, fig, rrd ? "1709633707" : "T0004", rrd);
        std::vector<std::string> lines = split_lines(std::string(pending(fp)));
        ASSERT_EQ(lines.size(), 5u);
        if (rrd) {
            EXPECT_EQ(lines[0], "rrdtool update dgbusy.rdd 1709633707:50.0:3.3:0.0:U");
            EXPECT_EQ(lines[3], "rrdtool update dgbsize.rdd 1709633707:4.5:4.0:0.0:4.5");
        } else {
            EXPECT_EQ(lines[0], "DGBUSY,T0004,50.0,3.3,0.0,101.00");
            EXPECT_EQ(lines[1], "DGREAD,T0004,10.0,20.0,0.0,10.0");
            EXPECT_EQ(lines[2], "DGWRITE,T0004,80.0,0.0,0.0,80.0");
            EXPECT_EQ(lines[3], "DGSIZE,T0004,4.5,4.0,0.0,4.5");
            EXPECT_EQ(lines[4], "DGXFER,T0004,20.0,5.0,0.0,20.0");
        }
    }
}

// On two real readings, a group of each disk has exactly the figures the
// disk view computes for that disk, which both the panels and the capture
// lines show.
TEST(dgroup_figures, a_group_of_one_disk_has_its_disks_figures)
{
    auto diskstats = [](const char *root) {
        std::string text = read_file(fixture_root(root) + "/proc/diskstats");
        proc_file f;
        proc_set_text(f, text.data(), text.size());
        disk_table t;
        parse_diskstats(f, 0, t);
        return t;
    };
    disk_table q = diskstats("sysstat-root1"), p = diskstats("sysstat-root2");
    std::string text;
    for (int i = 0; i < q.disks; i++)
        text += std::string("g ") + q.dk[static_cast<size_t>(i)].dk_name + "\n";
    dgroup_set g = load(text, q);
    dgroup_fig fig;
    dgroup_figures(g, p, q, 0.7, fig);   // seconds that give no round figures
    disk_fig disks;
    disk_figures(p, q, 0.7, disks);
    int moving = 0;
    for (size_t k = 0; k < g.groups.size(); k++) {
        const disk_row &d = disks.rows[static_cast<size_t>(g.groups[k].at[0])];
        SCOPED_TRACE(d.name);
        const dgroup_row &r = fig.rows[k];
        EXPECT_EQ(r.busy, d.busy);
        EXPECT_EQ(r.busy_out_of_range, d.busy_out_of_range);
        EXPECT_EQ(r.read, d.read);
        EXPECT_EQ(r.write, d.write);
        EXPECT_EQ(r.xfers, d.xfers_per_sec);
        EXPECT_EQ(r.size_kb, d.bsize);
        moving += d.read + d.write > 0;
    }
    EXPECT_EQ(moving, 3);   // sdq, sdr and sds
}

// A group moving more than 4 GB in an interval keeps its true rate.
TEST(dgroup_figures, kilobytes_past_4_gb)
{
    // 10000 reads of 1 MB each in the interval: 10 GB.
    disk_table q = table({{"nvme0n1", 10000, 20480000, 0, 0, 0}});
    disk_table p = table({{"nvme0n1", 20000, 40960000, 0, 0, 1000}});
    dgroup_set g = load("fast nvme0n1\n", q);
    dgroup_fig fig;
    dgroup_figures(g, p, q, 1.0, fig);
    EXPECT_DOUBLE_EQ(fig.rows[0].read, 10000.0 * 1024);   // KB/s
}

TEST(dgroup_paint, rows_totals_and_minimum_mode)
{
    test_terminal term(40, 120);
    WINDOW *pad = nullptr;
    pad_sized(pad, 20);
    // Two groups: one disk 90% busy; three disks 10% busy each.
    disk_table q = table({{"sda", 1, 0, 0, 0, 0}, {"sdb", 1, 0, 0, 0, 0}, {"sdc", 1, 0, 0, 0, 0},
                          {"sdd", 1, 0, 0, 0, 0}, {"sde", 1, 0, 0, 0, 0}});
    disk_table p = table({{"sda", 1, 0, 0, 0, 900}, {"sdb", 1, 0, 0, 0, 100}, {"sdc", 1, 0, 0, 0, 100},
                          {"sdd", 1, 0, 0, 0, 100}, {"sde", 21, 0, 0, 0, 0}});
    dgroup_set g = load("hot sda\ncool sdb sdc sdd\nidle sde\n", q);
    dgroup_fig fig;
    dgroup_figures(g, p, q, 1.0, fig);
    dgroup_paint(pad, g, fig, 1);
    EXPECT_EQ(row_text(pad, 0).substr(0, 16), " Disk-Group-I/O ");
    EXPECT_EQ(row_text(pad, 1), " Name          Disks AvgBusy Read|Write-KB/s  TotalMB/s   xfers/s BlockSizeKB");
    EXPECT_EQ(row_text(pad, 2), " hot                1  90.0%       0.0|0.0          0.0       0.0    0.0");
    EXPECT_EQ(row_text(pad, 3), " cool               3  10.0%       0.0|0.0          0.0       0.0    0.0");
    // The mean over all five group disks: (90 + 30 + 0) / 5.
    EXPECT_EQ(row_text(pad, 5), " Groups= 3 TOTALS   5  24.0%       0.0|0.0          0.0      20.0");
    EXPECT_EQ(dgroup_panel_rows(g), 6);

    // Minimum mode: groups that moved less than 1 KB/s either way get no row.
    disk_table p2 = table({{"sda", 11, 80, 0, 0, 900}, {"sdb", 1, 0, 0, 0, 100}, {"sdc", 1, 0, 0, 0, 100},
                           {"sdd", 1, 0, 0, 0, 100}, {"sde", 21, 0, 0, 0, 0}});
    dgroup_figures(g, p2, q, 1.0, fig);
    dgroup_paint(pad, g, fig, 0);
    EXPECT_EQ(row_text(pad, 2).substr(0, 4), " hot");
    EXPECT_EQ(row_text(pad, 3).substr(0, 20), " Groups= 1 TOTALS   ");

    dgroup_set none;
    dgroup_paint(pad, none, fig, 1);
    EXPECT_EQ(row_text(pad, 1), " No Disk Groups found use -g groupfile when starting pelk");
    EXPECT_EQ(dgroup_panel_rows(none), 2);
    delwin(pad);
}

// Both disk areas divide by the time between the two disk readings, not by
// the interval's length: under load a later source is read seconds after
// the snapshot began.
TEST(dgroup_area, rates_over_the_gap_between_the_disk_readings)
{
    data q, p;
    q.disk = table({{"sda", 1, 0, 0, 0, 0}});
    p.disk = table({{"sda", 101, 4000, 0, 0, 1000}});   // 2000 KB read, 100 units of 10 ms busy
    q.dk_at = reading_time{100.0, 1};
    p.dk_at = reading_time{104.0, 2};                    // read 4 s apart
    settings set;
    const readers rd;
    const host_facts host = fixed_host();
    interval iv{p, q, 10.0, "T0002", 2, 0, set, rd, host};
    disk_view view;
    disk_columns(view, q.disk);
    dgroup_set g = load("all sda\n", q.disk);
    capture_file fp;
    disk_area(iv, view, area_out{nullptr, &fp});
    dgroup_area(iv, g, area_out{nullptr, &fp});
    std::vector<std::string> lines = split_lines(std::string(pending(fp)));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "DISKBUSY,T0002,25.0");
    EXPECT_EQ(lines[1], "DISKREAD,T0002,500.0");
    EXPECT_EQ(lines[5], "DGBUSY,T0002,25.0");
    EXPECT_EQ(lines[6], "DGREAD,T0002,500.0");
}
