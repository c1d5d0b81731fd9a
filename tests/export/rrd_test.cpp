// pelk-export against the real rrdtool: the databases it fills return the
// capture file's values through "rrdtool fetch", and the create commands it
// prints for an rrd-form file let that file's update lines run as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sys/stat.h>

#include "capture/sections.h"
#include "capture_reader/capture_reader.h"
#include "capture_synth.h"
#include "export/figures.h"
#include "export/rrd_names.h"
#include "capture_reader/zone.h"
#include "export_support.h"
#include "support/support.h"

namespace pelk::test {
namespace {

struct fetched {
    std::vector<std::string> names;
    std::map<int64_t, std::vector<double>> rows;
};

// "rrdtool fetch" output: a line of names, a blank line, "time: v v ...".
fetched fetch(const std::string &rrd, int64_t step, int64_t start, int64_t end)
{
    run_result r = run_command({"rrdtool", "fetch", rrd, "AVERAGE", "-r", std::to_string(step), "-s",
                                std::to_string(start), "-e", std::to_string(end)});
    EXPECT_EQ(r.status, 0) << r.err;
    fetched f;
    std::vector<std::string> lines = split_lines(r.out);
    if (lines.empty())
        return f;
    std::istringstream head(lines[0]);
    for (std::string n; head >> n;)
        f.names.push_back(n);
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t colon = lines[i].find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream vals(lines[i].substr(colon + 1));
        std::vector<double> v;
        for (std::string s; vals >> s;)
            v.push_back(s.find("nan") != std::string::npos ? capture_missing : std::stod(s));
        f.rows[std::stoll(lines[i].substr(0, colon))] = v;
    }
    return f;
}

bool close_to(double want, double got)
{
    if (std::isnan(want) || std::isnan(got))
        return std::isnan(want) && std::isnan(got);
    return std::fabs(want - got) <= 1e-9 * std::max(1.0, std::fabs(want));
}

bool is_png(const std::string &path)
{
    return read_file(path).substr(0, 8) == "\x89PNG\r\n\x1a\n";
}

// Checks every value of every section of file against rrdtool fetch of
// the databases in out, at the step that holds its snapshot's time; the
// fetch reads from..to when given (else the section's own span) and must
// come back at full resolution. Returns the values checked.
size_t check_values(const std::string &out, const std::string &file, int64_t step, int64_t from = 0, int64_t to = 0)
{
    capture_data d;
    std::string error;
    EXPECT_TRUE(read_capture_file(file, d, error)) << error;
    capture_zone utc;
    EXPECT_TRUE(parse_zone("UTC", utc, error));
    std::vector<int64_t> times = snapshot_epochs(d, utc);
    const size_t first = run_first_snapshot(d);
    size_t checked = 0, sections = 0;
    for (const capture_section &s : d.sections) {
        std::vector<size_t> with_rows;
        for (size_t i = 0; i < s.rows.size(); ++i)
            if (!s.rows[i].empty())
                with_rows.push_back(i);
        if (with_rows.empty())
            continue;
        SCOPED_TRACE(s.name);
        ++sections;
        std::string db = out + "/" + rrd_file_for(s.name);
        auto slot = [&](size_t i) { return (times[i] + step - 1) / step * step; };
        fetched f = from ? fetch(db, step, from, to) : fetch(db, step, slot(with_rows.front()) - step, slot(with_rows.back()));
        EXPECT_EQ(f.names, ds_names(s.columns));
        if (f.rows.size() > 1) {
            EXPECT_EQ(std::next(f.rows.begin())->first - f.rows.begin()->first, step) << "not at full resolution";
        }
        for (size_t i : with_rows) {
            auto row = f.rows.find(slot(i));
            EXPECT_NE(row, f.rows.end()) << d.snapshots[i].tag_text;
            if (row == f.rows.end())
                return checked;
            EXPECT_EQ(row->second.size(), s.columns.size());
            for (size_t c = 0; c < s.columns.size() && c < row->second.size(); ++c) {
                // What the run's first snapshot cannot measure is unknown.
                const bool known = i != first || measured_at_start(parse_section_name(s.name).def, s.columns[c]);
                const double want = known ? export_value(s.name, s.rows[i][c]) : capture_missing;
                EXPECT_TRUE(close_to(want, row->second[c]))
                    << d.snapshots[i].tag_text << " " << s.columns[c] << ": " << s.rows[i][c] << " vs "
                    << row->second[c];
                ++checked;
            }
        }
    }
    EXPECT_GT(sections, 3u);
    return checked;
}

// Exports file into an empty directory and checks its values, and with
// graphs that every database has its PNG.
void check_rrd_export(const std::string &file, int64_t step, bool graphs = true)
{
    temp_dir out;
    std::vector<std::string> args = {"rrd", "--zone", "UTC", file, out.path};
    if (graphs)
        args.insert(args.begin() + 1, "--graphs");
    // Drawing graphs leaves the rrd library's fonts allocated: the program
    // draws them, not this process.
    run_result r = graphs ? run_export_program(args) : run_export(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(check_values(out.path, file, step), 30u);
    if (graphs)
        for (const std::string &n : entries(out.path))
            if (n.size() > 4 && n.substr(n.size() - 4) == ".rrd") {
                EXPECT_TRUE(is_png(out.file(n.substr(0, n.size() - 4) + ".png"))) << n;
            }
}

// Two days of one host: the second appends to the databases of the first,
// and fetch over both days, wider than the runs, reads them at full
// resolution; a day not later than the databases' last update is refused
// with nothing changed; both files in one export give the same databases.
TEST(export_rrd, a_later_day_appends_and_a_wide_fetch_reads_both_at_full_resolution)
{
    temp_dir dir;
    synth::synth_shape day1{.snapshots = 288, .interval = 300, .cpus = 2, .disks = 3, .interfaces = 1,
                            .filesystems = 2, .processes = 1, .groups = 1, .host = "alpha"};
    synth::synth_shape day2 = day1;
    day2.day = 6;
    day2.seed = 2;
    write_file(dir.file("day1.pelk"), synth::synth_capture(day1));
    write_file(dir.file("day2.pelk"), synth::synth_capture(day2));
    const int64_t start = 1709596800, end = start + 2 * 86400;   // 2024-03-05T00:00Z to the 7th

    temp_dir out;
    run_result r = run_export({"rrd", "--zone", "UTC", dir.file("day1.pelk"), out.path});
    ASSERT_EQ(r.status, 0) << r.err;
    // One day alone: a window wider than the run on either side.
    EXPECT_GT(check_values(out.path, dir.file("day1.pelk"), 300, start - 3600, start + 86400 + 3600), 1000u);
    r = run_export({"rrd", "--zone", "UTC", dir.file("day2.pelk"), out.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("24 databases (24 appended to), "), std::string::npos) << r.err;
    for (const char *day : {"day1.pelk", "day2.pelk"}) {
        SCOPED_TRACE(day);
        EXPECT_GT(check_values(out.path, dir.file(day), 300, start - 300, end + 300), 1000u);
    }

    // A day after a pause: its first snapshot is stored whole, not taken
    // as unknown for the pause before it.
    synth::synth_shape day4 = day1;
    day4.day = 8;
    write_file(dir.file("day4.pelk"), synth::synth_capture(day4));
    temp_dir later;
    ASSERT_EQ(run_export({"rrd", "--zone", "UTC", dir.file("day1.pelk"), later.path}).status, 0);
    r = run_export({"rrd", "--zone", "UTC", dir.file("day4.pelk"), later.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(check_values(later.path, dir.file("day4.pelk"), 300), 1000u);

    const std::string before = read_file(out.file("cpu.rrd"));
    r = run_export({"rrd", "--zone", "UTC", dir.file("day1.pelk"), out.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("day1.pelk: its cpu00.rrd updates begin at 2024-03-05T00:05:00Z, not later than the last "
                         "update of " + out.path + "/cpu00.rrd at 2024-03-07T00:00:00Z; only later times are "
                         "appended; nothing written"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(out.file("cpu.rrd")), before);

    temp_dir both;
    r = run_export({"rrd", "--zone", "UTC", dir.file("day2.pelk"), dir.file("day1.pelk"), both.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entries(both.path), entries(out.path));
    EXPECT_EQ(run_command({"rrdtool", "fetch", both.file("diskbusy.rrd"), "MAX", "-r", "3600", "-s",
                           std::to_string(start), "-e", std::to_string(end)}).out,
              run_command({"rrdtool", "fetch", out.file("diskbusy.rrd"), "MAX", "-r", "3600", "-s",
                           std::to_string(start), "-e", std::to_string(end)}).out);

    // Files of two hosts do not go into one directory.
    synth::synth_shape other = day2;
    other.host = "beta";
    other.day = 8;
    write_file(dir.file("beta.pelk"), synth::synth_capture(other));
    r = run_export({"rrd", "--zone", "UTC", dir.file("day1.pelk"), dir.file("beta.pelk"), both.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is of host \"beta\" and "), std::string::npos) << r.err;
}

TEST(export_rrd, fetch_returns_the_values_of_a_real_run)
{
    temp_dir dir;
    record("sysstat-root1", dir.file("real.pelk"), 3);
    check_rrd_export(dir.file("real.pelk"), 1);
}

TEST(export_rrd, fetch_returns_the_values_of_every_section_off_the_minute)
{
    // Snapshots at 00:00:07 + n minutes: each lands whole in the step that
    // holds its time; disk sections of three blocks are one database.
    temp_dir dir;
    synth::synth_shape sh{.snapshots = 30, .interval = 60, .cpus = 3, .disks = 12, .disks_per_line = 5,
                          .processes = 2, .ticks = true, .second = 7};
    write_file(dir.file("synth.pelk"), synth::synth_capture(sh));
    check_rrd_export(dir.file("synth.pelk"), 60);
}

TEST(export_rrd, create_commands_let_the_recorded_update_lines_run)
{
    // A real rrd-form run, and a file whose disk section comes in two
    // blocks (diskbusy.rrd, diskbusy1.rrd) that today's recorder does not
    // write yet.
    temp_dir dir;
    std::string real = record("sysstat-root1", dir.file("real.pelk"), 3, {"-R"});
    std::string blocks =
        "CPU_ALL,CPU Total h,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
        "DISKBUSY,Disk %Busy h,sda,sdb,sdc\n"
        "DISKBUSY1,Disk %Busy h,sdd,sde\n";
    for (int i = 0; i < 4; ++i) {
        std::string t = std::to_string(1709596800 + 60 * i);
        blocks += "rrdtool update cpu.rrd " + t + ":1." + std::to_string(i) + ":2.0:0.0:96.0\n";
        blocks += "rrdtool update diskbusy.rrd " + t + ":" + std::to_string(i) + ".5:U:3.0\n";
        blocks += "rrdtool update diskbusy1.rrd " + t + ":4.0:" + std::to_string(10 + i) + ".0\n";
    }
    write_file(dir.file("blocks.pelk"), blocks);

    for (const char *name : {"real.pelk", "blocks.pelk"}) {
        SCOPED_TRACE(name);
        temp_dir work;
        run_result r = run_export({"rrd-create", dir.file(name)});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string script = "set -e\n" + r.out;
        std::vector<std::string> updates = lines_starting(read_file(dir.file(name)), "rrdtool update ");
        ASSERT_FALSE(updates.empty());
        for (const std::string &u : updates)
            script += u + "\n";
        write_file(work.file("run.sh"), script);
        run_result sh = run_command({"sh", work.file("run.sh")}, work.path);
        ASSERT_EQ(sh.status, 0) << sh.err << "\n" << script.substr(0, 2000);

        // Every database answers with the values of its lines (times on
        // whole steps, so that rrdtool stores each value as it is).
        capture_data d = read_capture(read_file(dir.file(name)));
        std::map<std::string, std::vector<const capture_rrd *>> by_file;
        for (const capture_rrd &u : d.rrd)
            by_file[u.file].push_back(&u);
        for (const auto &[file, lines] : by_file) {
            int64_t step = lines.size() > 1 ? lines[1]->seconds - lines[0]->seconds : 1;
            ASSERT_EQ(lines.front()->seconds % step, 0) << file;
            fetched f = fetch(work.file(file), step, lines.front()->seconds - step, lines.back()->seconds);
            for (const capture_rrd *u : lines) {
                auto row = f.rows.find(u->seconds);
                ASSERT_NE(row, f.rows.end()) << file << " " << u->seconds;
                ASSERT_EQ(row->second.size(), u->values.size()) << file;
                for (size_t c = 0; c < u->values.size(); ++c)
                    EXPECT_TRUE(close_to(u->values[c], row->second[c])) << file << " " << c;
            }
            if (std::string(name) == "blocks.pelk" && file == "diskbusy1.rrd") {
                EXPECT_EQ(f.names, (std::vector<std::string>{"sdd", "sde"}));
            }
            if (file == "mem.rrd") {
                EXPECT_EQ(f.names[4], "memfree");
            }
        }
    }
}

// A day recorded with -R after another: its create commands leave the
// databases of the first day as they are, and its update lines append.
TEST(export_rrd, create_commands_of_a_later_day_keep_the_databases_and_its_lines_append)
{
    temp_dir dir, work;
    const int64_t t0 = 1709596800;
    auto day = [&](int n) {
        std::string t = "CPU_ALL,CPU Total h,User%,Sys%,Wait%,Idle%,Busy,CPUs\n";
        for (int i = 0; i < 4; ++i)
            t += "rrdtool update cpu.rrd " + std::to_string(t0 + n * 86400 + 60 * i) + ":" + std::to_string(n) + "." +
                 std::to_string(i) + ":2.0:0.0:96.0\n";
        return t;
    };
    std::string script = "set -e\n";
    for (int n = 0; n < 2; ++n) {
        const std::string file = dir.file("day" + std::to_string(n) + ".pelk");
        write_file(file, day(n));
        run_result r = run_export({"rrd-create", file});
        ASSERT_EQ(r.status, 0) << r.err;
        script += r.out;
        for (const std::string &u : lines_starting(day(n), "rrdtool update "))
            script += u + "\n";
    }
    write_file(work.file("run.sh"), script);
    run_result sh = run_command({"sh", work.file("run.sh")}, work.path);
    ASSERT_EQ(sh.status, 0) << sh.err << "\n" << script;
    fetched f = fetch(work.file("cpu.rrd"), 60, t0 - 600, t0 + 86400 + 600);
    for (int n = 0; n < 2; ++n)
        for (int i = 0; i < 4; ++i) {
            auto row = f.rows.find(t0 + n * 86400 + 60 * i);
            ASSERT_NE(row, f.rows.end()) << n << " " << i;
            EXPECT_EQ(row->second[0], n + i / 10.0);
        }
}

TEST(export_rrd, snapshots_closer_than_the_step_keep_the_first)
{
    // A run whose interval was cut short once: T0002 comes 20 s after
    // T0001 and falls in the same minute step; it is left out and said so.
    temp_dir dir, out;
    std::string text = "AAA,host,h\nAAA,interval,60\nMEM,Memory MB h,memtotal,memfree\n";
    const char *clocks[] = {"10:00:10", "10:00:30", "10:01:10", "10:02:10"};
    for (int i = 0; i < 4; ++i) {
        std::string tag = "T000" + std::to_string(i + 1);
        text += "ZZZZ," + tag + "," + clocks[i] + ",05-MAR-2024\nMEM," + tag + ",100.0," + std::to_string(10 + i) + ".0\n";
    }
    write_file(dir.file("short.pelk"), text);
    run_result r = run_export({"rrd", "--zone", "UTC", dir.file("short.pelk"), out.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("snapshot T0002 falls in the step of the one before; left out"), std::string::npos) << r.err;
    const int64_t ten = 1709632800;   // 2024-03-05T10:00:00Z
    fetched f = fetch(out.file("mem.rrd"), 60, ten, ten + 180);
    EXPECT_EQ(f.rows[ten + 60][1], 10.0);
    EXPECT_EQ(f.rows[ten + 120][1], 12.0);
    EXPECT_EQ(f.rows[ten + 180][1], 13.0);
}

TEST(export_rrd, a_file_in_the_way_is_refused_and_the_directory_left_as_it_was)
{
    temp_dir dir, out;
    record("sysstat-root1", dir.file("real.pelk"), 2);
    write_file(out.file("mem.rrd"), "someone's database");
    run_result r = run_export({"rrd", "--graphs", dir.file("real.pelk"), out.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("mem.rrd exists and is not a database to append to ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("); nothing written"), std::string::npos) << r.err;
    EXPECT_EQ(entries(out.path), std::vector<std::string>{"mem.rrd"});
    EXPECT_EQ(read_file(out.file("mem.rrd")), "someone's database");

    // A directory where a database goes; no directory at all; a file.
    mkdir(out.file("cpu.rrd").c_str(), 0755);
    struct refusal {
        std::string dir, message;
    };
    for (const refusal &c : std::vector<refusal>{
             {out.path, "cpu.rrd exists and is not a regular file; nothing written"},
             {out.file("none"), "none: no such directory"},
             {out.file("mem.rrd"), "mem.rrd: not a directory"},
         }) {
        r = run_export({"rrd", dir.file("real.pelk"), c.dir});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(entries(out.path), (std::vector<std::string>{"cpu.rrd", "mem.rrd"}));
}

// Every fixture root, recorded by the real program: its databases return
// its values, its OpenMetrics text loads through promtool, and every CPU of
// the run is a series of its own under its kernel number.
class export_replay : public testing::TestWithParam<std::string> {};

TEST_P(export_replay, loads_into_rrdtool_and_promtool)
{
    temp_dir dir;
    std::string file = dir.file("replay.pelk");
    record(GetParam(), file, 2);
    check_rrd_export(file, 1, false);

    run_result r = run_export({"openmetrics", "--zone", "UTC", "-o", dir.file("replay.om"), file});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_command({"promtool", "tsdb", "create-blocks-from", "openmetrics", dir.file("replay.om"),
                     dir.file("blocks")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = run_command({"sh", "-c", "promtool check metrics < \"$1\"", "sh", dir.file("replay.om")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
    capture_data d = read_capture(read_file(file));
    std::set<std::string> cpus;
    for (const std::string &l : lines_starting(read_file(dir.file("replay.om")), "pelk_cpu_ratio{")) {
        size_t at = l.find("cpu=\"");
        ASSERT_NE(at, std::string::npos) << l;
        cpus.insert(l.substr(at + 5, l.find('"', at + 5) - at - 5));
    }
    EXPECT_EQ(cpus.size(), size_t(d.run.cpus));
    EXPECT_TRUE(cpus.count("0"));
    EXPECT_TRUE(cpus.count(std::to_string(d.run.cpus - 1)));
}

INSTANTIATE_TEST_SUITE_P(roots, export_replay, testing::ValuesIn(fixture_root_names()),
                         [](const testing::TestParamInfo<std::string> &param) { return test_name_part(param.param); });

} // namespace
} // namespace pelk::test
