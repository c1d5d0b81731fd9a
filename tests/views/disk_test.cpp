#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capture/capture_file.h"
#include "screen/screen.h"
#include "sources/proc_disk.h"
#include "support/support.h"
#include "support/terminal.h"
#include "views/disk.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// One disk as its diskstats counters: reads, sectors read, writes, sectors
// written, milliseconds doing I/O, requests in flight.
struct counters {
    std::string name;
    uint64_t reads, rsect, writes, wsect, io_ms, inflight = 0;
};

disk_table table(const std::vector<counters> &disks)
{
    std::string text;
    int minor = 0;
    for (const counters &c : disks)
        text += "8 " + std::to_string(minor++) + " " + c.name + " " + std::to_string(c.reads) + " 0 " +
                std::to_string(c.rsect) + " 0 " + std::to_string(c.writes) + " 0 " + std::to_string(c.wsect) +
                " 0 " + std::to_string(c.inflight) + " " + std::to_string(c.io_ms) + " 0\n";
    proc_file f;
    proc_set_text(f, text.data(), text.size());
    disk_table t;
    parse_diskstats(f, 0, t);
    return t;
}

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        out.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

const disk_row &row_named(const disk_fig &fig, const std::string &name)
{
    for (int i = 0; i < fig.disks; i++)
        if (fig.rows[static_cast<size_t>(i)].name == name)
            return fig.rows[static_cast<size_t>(i)];
    throw std::runtime_error("no row " + name);
}

} // namespace

// Rates over the seconds between the readings: busy from the 10 ms busy
// units, kilobytes from sectors, kilobytes per transfer, 0 for a counter
// that went back.
TEST(disk_figures, rates_of_one_interval)
{
    disk_table q = table({{"sda", 100, 800, 50, 400, 5000}, {"sdb", 10, 20, 0, 0, 900}, {"sdc", 0, 0, 4, 8, 0}});
    disk_table p = table({{"sda", 200, 1600, 100, 800, 5500, 3}, {"sdb", 12, 26, 0, 0, 800}, {"sdc", 0, 0, 4, 8, 0}});
    disk_fig fig;
    disk_figures(p, q, 2.0, fig);
    ASSERT_EQ(fig.disks, 3);
    const disk_row &a = fig.rows[0];
    EXPECT_DOUBLE_EQ(a.busy, 25.0);     // 50 units of 10 ms over 2 s
    EXPECT_DOUBLE_EQ(a.read, 200.0);    // 800 sectors = 400 KB over 2 s
    EXPECT_DOUBLE_EQ(a.write, 100.0);
    EXPECT_EQ(a.xfers, 150);
    EXPECT_DOUBLE_EQ(a.xfers_per_sec, 75.0);
    EXPECT_DOUBLE_EQ(a.bsize, 4.0);     // 600 KB over 150 transfers
    EXPECT_EQ(a.inflight, 3u);
    const disk_row &b = fig.rows[1];
    EXPECT_DOUBLE_EQ(b.busy, 0.0);      // the busy counter went back
    EXPECT_DOUBLE_EQ(b.bsize, 1.5);     // 3 KB over 2 transfers: no remainder dropped
    EXPECT_DOUBLE_EQ(fig.rows[2].bsize, 0.0);   // no transfers
    EXPECT_STREQ(fig.top_name, "sda");
    EXPECT_DOUBLE_EQ(fig.top_busy, 25.0);

    disk_figures(p, q, 0.0, fig);       // no time between the readings
    EXPECT_DOUBLE_EQ(fig.rows[0].busy, 0.0);
    EXPECT_DOUBLE_EQ(fig.rows[0].read, 0.0);
}

// A counter past 2^32 that keeps growing gives its true rate.
TEST(disk_figures, counters_past_2_to_the_32)
{
    const uint64_t big = (1ULL << 33) + 12345;   // sectors: 4 TB and more read
    disk_table q = table({{"nvme0n1", 5000000000ULL, big, 1, 2, 4294967290ULL}});
    disk_table p = table({{"nvme0n1", 5000010000ULL, big + 2 * 1048576 * 10, 1, 2, 4294967290ULL + 1000}});
    disk_fig fig;
    disk_figures(p, q, 10.0, fig);
    EXPECT_DOUBLE_EQ(fig.rows[0].read, 1048576.0);   // 1 GB/s
    EXPECT_DOUBLE_EQ(fig.rows[0].busy, 10.0);
    EXPECT_DOUBLE_EQ(fig.rows[0].xfers_per_sec, 1000.0);
    EXPECT_DOUBLE_EQ(fig.rows[0].bsize, 1048.576);   // 10485760 KB / 10000
}

// Devices come and go between readings: every disk keeps its own rates,
// peaks and capture column; a new disk shows 0 first and gets no column; a
// gone one writes 0.0 (rrd U) in its column; every data line has as many
// fields as its header.
TEST(disk_view, a_device_appears_and_one_disappears)
{
    disk_table t0 = table({{"sda", 100, 1000, 0, 0, 1000}, {"sdb", 100, 1000, 0, 0, 1000},
                           {"sdc", 100, 1000, 0, 0, 1000}});
    disk_table t1 = table({{"sda", 100, 1200, 0, 0, 1100}, {"sdb", 100, 1400, 0, 0, 1400},
                           {"sdc", 100, 1800, 0, 0, 1900}});
    // sdb has gone, sdx did its first I/O and stands before sdc.
    disk_table t2 = table({{"sda", 100, 1400, 0, 0, 1200}, {"sdx", 100, 9000, 0, 0, 9000},
                           {"sdc", 100, 2600, 0, 0, 2800}});
    disk_view view;
    disk_columns(view, t0);

    disk_fig &fig = view.fig;
    disk_figures(t1, t0, 1.0, fig);
    disk_bookkeeping(view, fig, true);
    EXPECT_DOUBLE_EQ(row_named(fig, "sdb").busy_peak, 40.0);
    EXPECT_DOUBLE_EQ(row_named(fig, "sdc").busy_peak, 90.0);

    disk_figures(t2, t1, 1.0, fig);
    disk_bookkeeping(view, fig, true);
    ASSERT_EQ(fig.disks, 3);
    EXPECT_DOUBLE_EQ(row_named(fig, "sda").busy, 10.0);
    EXPECT_DOUBLE_EQ(row_named(fig, "sda").read, 100.0);
    EXPECT_DOUBLE_EQ(row_named(fig, "sdx").busy, 0.0);     // no previous record
    EXPECT_DOUBLE_EQ(row_named(fig, "sdx").read, 0.0);
    EXPECT_DOUBLE_EQ(row_named(fig, "sdc").busy, 90.0);    // its own counters, not sdb's
    EXPECT_DOUBLE_EQ(row_named(fig, "sdc").read, 400.0);
    EXPECT_DOUBLE_EQ(row_named(fig, "sdc").busy_peak, 90.0);
    EXPECT_DOUBLE_EQ(row_named(fig, "sdx").busy_peak, 0.0); // not sdb's 40
    EXPECT_EQ(row_named(fig, "sdc").cell, 2);              // cells by position in the table

    for (int rrd = 0; rrd <= 1; rrd++) {
        SCOPED_TRACE(rrd ? "rrd" : "spreadsheet");
        capture_file fp;
        disk_write_header(fp, view, "host", 150);
        disk_write(fp, view, fig, rrd ? "1709633707" : "T0002", rrd, 150);
        std::vector<std::string> lines = split_lines(std::string(pending(fp)));
        ASSERT_EQ(lines.size(), 10u);
        EXPECT_EQ(lines[0], "DISKBUSY,Disk %Busy host,sda,sdb,sdc");
        if (rrd) {
            EXPECT_EQ(lines[5], "rrdtool update diskbusy.rrd 1709633707:10.0:U:90.0");
            EXPECT_EQ(lines[6], "rrdtool update diskread.rrd 1709633707:100.0:U:400.0");
        } else {
            EXPECT_EQ(lines[5], "DISKBUSY,T0002,10.0,0.0,90.0");
            EXPECT_EQ(lines[6], "DISKREAD,T0002,100.0,0.0,400.0");
            for (int s = 0; s < 5; s++)
                EXPECT_EQ(fields(lines[static_cast<size_t>(5 + s)]).size(),
                          fields(lines[static_cast<size_t>(s)]).size()) << lines[static_cast<size_t>(5 + s)];
        }
    }

    disk_peak_reset(view);
    disk_bookkeeping(view, fig, false);
    EXPECT_DOUBLE_EQ(row_named(fig, "sdc").busy_peak, 0.0);
}

TEST(disk_view, map_characters_and_cells)
{
    const std::pair<double, char> levels[] = {{80.0, 'X'}, {80.1, '#'}, {60.0, 'O'}, {40.0, 'o'}, {30.0, '+'},
                                              {20.0, '-'}, {10.0, '.'}, {5.01, '.'}, {5.0, '_'}, {0.0, '_'}};
    for (auto [busy, c] : levels)
        EXPECT_EQ(disk_map_char(busy), c) << busy;
    EXPECT_EQ(disk_map_cell("hdisk70", 0), 70);
    EXPECT_EQ(disk_map_cell("hdisk", 4), 4);
    EXPECT_EQ(disk_map_cell("hdisk1x", 4), 4);
    EXPECT_EQ(disk_map_cell("hdisk10000", 6), 6);   // no pad thousands of rows high
    EXPECT_EQ(disk_map_cell("nvme1n1", 5), 5);   // a digit in the sixth place is no disk number
    EXPECT_EQ(disk_map_cell("sda", 3), 3);

    test_terminal term(40, 120);
    disk_table q = table({{"sda", 1, 0, 0, 0, 0}, {"sdb", 1, 0, 0, 0, 0}, {"hdisk70", 1, 0, 0, 0, 0}});
    disk_table p = table({{"sda", 1, 0, 0, 0, 900}, {"sdb", 1, 0, 0, 0, 250}, {"hdisk70", 1, 0, 0, 0, 0}});
    disk_view view;
    disk_figures(p, q, 1.0, view.fig);
    disk_bookkeeping(view, view.fig, true);
    EXPECT_EQ(view.mapmax, 70);
    EXPECT_EQ(disk_map_rows(view.mapmax), 5);
    pad_sized(view.mappad, disk_map_pad_rows(view.mapmax));
    disk_map_paint(view.mappad, view.fig);
    EXPECT_EQ(cells(view.mappad, 0, 1, 14), "Disk %Busy Map");
    EXPECT_EQ(cells(view.mappad, 0, 20, 10), "Key: #=80%");
    EXPECT_EQ(cells(view.mappad, 3, 0, 16), "hdisk0 to 63 #+ ");
    EXPECT_EQ(cells(view.mappad, 4, 19, 1), "_");   // hdisk70: row 4, column 19

    // A table of 200 disks spreads over four grid rows, on a pad sized for it.
    std::vector<counters> many;
    for (int i = 0; i < 200; i++)
        many.push_back({"sd" + std::to_string(i), 1, 0, 0, 0, 0});
    disk_table big = table(many);
    disk_view v2;
    disk_figures(big, big, 1.0, v2.fig);
    disk_bookkeeping(v2, v2.fig, true);
    EXPECT_EQ(v2.mapmax, 199);
    pad_sized(v2.mappad, disk_map_pad_rows(v2.mapmax));
    disk_map_paint(v2.mappad, v2.fig);
    EXPECT_EQ(cells(v2.mappad, 6, 13, 8), "________");   // cells 192..199
    EXPECT_EQ(cells(v2.mappad, 6, 21, 1), " ");
    delwin(view.mappad);
    delwin(v2.mappad);
}

namespace {

struct disk_panel {
    test_terminal term{40, 160};
    disk_view view;
    disk_panel() { pad_sized(view.pad, 10); }
    ~disk_panel() { delwin(view.pad); }
    // One interval of 1 s from q to p, as the interactive pass does it.
    void pass(const disk_table &p, const disk_table &q, disk_show show_disk, int show_idle = 1)
    {
        disk_figures(p, q, 1.0, view.fig);
        disk_bookkeeping(view, view.fig, true);
        disk_paint(view.pad, view.fig, DISK_STATS, show_disk, show_idle, 1);
    }
};

} // namespace

TEST(disk_paint, statistics_style)
{
    disk_panel dp;
    disk_table q = table({{"sda", 1, 0, 0, 0, 0}, {"nvme0n1p12", 1, 0, 0, 0, 0}});
    disk_table p = table({{"sda", 101, 600, 50, 200, 1300, 2}, {"nvme0n1p12", 1, 0, 10, 0, 5}});
    dp.pass(p, q, disk_show::stats);
    EXPECT_EQ(row_text(dp.view.pad, 0).substr(0, 10), " Disk I/O ");
    EXPECT_EQ(cells(dp.view.pad, 0, 15, 17), "(/proc/diskstats)");
    EXPECT_EQ(cells(dp.view.pad, 0, 40, 29), "all data is Kbytes per second");
    EXPECT_EQ(row_text(dp.view.pad, 1),
              "DiskName Busy    Read    Write       Xfers   Size  Peak%  Peak-RW    InFlight");
    // Busy time of 130 % of the interval shows as 100 %, in the Peak% column too.
    EXPECT_EQ(row_text(dp.view.pad, 2), "sda      100%    300.0    100.0KB/s  150.0   2.7KB  100%     400.0KB/s   2");
    EXPECT_EQ(row_text(dp.view.pad, 3).substr(0, 13), "me0n1p12   0%");   // the last 8 characters

    // Minimum mode: the idle disk has no row but still counts.
    dp.pass(p, q, disk_show::stats, 0);
    EXPECT_EQ(row_text(dp.view.pad, 2).substr(0, 3), "sda");
    EXPECT_EQ(row_text(dp.view.pad, 3), "");
    EXPECT_EQ(disk_panel_rows(dp.view.fig, 0), 3);
    EXPECT_EQ(disk_panel_rows(dp.view.fig, 1), 4);
}

TEST(disk_paint, bar_rows_split_busy_into_writes_and_reads_with_the_peak_marker)
{
    disk_panel dp;
    // busy 30%, read 300 KB/s, write 100 KB/s.
    disk_table q = table({{"sda", 1, 0, 1, 0, 0}, {"sdb", 1, 0, 0, 0, 0}});
    disk_table p = table({{"sda", 11, 600, 11, 200, 300}, {"sdb", 1, 0, 0, 0, 0}});
    dp.pass(p, q, disk_show::graphs);
    EXPECT_EQ(row_text(dp.view.pad, 1),
              "DiskName Busy  Read WriteKB|0          |25         |50          |75       100|");
    std::string row = cells(dp.view.pad, 2, 0, 79);
    EXPECT_EQ(row.substr(0, 27), "sda       30%  300.0  100.0");
    EXPECT_EQ(row.substr(27, 1), "|");
    EXPECT_EQ(row.substr(28, 4), "WWWW");
    EXPECT_EQ(row.substr(32, 11), "RRRRRRRRRRR");
    EXPECT_EQ(row.substr(43, 1), ">");               // the peak of 30 over the last R
    EXPECT_EQ(row.substr(44, 33), std::string(33, ' '));
    EXPECT_EQ(row.substr(77, 1), "|");
    EXPECT_EQ(cell_pair(dp.view.pad, 2, 28), 4);
    EXPECT_EQ(cell_pair(dp.view.pad, 2, 40), 6);
    EXPECT_EQ(cells(dp.view.pad, 3, 27, 2), "|>");    // idle: the bar is empty, the peak at 0

    // 130% busy: the figure, the bar and the stored peak stop at 100.
    disk_table p2 = table({{"sda", 21, 1200, 21, 400, 1600}, {"sdb", 1, 0, 0, 0, 0}});
    dp.pass(p2, p, disk_show::graphs);
    EXPECT_EQ(cells(dp.view.pad, 2, 0, 13), "sda      100%");
    EXPECT_EQ(cells(dp.view.pad, 2, 78, 1), ">");
    EXPECT_DOUBLE_EQ(dp.view.peaks[0].busy, 100.0);

    // A source without busy time.
    disk_table pq = table({{"hda", 1, 0, 0, 0, 0}});
    disk_table pp = table({{"hda", 11, 100, 0, 0, 0}});
    disk_panel dp2;
    dp2.pass(pp, pq, disk_show::graphs);
    EXPECT_EQ(row_text(dp2.view.pad, 2).substr(27), "|>disk busy not available" + std::string(25, ' ') + "|");
}

TEST(disk_paint, verbose_check_levels)
{
    test_terminal term(40, 120);
    WINDOW *verb = newpad(8, pad_cols);
    const struct {
        double busy;
        const char *status;
        int pair;
    } cases[] = {{0.0, "     OK", 2}, {40.0, "     OK", 2}, {40.1, "Warning", 3}, {60.0, "Warning", 3},
                 {60.1, " DANGER", 1}};
    for (const auto &c : cases) {
        disk_fig fig;
        fig.top_busy = c.busy;
        fig.top_name = c.busy > 0 ? "sdb" : "";
        werase(verb);
        disk_verbose_paint(verb, fig, 1);
        EXPECT_EQ(cells(verb, 3, 0, 7), c.status) << c.busy;
        EXPECT_EQ(cell_pair(verb, 3, 1), c.pair) << c.busy;
        if (c.busy == 0.0) {
            EXPECT_EQ(row_text(verb, 3), "     OK -> Top Disk          %busy   0.0%       >40%    >60%");
        }
    }
    disk_fig fig;
    fig.top_busy = 61;
    fig.top_name = "sd\x1b[2J";
    werase(verb);
    disk_verbose_paint(verb, fig, 0);
    EXPECT_EQ(cells(verb, 3, 8, 33), "-> Top Disk  sd^[[2J %busy  61.0%");
    fig.top_name = "dm-name-longer";
    werase(verb);
    disk_verbose_paint(verb, fig, 0);
    EXPECT_EQ(cells(verb, 3, 8, 39), "-> Top Disk dm-name-longer %busy  61.0%");
    delwin(verb);
}

// Blocks of disks_per_line disks: DISKBUSY, DISKBUSY1, ... Busy above 100
// is not a number: 101.00, or U in the rrd form, also when it is every
// value of a block.
TEST(disk_write, blocks_and_busy_out_of_range)
{
    struct block_name {
        int block;
        const char *line, *rrd;
    } names[] = {{0, "DISKBUSY", "diskbusy.rrd"}, {1, "DISKBUSY1", "diskbusy1.rrd"}, {16, "DISKBUSY16", "diskbusy16.rrd"}};
    for (const block_name &b : names) {
        char name[32];
        section_line_name(section::disk_busy, b.block, name, sizeof name);
        EXPECT_STREQ(name, b.line);
        section_rrd_file(section::disk_busy, b.block, name, sizeof name);
        EXPECT_STREQ(name, b.rrd);
    }

    std::vector<counters> seven;
    for (int i = 0; i < 7; i++)
        seven.push_back({"sd" + std::string(1, static_cast<char>('a' + i)), 1, 0, 0, 0, 0});
    disk_table q = table(seven);
    seven[0].io_ms = 10040;   // 100.4 % over 10 s
    seven[1].io_ms = 10000;   // 100.0 %
    for (int i = 3; i < 6; i++)
        seven[static_cast<size_t>(i)].io_ms = 20000;   // the whole second block at 200 %
    disk_table p = table(seven);
    disk_view view;
    disk_columns(view, q);
    disk_figures(p, q, 10.0, view.fig);
    EXPECT_DOUBLE_EQ(view.fig.rows[0].busy, 100.0);
    EXPECT_TRUE(view.fig.rows[0].busy_out_of_range);
    EXPECT_FALSE(view.fig.rows[1].busy_out_of_range);
    capture_file fp;
    disk_write_header(fp, view, "run", 3);
    disk_write(fp, view, view.fig, "T0005", 0, 3);
    std::vector<std::string> lines = split_lines(std::string(pending(fp)));
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines[0], "DISKBUSY,Disk %Busy run,sda,sdb,sdc");
    EXPECT_EQ(lines[1], "DISKBUSY1,Disk %Busy run,sdd,sde,sdf");
    EXPECT_EQ(lines[2], "DISKBUSY2,Disk %Busy run,sdg");
    EXPECT_EQ(lines[3], "DISKREAD,Disk Read KB/s run,sda,sdb,sdc");
    EXPECT_EQ(lines[9], "DISKXFER,Disk transfers per second run,sda,sdb,sdc");
    EXPECT_EQ(lines[12], "DISKBSIZE,Disk Block Size run,sda,sdb,sdc");
    EXPECT_EQ(lines[15], "DISKBUSY,T0005,101.00,100.0,0.0");
    EXPECT_EQ(lines[16], "DISKBUSY1,T0005,101.00,101.00,101.00");
    EXPECT_EQ(lines[17], "DISKBUSY2,T0005,0.0");
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(fields(lines[static_cast<size_t>(15 + i)]).size(), fields(lines[static_cast<size_t>(i)]).size())
            << lines[static_cast<size_t>(15 + i)];

    capture_file rrd;
    disk_write(rrd, view, view.fig, "1709633707", 1, 3);
    std::vector<std::string> r = split_lines(std::string(pending(rrd)));
    ASSERT_EQ(r.size(), 15u);
    EXPECT_EQ(r[0], "rrdtool update diskbusy.rrd 1709633707:U:100.0:0.0");
    EXPECT_EQ(r[1], "rrdtool update diskbusy1.rrd 1709633707:U:U:U");
    EXPECT_EQ(r[2], "rrdtool update diskbusy2.rrd 1709633707:0.0");

    // No disks at start-up: no header and no data lines at all.
    disk_view none;
    capture_file empty;
    disk_write_header(empty, none, "run", 150);
    disk_write(empty, none, view.fig, "T0001", 0, 150);
    EXPECT_EQ(pending(empty), "");
}

// Past the sixteenth block the numbers go on: after sorting, every data
// line still has a header line of its own name, and no two blocks share one.
TEST(disk_write, every_block_named_apart)
{
    std::vector<counters> sixty;
    for (int i = 0; i < 60; i++)
        sixty.push_back({"sd" + std::to_string(i), 1, 0, 0, 0, 0});
    disk_table t = table(sixty);
    disk_view view;
    disk_columns(view, t);
    disk_figures(t, t, 1.0, view.fig);
    capture_file fp;
    disk_write_header(fp, view, "run", 3);
    disk_write(fp, view, view.fig, "T0001", 0, 3);
    std::map<std::string, std::string> header;   // section name -> its disks
    std::map<std::string, int> data;             // section name -> data lines
    for (const std::string &line : split_lines(std::string(pending(fp)))) {
        std::vector<std::string> f = fields(line);
        if (f[1] == "T0001") {
            data[f[0]]++;
            EXPECT_EQ(f.size(), fields(header[f[0]]).size() + 2) << line;
        } else {
            EXPECT_EQ(header.count(f[0]), 0u) << "second header " << line;
            header[f[0]] = line.substr(line.find(',', line.find(',') + 1) + 1);
        }
    }
    EXPECT_EQ(header.size(), 100u);   // 20 blocks of each of the five sections
    EXPECT_EQ(data.size(), 100u);
    EXPECT_EQ(header["DISKBUSY15"], "sd45,sd46,sd47");
    EXPECT_EQ(header["DISKBUSY16"], "sd48,sd49,sd50");
    EXPECT_EQ(header["DISKBSIZE19"], "sd57,sd58,sd59");
    for (const auto &[name, n] : data)
        EXPECT_EQ(n, 1) << name;
}

TEST(disk_write, names_with_control_characters)
{
    disk_table t = table({{"sd\x01x,y", 1, 0, 0, 0, 0}});
    disk_view view;
    disk_columns(view, t);
    capture_file fp;
    disk_write_header(fp, view, "run", 150);
    EXPECT_EQ(split_lines(std::string(pending(fp)))[0], "DISKBUSY,Disk %Busy run,sd?x?y");
}
