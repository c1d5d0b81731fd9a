// pelk-export against the real rrdtool: the databases it fills return the
// capture file's values through "rrdtool fetch", and the create commands it
// prints for an rrd-form file let that file's update lines run as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sys/stat.h>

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

// Exports file into an empty directory and checks every value of every
// section against rrdtool fetch at the step that holds its snapshot's time.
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
    capture_data d;
    std::string error;
    ASSERT_TRUE(read_capture_file(file, d, error)) << error;
    capture_zone utc;
    ASSERT_TRUE(parse_zone("UTC", utc, error));
    std::vector<int64_t> times = snapshot_epochs(d, utc);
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
        std::string db = out.file(rrd_file_for(s.name));
        auto slot = [&](size_t i) { return (times[i] + step - 1) / step * step; };
        fetched f = fetch(db, step, slot(with_rows.front()) - step, slot(with_rows.back()));
        EXPECT_EQ(f.names, ds_names(s.columns));
        for (size_t i : with_rows) {
            auto row = f.rows.find(slot(i));
            ASSERT_NE(row, f.rows.end()) << d.snapshots[i].tag_text;
            ASSERT_EQ(row->second.size(), s.columns.size());
            for (size_t c = 0; c < s.columns.size(); ++c) {
                EXPECT_TRUE(close_to(export_value(s.name, s.rows[i][c]), row->second[c]))
                    << d.snapshots[i].tag_text << " " << s.columns[c] << ": " << s.rows[i][c] << " vs "
                    << row->second[c];
                ++checked;
            }
        }
        std::string png = db.substr(0, db.size() - 4) + ".png";
        if (graphs) {
            EXPECT_TRUE(is_png(png)) << png;
        }
    }
    EXPECT_GT(sections, 3u);
    EXPECT_GT(checked, 30u);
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

TEST(export_rrd, an_existing_database_is_refused_and_the_directory_left_as_it_was)
{
    temp_dir dir, out;
    record("sysstat-root1", dir.file("real.pelk"), 2);
    write_file(out.file("mem.rrd"), "someone's database");
    run_result r = run_export({"rrd", "--graphs", dir.file("real.pelk"), out.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("mem.rrd exists already; nothing written"), std::string::npos) << r.err;
    EXPECT_EQ(entries(out.path), std::vector<std::string>{"mem.rrd"});
    EXPECT_EQ(read_file(out.file("mem.rrd")), "someone's database");

    // Not a directory: refused too.
    r = run_export({"rrd", dir.file("real.pelk"), out.file("mem.rrd")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a directory"), std::string::npos) << r.err;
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
    capture_data d = read_capture(read_file(file));
    std::set<std::string> cpus;
    for (const std::string &l : lines_starting(read_file(dir.file("replay.om")), "pelk_cpu_idle_percent{")) {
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
