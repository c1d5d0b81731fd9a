// Capture files read for a replay: their order, their machine, figures
// the recorder could not read, damaged lines, the rrd form, files that are
// no capture files, and files a run is still writing.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "replay/replay_figures.h"
#include "replay/replay_file.h"
#include "support/program.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

const char *const header_lines =
    "AAA,progname,pelk\n"
    "AAA,host,tiny\n"
    "AAA,OS,Linux,6.1.0-9,#1 SMP PREEMPT_DYNAMIC Debian 6.1.27-1,x86_64\n"
    "AAA,cpus,2,2\n"
    "BBBP,000,/proc/meminfo\n"
    "BBBP,001,/proc/meminfo,\"Hugepagesize:         64 kB\"\n"
    "BBBP,002,/proc/version\n"
    "BBBP,003,/proc/version,\"Linux version 6.1.0-9 (builder@debian)\"\n"
    "CPU01,CPU 1 tiny,User%,Sys%,Wait%,Idle%\n"
    "CPU02,CPU 2 tiny,User%,Sys%,Wait%,Idle%\n"
    "CPU_ALL,CPU Total tiny,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
    "MEM,Memory MB tiny,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,swapfree,memshared,cached,"
    "active,bigfree,buffers,swapcached,inactive\n"
    "DISKBUSY,Disk %Busy tiny,sda,sdb\n"
    "DISKREAD,Disk Read KB/s tiny,sda,sdb\n"
    "DISKWRITE,Disk Write KB/s tiny,sda,sdb\n"
    "JFSFILE,JFS Filespace %Used tiny,/,/home\n"
    "HUGEPAGES,Huge Page Use tiny,HugeTotal,HugeFree,HugeSizeMB\n";

// The lines of snapshot n (from 1) at the time given, in the order a run
// writes them.
std::string snapshot(int n, const char *clock, const char *date)
{
    char text[2048];
    std::snprintf(text, sizeof text,
                  "ZZZZ,T%04d,%s,%s\n"
                  "CPU01,T%04d,%d.0,5.0,0.0,%d.0\n"
                  "CPU02,T%04d,1.0,1.0,0.0,98.0\n"
                  "CPU_ALL,T%04d,%d.0,3.0,0.0,%d.0,,2\n"
                  "MEM,T%04d,7954.1,-0.0,-0.0,16384.0,1404.0,-0.0,-0.0,16384.0,-0.0,2755.5,3947.6,-1.0,254.1,0.0,"
                  "1730.9\n"
                  "HUGEPAGES,T%04d,512,%d,0.1\n"
                  "DISKBUSY,T%04d,%d.5,101.00\n"
                  "DISKREAD,T%04d,1.0,2.0\n"
                  "DISKWRITE,T%04d,3.0,4.0\n"
                  "JFSFILE,T%04d,41.5,%d.0\n",
                  n, clock, date, n, 10 * n, 85 - 10 * n, n, n, 5 * n, 92 - 5 * n, n, n, 512 - 10 * n, n, 10 * n, n,
                  n, n, 50 + n);
    return text;
}

bool read_text(const std::string &text, replay_store &st, std::string *error = nullptr)
{
    replay_source src;
    std::string e;
    bool ok = replay_read_text(text, st, src, e);
    if (error)
        *error = e;
    return ok;
}

TEST(replay_file, snapshots_in_tag_order_across_midnight_with_the_machine_of_the_header)
{
    // Written out of order, as a file concatenated from two runs' pieces can be.
    std::string text = std::string(header_lines) + snapshot(3, "00:01:00", "01-JAN-2027") +
                       snapshot(1, "23:59:00", "31-DEC-2026") + snapshot(2, "00:00:00", "01-JAN-2027");
    replay_store st;
    ASSERT_TRUE(read_text(text, st));
    ASSERT_EQ(st.snapshots.size(), 3u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(st.snapshots[i].tag, static_cast<int64_t>(i + 1));
    EXPECT_EQ(st.snapshots[1].local - st.snapshots[0].local, 60);
    EXPECT_EQ(st.snapshots[2].local - st.snapshots[1].local, 60);
    EXPECT_EQ(st.snapshots[1].date, "01-JAN-2027");
    EXPECT_EQ(st.host, "tiny");
    EXPECT_EQ(st.os_release, "6.1.0-9");
    EXPECT_EQ(st.os_version, "#1 SMP PREEMPT_DYNAMIC Debian 6.1.27-1");
    EXPECT_EQ(st.os_machine, "x86_64");
    EXPECT_EQ(st.cpus, 2);
    ASSERT_EQ(st.version_lines.size(), 1u);

    replay_figs f;
    replay_figures(st, 1, 0, f);
    EXPECT_EQ(f.cpu.fig.cpu.size(), 2u);
    EXPECT_DOUBLE_EQ(f.cpu.fig.cpu[0].user, 20.0);
    EXPECT_DOUBLE_EQ(f.cpu.fig.total.idle, 82.0);
    EXPECT_STREQ(f.resources.linux_line, "Linux version 6.1.0-9 (builder@debian)");
    EXPECT_EQ(f.resources.cpus, 2);
    // The page size of the configuration copy: 0.1 MB on the line is 64 KB.
    EXPECT_EQ(f.huge.size_kb, 64);
    EXPECT_EQ(f.huge.used, 20);
    // Peaks of the snapshots up to the one shown.
    EXPECT_EQ(f.huge_peak, 20);
    replay_figures(st, 2, 0, f);
    EXPECT_EQ(f.huge_peak, 30);
    replay_figures(st, 2, 2, f);
    EXPECT_EQ(f.huge_peak, 30);
    replay_figures(st, 1, 1, f);
    EXPECT_EQ(f.huge_peak, 20);
}

TEST(replay_file, figures_the_recorder_could_not_read_are_unknown)
{
    std::string text = std::string(header_lines) + snapshot(1, "10:00:00", "05-MAR-2024");
    replay_store st;
    ASSERT_TRUE(read_text(text, st));
    replay_figs f;
    replay_figures(st, 0, 0, f);
    // -1 KB is written "-0.0" MB; bigfree's -1.0 is not a panel figure.
    EXPECT_EQ(f.mem.total_mb[MEM_RAM], 7954.1);
    EXPECT_EQ(f.mem.total_mb[MEM_HIGH], -1);
    EXPECT_EQ(f.mem.free_mb[MEM_LOW], -1);
    EXPECT_EQ(f.mem.memshared_mb, -1);
    EXPECT_EQ(f.mem.swapcached_mb, 0);
    // Not in the file at all.
    EXPECT_EQ(f.mem.dirty_mb, -1);
    EXPECT_EQ(f.kernel.intr_rate, -1);
    // The busy share's out-of-range marker.
    ASSERT_EQ(f.disk.disks, 2);
    EXPECT_FALSE(f.disk.rows[0].busy_unread);
    EXPECT_DOUBLE_EQ(f.disk.rows[0].busy, 10.5);
    EXPECT_TRUE(f.disk.rows[1].busy_unread);
    EXPECT_TRUE(f.disk.rows[1].busy_out_of_range);
    EXPECT_DOUBLE_EQ(f.disk.rows[1].read, 2.0);
    EXPECT_TRUE(f.disk.rows[0].inflight_unread);
    EXPECT_STREQ(f.disk.top_name, "sda");
    // Filesystems: the share used alone.
    ASSERT_EQ(f.fs_table.size(), 2u);
    EXPECT_EQ(f.fs_table[1].name, "/home");
    EXPECT_DOUBLE_EQ(f.fs.rows[1].pct_used, 51.0);
    EXPECT_EQ(f.fs.rows[1].size_mb, -1);
}

TEST(replay_file, damaged_lines_are_skipped_and_counted)
{
    std::string text = std::string(header_lines) + snapshot(1, "10:00:00", "05-MAR-2024") +
                       "this is not a capture line\n"
                       "TOP,0001234,T0001,1.0,2.0\n"
                       "CPU007,T0001,1.0,2.0,3.0,4.0\n" +
                       snapshot(2, "10:05:00", "05-MAR-2024") + "CPU02,T0003,1.0,x,0.0,98.0\n";
    replay_store st;
    ASSERT_TRUE(read_text(text, st));
    replay_store pieces;
    replay_source src;
    std::string error;
    ASSERT_TRUE(replay_read_text(text, pieces, src, error, 500));
    EXPECT_EQ(pieces.damaged, st.damaged) << "read in pieces, the same lines";
    // The lines around them are read: both snapshots, their figures whole
    // (the one line of T0003 makes no snapshot of a run cut short).
    ASSERT_EQ(st.snapshots.size(), 2u);
    EXPECT_EQ(st.damaged.size(), 4u);
    replay_figs f;
    replay_figures(st, 1, 0, f);
    EXPECT_DOUBLE_EQ(f.cpu.fig.cpu[0].user, 20.0);
    EXPECT_EQ(f.cpu.fig.cpu.size(), 2u);
}

TEST(replay_file, the_rrd_form_sorted_takes_its_host_from_the_section_titles)
{
    std::string text =
        "CPU01,CPU 1 rrdhost,User%,Sys%,Wait%,Idle%\n"
        "CPU_ALL,CPU Total rrdhost,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
        "MEM,Memory MB rrdhost,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,swapfree,memshared,"
        "cached,active,bigfree,buffers,swapcached,inactive\n"
        "rrdtool update cpu.rrd 1709633707:10.0:5.0:0.0:85.0\n"
        "rrdtool update cpu.rrd 1709633767:20.0:5.0:0.0:75.0\n"
        "rrdtool update cpu00.rrd 1709633707:10.0:5.0:0.0:85.0\n"
        "rrdtool update cpu00.rrd 1709633767:20.0:5.0:0.0:75.0\n"
        "rrdtool update mem.rrd 1709633707:100.0:U:U:0.0:50.0:U:U:0.0:U:1.0:2.0:-1.0:3.0:0.0:4.0\n"
        "rrdtool update mem.rrd 1709633767:100.0:U:U:0.0:40.0:U:U:0.0:U:1.0:2.0:-1.0:3.0:0.0:4.0\n"
        "rrdtool update /etc/passwd 1709633767:1\n";
    replay_store st;
    scoped_env tz{{"TZ", "UTC"}};
    ASSERT_TRUE(read_text(text, st));
    EXPECT_TRUE(st.rrd);
    EXPECT_EQ(st.host, "rrdhost");
    ASSERT_EQ(st.snapshots.size(), 2u);
    EXPECT_EQ(st.snapshots[0].clock, "10:15:07");
    EXPECT_EQ(st.snapshots[0].date, "05-MAR-2024");
    EXPECT_EQ(st.snapshots[1].local - st.snapshots[0].local, 60);
    EXPECT_EQ(st.damaged.size(), 1u);   // the update of a file pelk does not write
    replay_figs f;
    replay_figures(st, 1, 0, f);
    EXPECT_DOUBLE_EQ(f.cpu.fig.total.user, 20.0);
    EXPECT_DOUBLE_EQ(f.mem.free_mb[MEM_RAM], 40.0);
    EXPECT_EQ(f.mem.total_mb[MEM_HIGH], -1);   // "U"
}

TEST(replay_file, a_file_that_is_no_capture_file_is_refused_in_one_line)
{
    replay_store st;
    std::string error;
    EXPECT_FALSE(read_text("hello\nworld,1,2\n", st, &error));
    EXPECT_EQ(error, "is not a capture file");
    EXPECT_FALSE(read_text("", st, &error));

    temp_dir dir;
    write_file(dir.file("notes.txt"), "shopping list\n\033[2Jmilk\n");
    struct refusal {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const refusal cases[] = {
        {{"--replay", dir.file("notes.txt")}, 1, "pelk: " + dir.file("notes.txt") + ": is not a capture file\n"},
        {{"--replay=" + dir.file("missing.pelk")}, 1,
         "pelk: " + dir.file("missing.pelk") + ": No such file or directory\n"},
        {{"--replay", dir.path}, 1, "pelk: " + dir.path + ": is not a regular file\n"},
        {{"--replay"}, 2, "pelk: --replay needs the name of a capture file\n"},
        {{"--replay="}, 2, "pelk: --replay needs the name of a capture file\n"},
        {{"-f", "--replay", dir.file("notes.txt")}, 2,
         "pelk: --replay shows a capture file on the screen; it records nothing\n"},
    };
    for (const refusal &c : cases) {
        run_result r = run_pelk(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
    }
}

TEST(replay_file, a_file_a_run_still_writes_is_followed)
{
    temp_dir dir;
    const std::string path = dir.file("growing.pelk");
    // T0002 is cut in the middle of a line: the run has not finished it.
    std::string whole = std::string(header_lines) + snapshot(1, "10:00:00", "05-MAR-2024") + "garbage line\n" +
                        snapshot(2, "10:05:00", "05-MAR-2024") + snapshot(3, "10:10:00", "05-MAR-2024");
    size_t cut = whole.find("DISKREAD,T0002") + 7;
    write_file(path, whole.substr(0, cut));
    replay_store st;
    replay_source src;
    std::string error;
    ASSERT_TRUE(replay_open(path, st, src, error)) << error;
    ASSERT_EQ(st.snapshots.size(), 1u);
    EXPECT_EQ(st.damaged.size(), 1u);
    EXPECT_FALSE(replay_follow(src, st)) << "nothing was added";

    std::size_t more = whole.find("ZZZZ,T0003");
    {
        std::ofstream out(path, std::ios::app);
        out << whole.substr(cut, more - cut);
    }
    ASSERT_TRUE(replay_follow(src, st));
    ASSERT_EQ(st.snapshots.size(), 2u);
    {
        std::ofstream out(path, std::ios::app);
        out << whole.substr(more) << "CPU01,T0003,1.0\n" << "ZZZZ,T0004,10:15:00,05-MAR-2024\nCPU01,T0004,1.0,";
    }
    ASSERT_TRUE(replay_follow(src, st));
    // T0004 is still being written; the garbage line is counted once, the
    // short CPU01 line of T0003 (a second line for it) once.
    ASSERT_EQ(st.snapshots.size(), 3u);
    EXPECT_EQ(st.snapshots[2].tag_text, "T0003");
    replay_figs f;
    replay_figures(st, 2, 0, f);
    EXPECT_DOUBLE_EQ(f.cpu.fig.cpu[0].user, 30.0);
    EXPECT_DOUBLE_EQ(f.disk.rows[0].busy, 30.5);
    EXPECT_EQ(f.huge_peak, 30) << "peaks over every snapshot read";
    replay_store again;
    replay_source again_src;
    ASSERT_TRUE(replay_open(path, again, again_src, error));
    EXPECT_EQ(st.damaged, again.damaged) << "the same lines as a reading of the whole file";
    EXPECT_EQ(st.snapshots.size(), again.snapshots.size());

    // Replaced by a shorter file: read again whole.
    write_file(path, std::string(header_lines) + snapshot(7, "11:00:00", "05-MAR-2024"));
    ASSERT_TRUE(replay_follow(src, st));
    ASSERT_EQ(st.snapshots.size(), 1u);
    EXPECT_EQ(st.snapshots[0].tag, 7);
    EXPECT_TRUE(st.damaged.empty());
}

// The TOP lines of one snapshot and the UARG lines of its processes.
std::string top_file()
{
    return std::string(header_lines) + snapshot(1, "10:00:00", "05-MAR-2024") +
           "TOP,0000100,T0001,0.05,0.05,0.0,1000,500,10,20,30,0,1,idle\n"
           "TOP,0000200,T0001,45.0,40.0,5.0,9000,100,10,20,30,2,3,dbserver\n"
           "TOP,0000300,T0001,12.5,10.0,2.5,8000,7000,10,20,30,0,7,web,front\n"
           "TOP,0000400,T0001,12.5,12.5,0.0,100,50,1,2,3,0,0,dbwriter\n"
           "UARG,T0001,0000200,dbserver,/usr/sbin/dbserver --port=1,2\n" +
           snapshot(2, "10:05:00", "05-MAR-2024") + "TOP,0000200,T0002,1.0,1.0,0.0,9000,100,10,20,30,0,0,other\n" +
           "UARG,T0002,0000200,other,/bin/other\n";
}

std::vector<std::string> listed(const replay_store &st, size_t snap, const settings &set, int room = -1,
                                std::vector<std::string> *args = nullptr)
{
    top_view view;
    procs_table procs;
    std::vector<std::string> out;
    if (!replay_top_rows(st, snap, set, room, view, procs))
        return {"refused"};
    for (size_t k = 0; k < view.rows.size(); k++) {
        const procsinfo &p = procs.rec[static_cast<size_t>(view.rows[k].index)];
        out.push_back(std::to_string(p.pi_pid) + " " + p.pi_comm);
        if (args)
            args->push_back(view.args.data() + k * top_args_room);
    }
    return out;
}

TEST(replay_file, top_processes_in_the_modes_the_file_allows)
{
    replay_store st;
    ASSERT_TRUE(read_text(top_file(), st));
    settings set;
    set.show_topmode = top_mode::perf;
    set.show_idle = 1;
    using list = std::vector<std::string>;
    // By CPU, equals by id; by resident size.
    EXPECT_EQ(listed(st, 0, set), (list{"200 dbserver", "300 web,front", "400 dbwriter", "100 idle"}));
    set.show_topmode = top_mode::size;
    EXPECT_EQ(listed(st, 0, set), (list{"300 web,front", "100 idle", "200 dbserver", "400 dbwriter"}));
    // Modes whose columns the TOP lines do not hold.
    for (top_mode mode : {top_mode::basic, top_mode::io}) {
        set.show_topmode = mode;
        EXPECT_EQ(listed(st, 0, set), (list{"refused"})) << static_cast<int>(mode);
    }
    // Minimum mode: the busy ones; the room left on the screen; the
    // programs of the command filter.
    set.show_topmode = top_mode::perf;
    set.show_idle = 0;
    EXPECT_EQ(listed(st, 0, set), (list{"200 dbserver", "300 web,front", "400 dbwriter"}));
    set.show_idle = 1;
    EXPECT_EQ(listed(st, 0, set, 5), (list{"200 dbserver", "300 web,front", "400 dbwriter"}));
    EXPECT_EQ(listed(st, 0, set, 3), (list{"200 dbserver"}));
    set.cmdlist[0] = "db";
    set.cmdfound = 1;
    EXPECT_EQ(listed(st, 0, set), (list{"200 dbserver", "400 dbwriter"}));
    set.cmdfound = 0;
    // Command lines: the UARG line of the process as it stood then.
    set.show_args = 1;
    std::vector<std::string> args;
    listed(st, 0, set, -1, &args);
    EXPECT_EQ(args, (list{"/usr/sbin/dbserver --port=1,2", "web,front", "dbwriter", "idle"}));
    args.clear();
    EXPECT_EQ(listed(st, 1, set, -1, &args), (list{"200 other"}));
    EXPECT_EQ(args, (list{"/bin/other"}));
}

TEST(replay_file, every_process_keeps_its_own_name_and_command_line)
{
    // Short names and command lines, many of them, so the store's list of
    // texts grows while they are added.
    std::string text = std::string(header_lines) + snapshot(1, "10:00:00", "05-MAR-2024");
    for (int pid = 1; pid <= 200; pid++) {
        char line[256];
        std::snprintf(line, sizeof line, "TOP,%07d,T0001,%d.0,1.0,0.0,10,10,1,1,1,0,0,p%d\nUARG,T0001,%07d,p%d,a%d\n",
                      pid, pid % 90, pid, pid, pid, pid);
        text += line;
    }
    replay_store st;
    ASSERT_TRUE(read_text(text, st));
    settings set;
    set.show_topmode = top_mode::perf;
    set.show_args = 1;
    std::vector<std::string> args;
    std::vector<std::string> rows = listed(st, 0, set, -1, &args);
    ASSERT_EQ(rows.size(), 200u);
    for (size_t k = 0; k < rows.size(); k++) {
        int pid = std::stoi(rows[k]);
        EXPECT_EQ(rows[k], std::to_string(pid) + " p" + std::to_string(pid));
        EXPECT_EQ(args[k], "a" + std::to_string(pid));
    }
}

// 80 snapshots of the machine, each its own busy share.
std::string long_file()
{
    std::string text = "CPU_ALL,CPU Total tiny,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                       "CPU01,CPU 1 tiny,User%,Sys%,Wait%,Idle%\n"
                       "CPU02,CPU 2 tiny,User%,Sys%,Wait%,Idle%\n";
    for (int n = 1; n <= 80; n++) {
        char line[256];
        int user = n % 50;
        std::snprintf(line, sizeof line,
                      "ZZZZ,T%04d,10:%02d:00,05-MAR-2024\nCPU_ALL,T%04d,%d.0,2.0,1.0,%d.0,,2\n"
                      "CPU01,T%04d,%d.0,2.0,1.0,%d.0\nCPU02,T%04d,1.0,0.0,0.0,99.0\n",
                      n, n % 60, n, user, 97 - user, n, user, 97 - user, n);
        text += line;
    }
    return text;
}

TEST(replay_file, long_term_ring_and_peaks_of_the_stretch_replayed)
{
    replay_store st;
    ASSERT_TRUE(read_text(long_file(), st));
    ASSERT_EQ(st.snapshots.size(), 80u);
    replay_figs f;
    // All 80 from the start: the ring has wrapped; the slot of snapshot s
    // (from 0) is s mod 72, the next to be written is 80 mod 72.
    replay_cpu(st, 79, 0, f);
    EXPECT_EQ(f.cpu.next_cpu_snap, 8);
    EXPECT_EQ(f.cpu.cpu_snap_all, 1);
    for (int s = 8; s < 80; s++)
        EXPECT_DOUBLE_EQ(f.cpu.cpu_snap[s % 72].user, (s + 1) % 50) << s;
    // Snapshot 49: 49 + 2 + 1 per cent, each share's whole halves summed as live.
    EXPECT_DOUBLE_EQ(f.cpu.cpu_peak[1], 50.0);
    EXPECT_DOUBLE_EQ(f.cpu.cpu_peak[0], 50.0);
    // From snapshot 51 on (key 0 pressed there): a ring that has not wrapped.
    replay_cpu(st, 79, 50, f);
    EXPECT_EQ(f.cpu.next_cpu_snap, 30);
    EXPECT_EQ(f.cpu.cpu_snap_all, 0);
    EXPECT_DOUBLE_EQ(f.cpu.cpu_snap[0].user, 1.0);
    EXPECT_DOUBLE_EQ(f.cpu.cpu_snap[29].user, 30.0);
    EXPECT_DOUBLE_EQ(f.cpu.cpu_snap[30].user, 0.0);
    EXPECT_DOUBLE_EQ(f.cpu.cpu_peak[1], 32.0);   // snapshot 80: 30 + 2 + 1
}

} // namespace
