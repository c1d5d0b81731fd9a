// pelk-report without a browser: the reduction of long series, the charts
// chosen for the sections a file has, busiest-first selection, the page's
// self-containment and escaping, and the program's messages and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "capture_reader/capture_reader.h"
#include "capture_synth.h"
#include "export/export_support.h"
#include "report/model.h"
#include "report/page.h"
#include "report/report.h"
#include "report/series.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::report;
using namespace pelk::test;

namespace {

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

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

// Runs report_main with output captured in files.
struct main_result {
    int status;
    std::string out, err;
};
main_result run_main(const std::vector<std::string> &args)
{
    temp_dir io;
    FILE *out = fopen(io.file("out").c_str(), "w+e"), *err = fopen(io.file("err").c_str(), "w+e");
    int status = report_main(args, out, err);
    fclose(out);
    fclose(err);
    return {status, read_file(io.file("out")), read_file(io.file("err"))};
}

} // namespace

TEST(report_series, buckets_keep_mean_and_max)
{
    // Every snapshot its own bucket when there is room.
    EXPECT_EQ(bucket_starts(3, 10), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(bucket_starts(10, 4), (std::vector<size_t>{0, 2, 5, 7}));
    EXPECT_TRUE(bucket_starts(0, 4).empty());

    reduced_series r = reduce({1, 3, nan_v, 8, nan_v, nan_v, 2, 2, 2, 10}, bucket_starts(10, 4));
    ASSERT_EQ(r.mean.size(), 4u);
    EXPECT_EQ(r.mean[0], 2);
    EXPECT_EQ(r.max[0], 3);
    EXPECT_EQ(r.mean[1], 8);   // absent values do not count
    EXPECT_EQ(r.max[1], 8);
    EXPECT_EQ(r.mean[2], 2);
    EXPECT_EQ(r.max[3], 10);

    // A one-snapshot spike in a week of 10-second snapshots survives the
    // reduction to a thousand points as its bucket's maximum.
    std::vector<double> week(60480, 5.0);
    week[31337] = 99.0;
    std::vector<size_t> starts = bucket_starts(week.size(), 1000);
    reduced_series w = reduce(week, starts);
    EXPECT_EQ(w.mean.size(), 1000u);
    EXPECT_EQ(*std::max_element(w.max.begin(), w.max.end()), 99.0);
    EXPECT_LT(*std::max_element(w.mean.begin(), w.mean.end()), 7.0);

    EXPECT_TRUE(std::isnan(reduce({nan_v, nan_v}, {0}).mean[0]));
}

TEST(report_model, one_chart_per_recorded_area)
{
    synth::synth_shape shape;
    shape.snapshots = 12;
    shape.cpus = 4;
    shape.disks = 20;
    shape.disks_per_line = 7;   // three blocks per disk section
    shape.ticks = true;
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

TEST(report_model, busiest_first)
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

TEST(report_page, self_contained_and_escaped)
{
    synth::synth_shape shape;
    shape.snapshots = 5;
    shape.cpus = 2;
    shape.disks = 3;
    std::string text = synth::synth_capture(shape);
    // A program name that would end the data element early.
    text += "TOP,0000099,T0005,900.0,40.0,10.0,1,1,1,1,1,0,0,</script><b>x\n";
    capture_data d = read_capture(text);
    std::string page = render_page(d, build_model(d), "a<b>.pelk");
    // Nothing is fetched: the only address is the SVG namespace name.
    size_t at = 0;
    while ((at = page.find("://", at)) != std::string::npos) {
        EXPECT_EQ(page.compare(at - 4, 26, "http://www.w3.org/2000/svg"), 0) << page.substr(at - 8, 60);
        at += 3;
    }
    for (const char *fetching : {" src=", "<link", "@import", "url(", "<iframe", "<img"})
        EXPECT_EQ(page.find(fetching), std::string::npos) << fetching;
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    // Text from the file is escaped, in the page and in its data.
    EXPECT_EQ(page.find("<b>x"), std::string::npos);
    EXPECT_EQ(page.find("<b>PREEMPT"), std::string::npos);
    EXPECT_NE(page.find("a&lt;b&gt;.pelk"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;PREEMPT&lt;/b&gt;"), std::string::npos);   // the configuration copy
    EXPECT_NE(page.find("\\u003c/script\\u003e\\u003cb\\u003ex"), std::string::npos);   // a chart's series
    EXPECT_NE(page.find("&lt;/script&gt;&lt;b&gt;x"), std::string::npos);                    // the table

    EXPECT_EQ(json_number(nan_v), "null");
    EXPECT_EQ(json_number(12.5), "12.5");
    EXPECT_EQ(json_number(-0.0), "0");
    EXPECT_EQ(json_number(2685938), "2685938");
    EXPECT_EQ(json_number(0.126), "0.13");
    EXPECT_EQ(json_number(-1e300), "-1e+300");   // a damaged file's number stays short
    EXPECT_EQ(json_string("a\"b\\c\x01"), "\"a\\\"b\\\\c\\u0001\"");
}

TEST(report_page, long_runs_are_reduced_with_their_peaks)
{
    synth::synth_shape shape;
    shape.snapshots = 2500;
    shape.interval = 10;
    shape.cpus = 1;
    shape.disks = 1;
    shape.interfaces = 1;
    shape.processes = 1;
    shape.nfs = false;
    capture_data d = read_capture(synth::synth_capture(shape));
    ASSERT_EQ(d.snapshots.size(), 2500u);
    std::string page = render_page(d, build_model(d), "long.pelk", 500);
    size_t t = page.find("\"t\":["), t2 = page.find("\"t2\":[");
    ASSERT_NE(t, std::string::npos);
    ASSERT_NE(t2, std::string::npos);
    std::string times = page.substr(t + 5, page.find(']', t) - t - 5);
    EXPECT_EQ(std::count(times.begin(), times.end(), ',') + 1, 500);
    // The synthetic file has one burst at 97% on CPU 1: kept as a maximum.
    EXPECT_NE(page.find("\"max\":["), std::string::npos);
    EXPECT_NE(page.find(",97,"), std::string::npos);
    EXPECT_NE(page.find("Charts show at most 500 points for 2500 snapshots"), std::string::npos);
    // A short run is drawn point for point.
    std::string short_page = render_page(d, build_model(d), "long.pelk", 5000);
    EXPECT_EQ(short_page.find("\"t2\":["), std::string::npos);
    EXPECT_EQ(short_page.find("\"max\":["), std::string::npos);
}

TEST(report_main, exit_statuses_and_messages)
{
    temp_dir dir;
    synth::synth_shape shape;
    shape.snapshots = 3;
    shape.cpus = 2;
    shape.disks = 2;
    std::string good = synth::synth_capture(shape);
    write_file(dir.file("good.pelk"), good);
    write_file(dir.file("junk.txt"), "just some\ntext\n");
    std::string damaged = good;
    damaged.insert(damaged.find("ZZZZ,T0002"), "MEM,T0001,oops\n%%% noise %%%\n");
    write_file(dir.file("damaged.pelk"), damaged);
    write_file(dir.file("cut.pelk"), good.substr(0, good.find("DISKREAD,T0003") + 12));
    int damaged_line = 0;
    {
        std::vector<std::string> lines = split_lines(damaged);
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == "%%% noise %%%")
                damaged_line = int(i + 1);
    }

    struct usage_case {
        std::vector<std::string> args;
        const char *message;
    };
    for (const usage_case &c : std::vector<usage_case>{
             {{}, "usage: pelk-report FILE [-o report.html]"},
             {{"-x", dir.file("good.pelk")}, "pelk-report: unknown option -x"},
             {{dir.file("good.pelk"), "-o"}, "pelk-report: -o needs a file name"},
             {{dir.file("good.pelk"), "-o", "a", "-o", "b"}, "pelk-report: -o given twice"},
             {{dir.file("good.pelk"), dir.file("junk.txt")}, "pelk-report: one capture file at a time"}}) {
        main_result r = run_main(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    }
    EXPECT_EQ(run_main({"--help"}).status, 0);

    // No report: a missing file, a file that is no capture, an output that cannot be written.
    main_result missing = run_main({dir.file("none.pelk"), "-o", dir.file("none.html")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "pelk-report: cannot read " + dir.file("none.pelk") + ": No such file or directory\n");
    main_result junk = run_main({dir.file("junk.txt"), "-o", dir.file("junk.html")});
    EXPECT_EQ(junk.status, 1);
    EXPECT_NE(junk.err.find("is not a capture file"), std::string::npos);
    struct stat st;
    EXPECT_NE(stat(dir.file("junk.html").c_str(), &st), 0);
    main_result unwritable = run_main({dir.file("good.pelk"), "-o", dir.file("no/such/dir/r.html")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err.rfind("pelk-report: cannot write " + dir.file("no/such/dir/r.html") + ": ", 0), 0u);

    // Reports: beside the input by default, to standard output with "-o -".
    main_result ok = run_main({dir.file("good.pelk")});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
    EXPECT_NE(read_file(dir.file("good.html")).find("id=\"chart-cpu_all\""), std::string::npos);
    EXPECT_NE(stat(dir.file("good.html.part").c_str(), &st), 0);
    main_result piped = run_main({dir.file("good.pelk"), "-o", "-"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(default_output("runs/host_240305_1015.pelk"), "runs/host_240305_1015.html");
    EXPECT_EQ(default_output("./.hidden"), "./.hidden.html");

    // Damaged lines are named with their numbers; the report is still made.
    main_result dmg = run_main({dir.file("damaged.pelk"), "-o", dir.file("d.html")});
    EXPECT_EQ(dmg.status, 0);
    std::string prefix = "pelk-report: " + dir.file("damaged.pelk") + ":";
    EXPECT_NE(dmg.err.find(prefix + std::to_string(damaged_line) + ": not a capture line: \"%%% noise %%%\""),
              std::string::npos)
        << dmg.err;
    EXPECT_NE(dmg.err.find(prefix + std::to_string(damaged_line - 1) + ": second MEM line for snapshot T0001"),
              std::string::npos)
        << dmg.err;
    std::string dpage = read_file(dir.file("d.html"));
    EXPECT_NE(dpage.find("2 lines of the file could not be read"), std::string::npos);
    EXPECT_NE(dpage.find("line " + std::to_string(damaged_line) + ": not a capture line"), std::string::npos);

    // A run cut short: reported, and its last snapshot left out of the page.
    main_result cut = run_main({dir.file("cut.pelk"), "-o", dir.file("c.html")});
    EXPECT_EQ(cut.status, 0);
    EXPECT_NE(cut.err.find("the run was cut short; its incomplete last snapshot T0003 is left out"), std::string::npos);
    EXPECT_NE(read_file(dir.file("c.html")).find("Snapshots</dt><dd>2 of 3 asked"), std::string::npos);
}

// -o replaces a regular file whole and writes into anything else as a
// shell redirection would: a device, a FIFO and a link stay what they are.
TEST(report_main, outputs_of_every_kind_are_written_into_never_replaced)
{
    temp_dir dir;
    synth::synth_shape shape;
    shape.snapshots = 3;
    shape.cpus = 2;
    shape.disks = 2;
    const std::string in = dir.file("run.pelk");
    write_file(in, synth::synth_capture(shape));
    const std::string page = run_main({in, "-o", "-"}).out;
    ASSERT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    auto kind = [](const std::string &path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    };

    // A regular file: replaced whole, its mode kept.
    write_file(dir.file("old.html"), "old");
    chmod(dir.file("old.html").c_str(), 0600);
    ASSERT_EQ(run_main({in, "-o", dir.file("old.html")}).status, 0);
    EXPECT_EQ(read_file(dir.file("old.html")), page);
    struct stat st;
    ASSERT_EQ(stat(dir.file("old.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link to a file: the target written, the link kept.
    write_file(dir.file("target.html"), "old");
    ASSERT_EQ(symlink("target.html", dir.file("link.html").c_str()), 0);
    ASSERT_EQ(run_main({in, "-o", dir.file("link.html")}).status, 0);
    EXPECT_EQ(kind(dir.file("link.html")), unsigned(S_IFLNK));
    EXPECT_EQ(read_file(dir.file("target.html")), page);

    // A FIFO: the page streams through it to its reader.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    fifo_reader reader(dir.file("fifo"));
    main_result fifo = run_main({in, "-o", dir.file("fifo")});
    std::string through = reader.text();
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_EQ(through, page);
    EXPECT_EQ(kind(dir.file("fifo")), unsigned(S_IFIFO));

    // A link to the system's null device: written into; the device and the
    // link stay (looked at, never written to directly).
    struct stat null_before, null_after;
    ASSERT_EQ(stat("/dev/null", &null_before), 0);
    ASSERT_EQ(symlink("/dev/null", dir.file("null").c_str()), 0);
    EXPECT_EQ(run_main({in, "-o", dir.file("null")}).status, 0);
    EXPECT_EQ(kind(dir.file("null")), unsigned(S_IFLNK));
    ASSERT_EQ(stat("/dev/null", &null_after), 0);
    EXPECT_TRUE(S_ISCHR(null_after.st_mode));
    EXPECT_EQ(null_after.st_ino, null_before.st_ino);
    EXPECT_EQ(null_after.st_rdev, null_before.st_rdev);

    // A device node of its own (the null device again), where it may be made.
    if (mknod(dir.file("dev").c_str(), S_IFCHR | 0666, null_before.st_rdev) == 0) {
        EXPECT_EQ(run_main({in, "-o", dir.file("dev")}).status, 0);
        EXPECT_EQ(kind(dir.file("dev")), unsigned(S_IFCHR));
    }

    // A link to nowhere is not followed to make a file.
    ASSERT_EQ(symlink("nowhere.html", dir.file("dangling.html").c_str()), 0);
    main_result dangling = run_main({in, "-o", dir.file("dangling.html")});
    EXPECT_EQ(dangling.status, 1);
    EXPECT_EQ(kind(dir.file("nowhere.html")), 0u);

    // Nothing was left beside the outputs.
    for (const auto &e : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().find(".html."), std::string::npos) << e.path();
}

// The page never replaces its own capture file: named with -o, through a
// link, or by default for an input that ends in .html already.
TEST(report_main, an_output_that_is_the_input_is_refused)
{
    temp_dir dir;
    synth::synth_shape shape;
    shape.snapshots = 3;
    shape.cpus = 2;
    shape.disks = 2;
    const std::string text = synth::synth_capture(shape);
    write_file(dir.file("cap.html"), text);
    ASSERT_EQ(symlink("cap.html", dir.file("alias.html").c_str()), 0);
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {dir.file("cap.html")},
             {dir.file("cap.html"), "-o", dir.file("cap.html")},
             {dir.file("cap.html"), "-o", dir.file("alias.html")},
             {dir.file("alias.html"), "-o", dir.path + "/./cap.html"}}) {
        main_result r = run_main(args);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_NE(r.err.find("is the capture file itself; name another page with -o"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir.file("cap.html")), text);
    }
}

// What a message quotes from outside (a damaged line, a file name) is
// shown escaped: it cannot retitle or clear the terminal.
TEST(report_main, messages_show_outside_text_escaped)
{
    temp_dir dir;
    synth::synth_shape shape;
    shape.snapshots = 3;
    shape.cpus = 2;
    shape.disks = 2;
    std::string text = synth::synth_capture(shape);
    text.insert(text.find("ZZZZ,T0002"), "\x1b]2;PWNED\x07\x1b[2J\n");
    const std::string odd = dir.file("odd\x1b[2J.pelk");
    write_file(odd, text);
    main_result r = run_main({odd, "-o", dir.file("odd.html")});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("not a capture line: \"\\x1b]2;PWNED\\x07\\x1b[2J\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("odd\\x1b[2J.pelk"), std::string::npos) << r.err;
    main_result missing = run_main({dir.file("gone\x1b]0;x\x07.pelk")});
    EXPECT_EQ(missing.status, 1);
    main_result option = run_main({"-\x1b[2J"});
    EXPECT_EQ(option.status, 2);
    for (const main_result &m : {r, missing, option})
        EXPECT_EQ(m.err.find('\x1b'), std::string::npos) << m.err;
}
