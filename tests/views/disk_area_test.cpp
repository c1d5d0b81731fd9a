// Whole capture runs with the disk areas: a replay whose devices come and
// go, disk groups, the table cap of -d and the group file's exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "areas.h"
#include "run_state.h"
#include "support/run_support.h"
#include "sources/proc_disk.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;
namespace fs = std::filesystem;

namespace {

// Runs a capture in this process on the sample sets given, the root moving
// on to the next set at every sleep. Returns the status; the file's text
// goes to *text.
int replay_run(const std::vector<std::string> &sets, const std::vector<std::string> &args, std::string *text)
{
    stepping_root root(sets[0], std::vector<std::string>(sets.begin() + 1, sets.end()));
    scoped_env env;
    host_facts host = stepping_host(root, env);
    temp_dir out;
    std::vector<std::string> words = {"-F", out.file("run.pelk")};
    words.insert(words.end(), args.begin(), args.end());
    int status = run_here(words, host);
    *text = fs::exists(out.file("run.pelk")) ? read_file(out.file("run.pelk")) : "<no file>";
    return status;
}

bool is_disk_section(const std::string &tag)
{
    return tag.rfind("DISK", 0) == 0 || tag.rfind("DG", 0) == 0;
}

// Every data line of the disk and group sections has as many fields as its
// section's header line, and none holds nan or inf. Returns the data lines by section and snapshot.
std::map<std::string, std::vector<std::string>> check_fields(const std::string &text)
{
    std::map<std::string, size_t> header;
    std::map<std::string, std::vector<std::string>> data;
    for (const std::string &line : split_lines(text)) {
        std::vector<std::string> f = fields(line);
        if (f.size() < 2 || !is_disk_section(f[0]))
            continue;
        if (f[1].rfind("T0", 0) == 0) {
            EXPECT_TRUE(header.count(f[0])) << "no header for " << line;
            EXPECT_EQ(f.size(), header[f[0]]) << line;
            EXPECT_EQ(line.find("nan"), std::string::npos) << line;
            EXPECT_EQ(line.find("inf"), std::string::npos) << line;
            data[f[0] + "," + f[1]] = f;
        } else {
            EXPECT_FALSE(header.count(f[0])) << "second header " << line;
            header[f[0]] = f.size();
        }
    }
    return data;
}

} // namespace

// sysstat-root1 to root4: sdq goes in the last step, sdf and sdg appear,
// sds's read counter goes back. Three disks per section line.
TEST(disk_area, devices_come_and_go_in_a_replay)
{
    temp_dir dir;
    write_file(dir.file("groups"), "fast sdq sdr\nslow sds sdb sdf\n");
    std::string text;
    ASSERT_EQ(replay_run({"sysstat-root1", "sysstat-root2", "sysstat-root3", "sysstat-root4"}, {"-s", "60", "-c", "3", "-l", "3", "-g", dir.file("groups")}, &text), 0);
    EXPECT_NE(text.find("AAA,disks,17,\n"), std::string::npos);
    EXPECT_NE(text.find("AAA,max_disks,256,set by -d option\n"), std::string::npos);
    EXPECT_NE(text.find("AAA,disks_per_line,3\n"), std::string::npos);

    std::map<std::string, std::vector<std::string>> data = check_fields(text);
    // Positions 12 to 14 (sda12, sdb, sdq) form block 4, sdr and sds block 5.
    EXPECT_NE(text.find("\nDISKBUSY4,Disk %Busy myhost,sda12,sdb,sdq\nDISKBUSY5,Disk %Busy myhost,sdr,sds\n"),
              std::string::npos);
    EXPECT_EQ(text.find("sdf,"), std::string::npos);   // appeared later: no column
    const std::vector<std::string> &t1 = data["DISKREAD4,T0001"];
    ASSERT_EQ(t1.size(), 5u);
    EXPECT_EQ(t1[4], "245.0");    // sdq: 490 sectors in the first second
    EXPECT_EQ(data["DISKREAD4,T0002"][4], "25.0");     // 3000 sectors over 60 s
    EXPECT_EQ(data["DISKREAD4,T0003"][4], "0.0");      // sdq has gone
    EXPECT_EQ(data["DISKREAD5,T0003"][2], "0.1");      // sdr keeps its own rate: 10 sectors over 60 s
    EXPECT_EQ(data["DISKREAD5,T0003"][3], "0.0");      // sds: its read counter went back
    EXPECT_EQ(data["DISKBUSY5,T0001"][2], "101.00");   // sdr 200% busy in one second

    // Groups: the listing names the found disks; sdf was not there at start.
    EXPECT_NE(text.find("BBBG,001,fast,sdq,sdr\nBBBG,002,slow,sds,sdb\n"), std::string::npos);
    EXPECT_EQ(data["DGBUSY,T0002"].size(), 4u);
    EXPECT_EQ(data["DGXFER,T0002"][2], "21.0");   // sdq 1000 and sdr 260 transfers over 60 s
}

TEST(disk_area, rrd_form_marks_gone_disks_missing)
{
    std::string text;
    ASSERT_EQ(replay_run({"sysstat-root3", "sysstat-root4"}, {"-s", "60", "-c", "1", "-R"}, &text), 0);
    std::vector<std::string> busy = lines_starting(text, "rrdtool update diskbusy.rrd ");
    ASSERT_EQ(busy.size(), 1u);
    // 17 columns of the start-up disks; sdq (the 15th) has gone.
    std::vector<std::string> values;
    std::string v = busy[0].substr(busy[0].find(':') + 1);
    for (size_t at = 0;;) {
        size_t colon = v.find(':', at);
        values.push_back(v.substr(at, colon - at));
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    ASSERT_EQ(values.size(), 17u);
    EXPECT_EQ(values[14], "U");
}

TEST(disk_area, cap_and_group_file_failures)
{
    std::string text;
    ASSERT_EQ(replay_run({"sysstat-root1", "sysstat-root2"}, {"-s", "60", "-c", "1", "-d", "5"}, &text), 0);
    EXPECT_NE(text.find("AAA,max_disks,5,set by -d option\n"), std::string::npos);
    EXPECT_NE(text.find("AAA,disks,5,\n"), std::string::npos);
    EXPECT_NE(text.find("\nDISKBUSY,Disk %Busy myhost,sda,sda1,sda2,sda3,sda4\n"), std::string::npos);
    check_fields(text);

    testing::internal::CaptureStderr();
    int status = replay_run({"sysstat-root1"}, {"-s", "60", "-c", "1", "-g", "/nonexistent/groups"}, &text);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 9);
    EXPECT_EQ(text, "<no file>");   // nothing written before the failure
    EXPECT_EQ(err, "pelk: opening disk group file: No such file or directory\npelk: failed to open /nonexistent/groups\n");
}

// A 2.4 kernel whose only disk source is the disk_io line of /proc/stat:
// the line is read again every interval (with the CPU counters' file).
TEST(disk_area, disk_io_line_in_a_replay)
{
    std::string text;
    ASSERT_EQ(replay_run({"../roots-extra/diskio-t0", "../roots-extra/diskio-t1"}, {"-s", "60", "-c", "1"}, &text), 0);
    EXPECT_NE(text.find("AAA,disks,3,\n"), std::string::npos);
    EXPECT_NE(text.find("\nDISKBUSY,Disk %Busy myhost,dev-8-0,dev-8-1,dev-8-2\n"), std::string::npos);
    std::map<std::string, std::vector<std::string>> data = check_fields(text);
    // One second from start-up: 600 requests (300 units of busy time),
    // 3200 KB read and 19200 KB written, 37.3 KB a transfer.
    EXPECT_EQ(data["DISKBUSY,T0001"], (std::vector<std::string>{"DISKBUSY", "T0001", "101.00", "0.0", "0.0"}));
    EXPECT_EQ(data["DISKREAD,T0001"][2], "3200.0");
    EXPECT_EQ(data["DISKWRITE,T0001"][2], "19200.0");
    EXPECT_EQ(data["DISKXFER,T0001"][2], "600.0");
    EXPECT_EQ(data["DISKBSIZE,T0001"][2], "37.3");
}

// A group of one disk reads exactly as that disk, in every snapshot and
// section: each disk of sysstat-root1 in a group of its own, replayed on to
// root4 (busy shares out of range, a counter that goes back, a disk that
// goes).
TEST(disk_area, a_group_of_one_disk_is_that_disk)
{
    proc_file f;
    std::string diskstats = read_file(fixture_root("sysstat-root1") + "/proc/diskstats");
    proc_set_text(f, diskstats.data(), diskstats.size());
    disk_table t;
    parse_diskstats(f, 0, t);
    ASSERT_GT(t.disks, 10);
    temp_dir dir;
    std::string groups;
    for (int i = 0; i < t.disks; i++)
        groups += std::string("g_") + t.dk[static_cast<size_t>(i)].dk_name + " " + t.dk[static_cast<size_t>(i)].dk_name + "\n";
    write_file(dir.file("groups"), groups);
    std::string text;
    ASSERT_EQ(replay_run({"sysstat-root1", "sysstat-root2", "sysstat-root3", "sysstat-root4"},
                         {"-s", "60", "-c", "3", "-g", dir.file("groups")}, &text), 0);
    std::map<std::string, std::vector<std::string>> data = check_fields(text);
    const std::pair<const char *, const char *> pairs[] = {
        {"DGBUSY", "DISKBUSY"}, {"DGREAD", "DISKREAD"}, {"DGWRITE", "DISKWRITE"},
        {"DGSIZE", "DISKBSIZE"}, {"DGXFER", "DISKXFER"}};
    int marked = 0, moving = 0;
    for (const char *tag : {"T0001", "T0002", "T0003"}) {
        for (auto [group, disk] : pairs) {
            SCOPED_TRACE(std::string(group) + "," + tag);
            const std::vector<std::string> &g = data[std::string(group) + "," + tag];
            const std::vector<std::string> &d = data[std::string(disk) + "," + tag];
            ASSERT_EQ(g.size(), static_cast<size_t>(t.disks) + 2);
            EXPECT_EQ(std::vector<std::string>(g.begin() + 2, g.end()), std::vector<std::string>(d.begin() + 2, d.end()));
            for (size_t i = 2; i < g.size(); i++) {
                marked += g[i] == "101.00";
                moving += g[i] != "0.0" && g[i] != "101.00";
            }
        }
    }
    EXPECT_GT(marked, 0);    // the replay has busy shares out of range
    EXPECT_GT(moving, 20);   // and disks that move data
}

// Key 0 reaches the disk peaks through the run's peak list.
TEST(disk_area, key_0_resets_the_disk_peaks)
{
    auto s = std::make_unique<run_state>();
    disk_peak pk;
    pk.busy = 70;
    pk.rate = 900;
    view<disk_view>(*s).peaks.push_back(pk);
    reset_peaks(*s);
    EXPECT_EQ(view<disk_view>(*s).peaks[0].busy, 0.0);
    EXPECT_EQ(view<disk_view>(*s).peaks[0].rate, 0.0);
}
