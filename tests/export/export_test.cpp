// pelk-export without the engines: the names and values of the series, the
// zone of local capture times, rrd data source names, and what bad input
// and refusals get from the program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "capture_reader/capture_reader.h"
#include "capture_synth.h"
#include "export/figures.h"
#include "export/rrd.h"
#include "export/zone.h"
#include "export_support.h"
#include "support/support.h"

namespace pelk::test {
namespace {

using labels = std::vector<std::pair<std::string, std::string>>;

const export_series *find_series(const std::vector<export_series> &all, const std::string &family, const labels &l)
{
    for (const export_series &s : all)
        if (s.family == family && s.labels == l)
            return &s;
    return nullptr;
}

bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

synth::synth_shape small_shape()
{
    synth::synth_shape sh;
    sh.snapshots = 12;
    sh.interval = 60;
    sh.cpus = 4;
    sh.disks = 8;
    sh.interfaces = 2;
    sh.filesystems = 3;
    sh.processes = 3;
    sh.groups = 2;
    sh.ticks = true;
    sh.host = "alpha";
    return sh;
}

TEST(export_series, every_section_under_its_name_with_the_file_values)
{
    capture_data d = read_capture(synth::synth_capture(small_shape()));
    ASSERT_TRUE(d.problems.empty());
    std::vector<export_series> all = capture_series(d);

    struct want {
        std::string family;
        labels l;
        std::string section, column;
    };
    const std::vector<want> table = {
        {"pelk_cpu_user_percent", {{"cpu", "0"}}, "CPU01", "User%"},
        {"pelk_cpu_wait_percent", {{"cpu", "3"}}, "CPU04", "Wait%"},
        {"pelk_cpu_total_idle_percent", {}, "CPU_ALL", "Idle%"},
        {"pelk_cpus", {}, "CPU_ALL", "CPUs"},
        {"pelk_cpu_total_user_ticks", {}, "CPUTICKS_ALL", "user"},
        {"pelk_memory_free_megabytes", {}, "MEM", "memfree"},
        {"pelk_memory_swap_free_megabytes", {}, "MEM", "swapfree"},
        {"pelk_proc_context_switches_per_second", {}, "PROC", "pswitch"},
        {"pelk_vm_nr_dirty_pages", {}, "VM", "nr_dirty"},
        {"pelk_vm_pgpgin_per_interval", {}, "VM", "pgpgin"},
        {"pelk_hugepages_free_pages", {}, "HUGEPAGES", "HugeFree"},
        {"pelk_network_read_kilobytes_per_second", {{"interface", "lo"}}, "NET", "lo-read-KB/s"},
        {"pelk_network_write_packets_per_second", {{"interface", "eth0"}}, "NETPACKET", "eth0-write/s"},
        {"pelk_disk_read_kilobytes_per_second", {{"disk", "sdb"}}, "DISKREAD", "sdb"},
        {"pelk_disk_block_size_kilobytes", {{"disk", "sdh"}}, "DISKBSIZE", "sdh"},
        {"pelk_disk_group_busy_percent", {{"group", "group1"}}, "DGBUSY", "group1"},
        {"pelk_filesystem_used_percent", {{"mount", "/boot"}}, "JFSFILE", "/boot"},
        {"pelk_nfs_client_v3_operations_per_second", {{"op", "read"}}, "NFSCLIV3", "read"},
        {"pelk_nfs_server_v2_operations_per_second", {{"op", "getattr"}}, "NFSSVRV2", "getattr"},
    };
    for (const want &w : table) {
        SCOPED_TRACE(w.family);
        const export_series *s = find_series(all, w.family, w.l);
        ASSERT_NE(s, nullptr);
        const capture_section *sec = find_section(d, w.section);
        ASSERT_NE(sec, nullptr);
        int col = column_index(*sec, w.column);
        ASSERT_GE(col, 0);
        ASSERT_EQ(s->values.size(), d.snapshots.size());
        for (size_t i = 0; i < d.snapshots.size(); ++i)
            EXPECT_TRUE(same(s->values[i], sec->rows[i][size_t(col)])) << i;
    }

    // Busy is user + sys, per CPU and for all of them.
    const capture_section *cpu4 = find_section(d, "CPU04");
    const export_series *busy = find_series(all, "pelk_cpu_busy_percent", {{"cpu", "3"}});
    ASSERT_TRUE(busy && cpu4);
    for (size_t i = 0; i < d.snapshots.size(); ++i)
        EXPECT_DOUBLE_EQ(busy->values[i], cpu4->rows[i][0] + cpu4->rows[i][1]);
    EXPECT_NE(find_series(all, "pelk_cpu_total_busy_percent", {}), nullptr);

    // The recorder's marks: -1 (bigfree), -0.0 (hightotal) and a busy
    // figure out of range (disk sdh at the burst) are no values.
    EXPECT_EQ(find_series(all, "pelk_memory_big_free_megabytes", {}), nullptr);
    EXPECT_EQ(find_series(all, "pelk_memory_high_total_megabytes", {}), nullptr);
    const capture_section *dbusy = find_section(d, "DISKBUSY");
    const export_series *sdh = find_series(all, "pelk_disk_busy_percent", {{"disk", "sdh"}});
    ASSERT_TRUE(dbusy && sdh);
    int marked = 0;
    for (size_t i = 0; i < d.snapshots.size(); ++i) {
        if (dbusy->rows[i][7] > 100) {
            ++marked;
            EXPECT_TRUE(std::isnan(sdh->values[i]));
        } else {
            EXPECT_EQ(sdh->values[i], dbusy->rows[i][7]);
        }
    }
    EXPECT_EQ(marked, 1);

    // Top processes: one series per process, values where it was listed.
    const export_series *pg =
        find_series(all, "pelk_process_cpu_percent", {{"pid", "1000"}, {"command", "postgres"}});
    ASSERT_NE(pg, nullptr);
    size_t listed = 0;
    for (const capture_top &t : d.top) {
        if (t.pid == 1000) {
            EXPECT_EQ(value_at(*pg, t.snapshot), t.cpu);
            ++listed;
        }
    }
    EXPECT_EQ(pg->values.size(), listed);   // only where it was listed
    EXPECT_NE(find_series(all, "pelk_process_resident_kilobytes", {{"pid", "1014"}, {"command", "worker,a"}}),
              nullptr);

    // Names in the ecosystem's form, each series once.
    std::regex name("pelk_[a-z0-9_]*[a-z0-9]");
    std::set<std::string> seen;
    for (const export_series &s : all) {
        EXPECT_TRUE(std::regex_match(s.family, name)) << s.family;
        std::string key = s.family;
        for (auto &[k, v] : s.labels)
            key += "," + k + "=" + v;
        EXPECT_TRUE(seen.insert(key).second) << key;
    }
}

// A minimal capture file: one CPU_ALL line per time line.
std::string timed_file(const std::vector<std::pair<std::string, std::string>> &clock_dates)
{
    std::string t = "AAA,host,h\nAAA,interval,60\nCPU_ALL,CPU Total h,User%,Sys%,Wait%,Idle%,Busy,CPUs\n";
    for (size_t i = 0; i < clock_dates.size(); ++i) {
        char tag[32];
        snprintf(tag, sizeof tag, "T%04d", int(i + 1));
        t += std::string("ZZZZ,") + tag + "," + clock_dates[i].first + "," + clock_dates[i].second + "\n";
        t += std::string("CPU_ALL,") + tag + ",1.0,2.0,0.0,97.0,,1\n";
    }
    return t;
}

// Values the recorder marks as unknown are left out: -1, and the busy
// shares' out-of-range marker; a fully busy disk is a value.
TEST(export_series, markers_are_gaps_and_full_busy_is_a_value)
{
    struct value_case {
        const char *section;
        double in;
        bool missing;
    } cases[] = {
        {"DISKBUSY", 101.0, true}, {"DGBUSY", 101.0, true},   {"DISKBUSY", 100.0, false},
        {"DGBUSY", 100.0, false},  {"DISKREAD", 101.0, false}, {"CPU_ALL", -1.0, true},
        {"MEM", 0.0, false},
    };
    for (const value_case &c : cases) {
        double v = export_value(c.section, c.in);
        EXPECT_EQ(std::isnan(v), c.missing) << c.section << " " << c.in;
        if (!c.missing) {
            EXPECT_EQ(v, c.in);
        }
    }
}

TEST(export_zone, local_clock_times_become_epoch_seconds_in_the_named_zone)
{
    struct zone_case {
        std::string zone;
        std::vector<std::pair<std::string, std::string>> clocks;
        std::vector<int64_t> want;
    };
    const int64_t mar1 = 1709294400;   // 2024-03-01T12:00:00Z
    const int64_t jul1 = 1719835200;   // 2024-07-01T12:00:00Z
    const int64_t oct27 = 1729987200;  // 2024-10-27T00:00:00Z
    const std::vector<zone_case> cases = {
        {"UTC", {{"12:00:00", "01-MAR-2024"}}, {mar1}},
        {"+05:30", {{"12:00:00", "01-MAR-2024"}}, {mar1 - 19800}},
        {"-03:00", {{"12:00:00", "01-MAR-2024"}}, {mar1 + 10800}},
        {"Europe/Berlin", {{"12:00:00", "01-MAR-2024"}, {"12:00:00", "01-JUL-2024"}}, {mar1 - 3600, jul1 - 7200}},
        // The night summer time ends: 02:00-02:59 comes twice; the second
        // 02:30 is an hour after the first, not the same instant.
        {"Europe/Berlin",
         {{"02:00:00", "27-OCT-2024"}, {"02:30:00", "27-OCT-2024"}, {"02:30:00", "27-OCT-2024"},
          {"03:00:00", "27-OCT-2024"}},
         {oct27, oct27 + 1800, oct27 + 5400, oct27 + 7200}},
        {"America/New_York", {{"07:00:00", "01-MAR-2024"}}, {mar1}},
    };
    scoped_env tz(std::vector<std::pair<std::string, std::string>>{{"TZ", "Asia/Tokyo"}});
    for (const zone_case &c : cases) {
        SCOPED_TRACE(c.zone + " " + c.clocks[0].first);
        export_zone z;
        std::string error;
        ASSERT_TRUE(parse_zone(c.zone, z, error)) << error;
        EXPECT_EQ(snapshot_epochs(read_capture(timed_file(c.clocks)), z), c.want);
        EXPECT_STREQ(getenv("TZ"), "Asia/Tokyo");   // the environment is put back
    }
    // No zone named: the local one (TZ here).
    export_zone local;
    std::string error;
    ASSERT_TRUE(parse_zone("", local, error));
    EXPECT_EQ(snapshot_epochs(read_capture(timed_file({{"21:00:00", "01-MAR-2024"}})), local),
              std::vector<int64_t>{mar1});

    for (const char *bad : {"Mars/Olympus", "../../etc/passwd", "+25:00", "+5", "Europe/Berlin;x"}) {
        export_zone z;
        std::string why;
        EXPECT_FALSE(parse_zone(bad, z, why)) << bad;
        EXPECT_FALSE(why.empty());
    }
}

TEST(export_rrd_names, data_sources_fit_rrdtool_and_stay_apart)
{
    EXPECT_EQ(ds_names({"User%", "Sys%", "Busy", "CPUs"}), (std::vector<std::string>{"User", "Sys", "Busy", "CPUs"}));
    EXPECT_EQ(ds_names({"/", "/boot", "/dev/shm", "lo-read-KB/s"}),
              (std::vector<std::string>{"root", "boot", "dev_shm", "lo_read_KB_s"}));
    std::vector<std::string> longs = ds_names({"pgscan_kswapd_normal", "pgscan_kswapd_normality", "x", "x", ""});
    EXPECT_EQ(longs[0], "pgscan_kswapd_norma");
    EXPECT_EQ(longs[1], "pgscan_kswapd_nor_2");
    EXPECT_EQ(longs[2], "x");
    EXPECT_EQ(longs[3], "x_2");
    EXPECT_EQ(longs[4], "c5");
    for (const std::string &n : longs)
        EXPECT_TRUE(std::regex_match(n, std::regex("[A-Za-z0-9_]{1,19}"))) << n;

    const std::vector<std::pair<std::string, std::string>> files = {
        {"CPU_ALL", "cpu.rrd"},   {"CPU01", "cpu00.rrd"},         {"CPU12", "cpu11.rrd"}, {"CPU100", "cpu99.rrd"}, {"CPU480", "cpu479.rrd"},
        {"MEM", "mem.rrd"},       {"NFSSVRV3", "nfsvriv3.rrd"},   {"DGSIZE", "dgbsize.rrd"},
        {"DISKBUSY", "diskbusy.rrd"}, {"HUGEPAGES", "hugepages.rrd"}, {"CPUTICKS_ALL", "cputicks_all.rrd"},
    };
    for (const auto &[section, file] : files)
        EXPECT_EQ(rrd_file_for(section), file);
}

std::vector<std::string> om_samples(const std::string &text, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &l : split_lines(text))
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

TEST(export_cli, damaged_lines_are_named_and_skipped_the_rest_exported)
{
    temp_dir dir;
    std::string text = synth::synth_capture(small_shape());
    std::vector<std::string> lines = split_lines(text);
    // Damage the CPU01 line of T0003 and cut the file inside the last snapshot.
    int damaged = 0;
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("CPU01,T0003,", 0) == 0) {
            lines[i] = "CPU01,T0003,12.x,#,";
            damaged = int(i) + 1;
        }
        out += lines[i] + "\n";
    }
    ASSERT_GT(damaged, 0);
    out.resize(out.rfind("DISKREAD,T0012"));
    write_file(dir.file("cut.pelk"), out);

    run_result r = run_export({"openmetrics", "--zone", "UTC", dir.file("cut.pelk")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("line " + std::to_string(damaged) + ":"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("snapshot T0012 left out"), std::string::npos) << r.err;
    // CPU 0's user figure: 11 snapshots, the damaged one missing.
    std::vector<std::string> cpu0 = om_samples(r.out, "pelk_cpu_user_percent{host=\"alpha\",run=\"alpha\",cpu=\"0\"}");
    EXPECT_EQ(cpu0.size(), 10u);
    EXPECT_EQ(om_samples(r.out, "pelk_cpu_user_percent{host=\"alpha\",run=\"alpha\",cpu=\"1\"}").size(), 11u);
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "# EOF\n");
}

TEST(export_cli, empty_results_and_overlapping_files_write_nothing)
{
    temp_dir dir;
    write_file(dir.file("facts.pelk"), "AAA,progname,pelk\nAAA,host,alpha\nAAA,interval,60\n");
    synth::synth_shape day1 = small_shape(), day1b = small_shape(), day2 = small_shape(), other = small_shape();
    day1b.hour = 0;
    day1b.minute = 5;   // inside day1's twelve minutes
    day2.day = 6;
    other.host = "beta";
    write_file(dir.file("day1.pelk"), synth::synth_capture(day1));
    write_file(dir.file("day1b.pelk"), synth::synth_capture(day1b));
    write_file(dir.file("day2.pelk"), synth::synth_capture(day2));
    write_file(dir.file("beta.pelk"), synth::synth_capture(other));
    write_file(dir.file("junk.pelk"), "hello\nworld\n");

    struct refusal {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<refusal> refusals = {
        {{"openmetrics", dir.file("facts.pelk")}, "no figures to export"},
        {{"openmetrics", dir.file("day1.pelk"), dir.file("day1b.pelk")}, "their times overlap"},
        {{"openmetrics", dir.file("day1.pelk"), dir.file("day1.pelk")}, "their times overlap"},
        {{"openmetrics", dir.file("junk.pelk")}, "not a capture file"},
        {{"openmetrics", dir.file("missing.pelk")}, "No such file"},
        {{"rrd", dir.file("facts.pelk"), dir.path}, "no section has values"},
        {{"rrd-create", dir.file("day1.pelk")}, "not recorded with -R"},
    };
    for (const refusal &c : refusals) {
        SCOPED_TRACE(c.args[0] + " " + c.message);
        for (bool to_file : {false, true}) {
            std::vector<std::string> args = c.args;
            if (to_file && args[0] == "openmetrics")
                args.insert(args.begin() + 1, {"-o", dir.file("out.om")});
            run_result r = run_export(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
    // The overlap message names both files; nothing was left in the directory.
    run_result r = run_export({"openmetrics", dir.file("day1.pelk"), dir.file("day1b.pelk")});
    EXPECT_NE(r.err.find("day1.pelk and " + dir.file("day1b.pelk")), std::string::npos) << r.err;
    struct stat st;
    EXPECT_NE(stat(dir.file("out.om").c_str(), &st), 0);
    for (const std::string &n : split_lines(run_command({"ls", "-A", dir.path}).out))
        EXPECT_TRUE(n.size() > 5 && n.substr(n.size() - 5) == ".pelk") << n;

    // Two days of one host and another host: accepted; each series in time
    // order across the two files, the days' samples side by side.
    r = run_export({"openmetrics", "--zone", "UTC", "-o", dir.file("out.om"), dir.file("day2.pelk"),
                    dir.file("beta.pelk"), dir.file("day1.pelk")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string om = read_file(dir.file("out.om"));
    std::vector<std::string> mem = om_samples(om, "pelk_memory_free_megabytes{host=\"alpha\"");
    ASSERT_EQ(mem.size(), 24u);
    int64_t prev = 0;
    for (const std::string &l : mem) {
        int64_t t = std::stoll(l.substr(l.rfind(' ') + 1));
        EXPECT_GT(t, prev);
        prev = t;
    }
    EXPECT_EQ(om_samples(om, "pelk_memory_free_megabytes{host=\"beta\"").size(), 12u);
    EXPECT_EQ(om_samples(om, "# TYPE pelk_memory_free_megabytes gauge").size(), 1u);
}

TEST(export_cli, help_names_the_commands_and_the_zone_default)
{
    run_result r = run_export({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *s : {"rrd [--graphs] [--zone ZONE] FILE DIR", "rrd-create FILE", "openmetrics [--zone ZONE]",
                          "Default: the local zone", "pelk_cpu_busy_percent{host="})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
    r = run_export({"openmetrics", "--zone", "Nowhere/Atall", "x.pelk"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown zone \"Nowhere/Atall\""), std::string::npos) << r.err;
    EXPECT_EQ(run_export({"frobnicate"}).status, 2);
}


std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(export_cli, rrd_create_refuses_update_lines_not_as_pelk_writes_them)
{
    temp_dir dir;
    const std::string good = "CPU_ALL,CPU Total r,User%,Sys%\n"
                             "rrdtool update cpu.rrd 1709633648:1.0:2.0\n"
                             "rrdtool update cpu.rrd 1709633708:1.5:2.5\n";
    write_file(dir.file("good.pelk"), good);
    run_result ok = run_export({"rrd-create", dir.file("good.pelk")});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out.rfind("rrdtool create cpu.rrd --start 1709633588 --step 60 DS:User:GAUGE:120:U:U", 0), 0u);

    struct refusal {
        std::string line;
        std::string shown;   // as the message names the line's problem
    };
    const std::vector<refusal> refusals = {
        {"rrdtool update /abs/path/victim 1709633768:1.0:2.0", "\"/abs/path/victim\" is not an rrd file name"},
        {"rrdtool update --no-overwrite 1709633768:1.0:2.0", "\"--no-overwrite\" is not an rrd file name"},
        {"rrdtool update cpu.rrd 1709633768:1.0:2.0;touch x", "not an rrd update line as pelk writes it"},
        {"rrdtool update;touch x", "not an rrd update line as pelk writes it"},
    };
    for (const refusal &c : refusals) {
        SCOPED_TRACE(c.line);
        write_file(dir.file("bad.pelk"), good + c.line + "\n");
        run_result r = run_export({"rrd-create", dir.file("bad.pelk")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("line 4: " + c.shown), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("update lines not as pelk writes them (a plain NAME.rrd, then numbers) at line 4; "
                             "no commands written"),
                  std::string::npos)
            << r.err;
    }
}

// A clock that jumps (a snapshot dated 1970 before the clock was set)
// would give the databases a row for every step between; the longest
// stretch is kept. A run that is all in the first minutes of 1970 exports.
TEST(export_cli, rrd_keeps_the_longest_stretch_of_a_clock_that_jumps)
{
    struct jump_case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> clocks;
        const char *note;   // empty: no snapshot left out
    };
    const std::vector<jump_case> cases = {
        {"one snapshot dated 1970 first",
         {{"00:02:00", "01-JAN-1970"}, {"10:00:00", "05-MAR-2024"}, {"10:01:00", "05-MAR-2024"}, {"10:02:00", "05-MAR-2024"}},
         "snapshots T0001 to T0001 (from 1970-01-01T00:02:00Z) left out: the clock jumps 19787 days after them"},
        {"a year's jump at the end",
         {{"10:00:00", "05-MAR-2024"}, {"10:01:00", "05-MAR-2024"}, {"10:00:00", "05-MAR-2025"}},
         "snapshots T0003 to T0003 (from 2025-03-05T10:00:00Z) left out: the clock jumps 364 days before them"},
        {"the first minutes of 1970", {{"00:01:00", "01-JAN-1970"}, {"00:02:00", "01-JAN-1970"}, {"00:03:00", "01-JAN-1970"}}, ""},
        {"a pause of a week", {{"10:00:00", "05-MAR-2024"}, {"10:01:00", "05-MAR-2024"}, {"10:00:00", "12-MAR-2024"}}, ""},
    };
    for (const jump_case &c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("run.pelk"), timed_file(c.clocks));
        mkdir(dir.file("out").c_str(), 0755);
        run_result r = run_export({"rrd", "--zone", "UTC", dir.file("run.pelk"), dir.file("out")});
        EXPECT_EQ(r.status, 0) << r.err;
        if (*c.note)
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("left out"), std::string::npos) << r.err;
        struct stat st;
        ASSERT_EQ(stat(dir.file("out/cpu.rrd").c_str(), &st), 0);
        EXPECT_LT(st.st_size, 2 << 20);   // a week of minutes is 10,000 rows
        EXPECT_EQ(entries(dir.file("out")), std::vector<std::string>{"cpu.rrd"});
    }
}

// Damaged sections and lines are named and left out, never a crash or a
// blow-up: CPU numbers out of range, a line a million values long.
TEST(export_cli, damaged_sections_and_long_lines_are_left_out)
{
    temp_dir dir;
    std::string text = timed_file({{"10:00:00", "05-MAR-2024"}, {"10:01:00", "05-MAR-2024"}});
    text += "CPU01,CPU 1 h,User%,Sys%,Wait%,Idle%\nCPU01,T0001,1.0,2.0,0.0,97.0\n";
    for (const char *bad : {"CPU2147483648", "CPUTICKS99999999999", "CPU00"})
        text += std::string(bad) + ",T0001,1.0,2.0,0.0,97.0\n";
    text += "NET,Network I/O h,eth0-read-KB/s,eth0-write-KB/s,\nNET,T0001,1.0,2.0,\nNET,T0002";
    for (int i = 0; i < 1000000; ++i)
        text += ",7.0";
    text += "\n";
    write_file(dir.file("damaged.pelk"), text);
    run_result r = run_export({"openmetrics", "--zone", "UTC", dir.file("damaged.pelk")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("CPU2147483648 is no CPU section (CPU01 to CPU99999); line left out; skipped"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("CPUTICKS99999999999 is no CPU section"), std::string::npos);
    EXPECT_NE(r.err.find("CPU00 is no CPU section"), std::string::npos);
    EXPECT_NE(r.err.find("NET line with 1000000 values for 2 columns; the rest are left out"), std::string::npos);
    EXPECT_EQ(r.out.find("cpu=\"-1\""), std::string::npos);
    EXPECT_EQ(om_samples(r.out, "pelk_cpu_user_percent{host=\"h\",run=\"h\",cpu=\"0\"}").size(), 1u);
    EXPECT_EQ(om_samples(r.out, "pelk_network_read_kilobytes_per_second{").size(), 2u);
    EXPECT_EQ(om_samples(r.out, "pelk_net_").size(), 0u);   // no numbered columns
}

// A signal that ends an export removes what it had begun: the rrd work
// directory, the temporary OpenMetrics file.
TEST(export_cli, a_signal_leaves_no_temporary_behind)
{
    struct signal_case {
        const char *what;
        int sig;
        int snapshots;
        std::vector<std::string> args;   // before FILE; OUT or DIR is dir/out
        const char *temporary;           // a name beginning with this is the work in progress
    };
    const std::vector<signal_case> cases = {
        {"rrd with graphs, SIGTERM", SIGTERM, 288, {"rrd", "--graphs", "--zone", "UTC"}, ".pelk-export-"},
        {"openmetrics, SIGINT", SIGINT, 4000, {"openmetrics", "--zone", "UTC", "-o"}, "day.om."},
    };
    for (const signal_case &c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        synth::synth_shape shape;
        shape.snapshots = c.snapshots;
        write_file(dir.file("day.pelk"), synth::synth_capture(shape));
        mkdir(dir.file("out").c_str(), 0755);
        std::vector<std::string> argv = {PELK_EXPORT_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        if (c.args[0] == "rrd")
            argv.insert(argv.end(), {dir.file("day.pelk"), dir.file("out")});
        else
            argv.insert(argv.end(), {dir.file("out/day.om"), dir.file("day.pelk")});
        background bg(argv);
        auto working = [&] {
            for (const std::string &n : entries(dir.file("out")))
                if (n.rfind(c.temporary, 0) == 0)
                    return true;
            return false;
        };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!working() && bg.running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(working()) << "the export ended before it could be interrupted: " << bg.err();
        kill(bg.pid, c.sig);
        while (bg.running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(bg.running());
        EXPECT_EQ(entries(dir.file("out")), std::vector<std::string>{});
    }
}

TEST(export_cli, openmetrics_output_is_written_into_links_and_fifos_never_over_an_input)
{
    temp_dir dir;
    synth::synth_shape shape = small_shape();
    write_file(dir.file("a.pelk"), synth::synth_capture(shape));
    const std::string whole = run_export({"openmetrics", "--zone", "UTC", dir.file("a.pelk")}).out;
    ASSERT_EQ(whole.substr(whole.size() - 6), "# EOF\n");

    write_file(dir.file("target.om"), "old");
    ASSERT_EQ(symlink("target.om", dir.file("link.om").c_str()), 0);
    run_result r = run_export({"openmetrics", "--zone", "UTC", "-o", dir.file("link.om"), dir.file("a.pelk")});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(dir.file("link.om").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(dir.file("target.om")), whole);

    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    fifo_reader reader(dir.file("fifo"));
    r = run_export({"openmetrics", "--zone", "UTC", "-o", dir.file("fifo"), dir.file("a.pelk")});
    std::string through = reader.text();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(through, whole);
    ASSERT_EQ(lstat(dir.file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A link to the program's own standard output, for both programs.
    ASSERT_EQ(symlink("/proc/self/fd/1", dir.file("stdout").c_str()), 0);
    r = run_export({"openmetrics", "--zone", "UTC", "-o", dir.file("stdout"), dir.file("a.pelk")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, whole);
    run_result page = run_command({PELK_REPORT_BINARY, dir.file("a.pelk"), "-o", dir.file("stdout")});
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.out.rfind("<!DOCTYPE html>", 0), 0u);
    ASSERT_EQ(lstat(dir.file("stdout").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // An input is never the output, by its name or through a link.
    const std::string before = read_file(dir.file("a.pelk"));
    ASSERT_EQ(symlink("a.pelk", dir.file("alias.om").c_str()), 0);
    for (const char *out : {"a.pelk", "alias.om"}) {
        r = run_export({"openmetrics", "--zone", "UTC", "-o", dir.file(out), dir.file("a.pelk")});
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_NE(r.err.find("is the capture file " + dir.file("a.pelk") + " itself; nothing written"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(dir.file("a.pelk")), before);
    }
    EXPECT_EQ(entries(dir.path),
              (std::vector<std::string>{"a.pelk", "alias.om", "fifo", "link.om", "stdout", "target.om"}));
}

TEST(export_cli, messages_show_outside_text_escaped)
{
    temp_dir dir;
    std::string text = timed_file({{"10:00:00", "05-MAR-2024"}}) + "\x1b]2;PWNED\x07\x1b[2J\n";
    const std::string odd = dir.file("odd\x1b[2J.pelk");
    write_file(odd, text);
    mkdir(dir.file("out").c_str(), 0755);
    const std::vector<std::vector<std::string>> runs = {
        {"openmetrics", "--zone", "UTC", odd},
        {"rrd", "--zone", "UTC", odd, dir.file("out")},
        {"openmetrics", dir.file("gone\x1b]0;x\x07.pelk")},
        {"openmetrics", "--zone", "\x1b[2J", odd},
        {"openmetrics", "-\x1b[2J", odd},
        {"rrd", "--zone", "UTC", odd, dir.file("no\x1b[2Jdir")},
    };
    for (const auto &args : runs) {
        run_result r = run_export(args);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\\x1b"), std::string::npos) << r.err;
    }
    run_result r = run_export(runs[0]);
    EXPECT_NE(r.err.find("odd\\x1b[2J.pelk: line 6: not a capture line: \"\\x1b]2;PWNED\\x07\\x1b[2J\"; skipped"),
              std::string::npos)
        << r.err;
}

// The three programs of pelk say one version.
TEST(export_cli, every_program_says_the_version_of_pelk)
{
    run_result pelk = run_pelk({"--version"});
    EXPECT_EQ(pelk.status, 0);
    EXPECT_EQ(pelk.out, "pelk version 12a\n");
    for (const std::vector<std::string> &argv : std::vector<std::vector<std::string>>{
             {PELK_REPORT_BINARY, "--version"}, {PELK_EXPORT_BINARY, "--version"}}) {
        run_result r = run_command(argv);
        EXPECT_EQ(r.status, 0) << argv[0];
        EXPECT_EQ(r.out, pelk.out) << argv[0];
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
} // namespace pelk::test
