#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/support.h"
#include "support/terminal.h"
#include "core/text.h"
#include "views/top.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// One process of a replayed root.
struct fake_proc {
    int pid;
    std::string name;
    uint64_t utime, stime, start, minflt, majflt;
    int64_t rss;
    int pgrp;                    // 0: the process leads its group
    int tty;
    char state;
    std::string cmdline;         // NUL-separated; "" writes an empty file
    std::string statm = "900 300 200 50 0 400 0\n";
    std::string io;              // "" writes no io file
    int threads = 1;

    fake_proc(int pid_, std::string name_, uint64_t utime_ = 0, uint64_t stime_ = 0, uint64_t start_ = 1000,
              uint64_t minflt_ = 0, uint64_t majflt_ = 0, int64_t rss_ = 100, int pgrp_ = 0, int tty_ = 0,
              char state_ = 'S')
        : pid(pid_), name(std::move(name_)), utime(utime_), stime(stime_), start(start_), minflt(minflt_),
          majflt(majflt_), rss(rss_), pgrp(pgrp_), tty(tty_), state(state_)
    {
    }
};

std::string stat_of(const fake_proc &s)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "%d (%s) %c 1 %d %d %d -1 4194304 %llu 0 %llu 0 %llu %llu 0 0 20 0 %d 0 %llu 10000000 %lld "
                  "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n",
                  s.pid, s.name.c_str(), s.state, s.pgrp ? s.pgrp : s.pid, s.pid, s.tty,
                  static_cast<unsigned long long>(s.minflt), static_cast<unsigned long long>(s.majflt),
                  static_cast<unsigned long long>(s.utime), static_cast<unsigned long long>(s.stime), s.threads,
                  static_cast<unsigned long long>(s.start), static_cast<long long>(s.rss));
    return buf;
}

// The reader's clock in these tests: it shows clock_now, or at each look
// the next of clock_looks while there are some (a reading of many
// processes takes a while).
double clock_now = 0;
std::vector<double> clock_looks;
size_t clock_look = 0;
double test_clock()
{
    return clock_look < clock_looks.size() ? clock_looks[clock_look++] : clock_now;
}

// A kernel root whose process files are rewritten before each reading, read
// into two snapshots that swap roles like the run's store, and the area
// driven as the run loop drives it.
struct replay {
    temp_dir root;
    sources src;
    procs_reader rd;
    data snap[2];
    int cur = 0;
    int loop = 0;
    settings set;
    top_view view;
    capture_file fp;
    int cmdlines_read = 0;       // in the latest step
    std::map<int, double> read_at;   // when the next reading reads each process (else at its start)

    replay()
    {
        proc_init(src, root.path);
        procs_init(rd);
        rd.page_kb = 4;
        rd.ticks = 100;
        set.interactive = 0;
        set.show_top = 1;
        set.show_topmode = top_mode::perf;
        rd.clock = test_clock;
        clock_looks.clear();
    }
    ~replay() { procs_close(rd); }
    data &p() { return snap[cur]; }
    data &q() { return snap[cur ^ 1]; }

    // Rewrites the root and reads it into the current snapshot, the reading
    // starting at moment mono.
    void read(const std::vector<fake_proc> &procs, double mono)
    {
        // The reader keeps /proc itself open: only its entries change.
        std::filesystem::create_directories(root.file("proc"));
        for (const auto &e : std::filesystem::directory_iterator(root.file("proc")))
            std::filesystem::remove_all(e.path());
        for (const fake_proc &s : procs) {
            std::string dir = "proc/" + std::to_string(s.pid) + "/";
            write_file(root.file(dir + "stat"), stat_of(s));
            write_file(root.file(dir + "statm"), s.statm);
            write_file(root.file(dir + "cmdline"), s.cmdline);
            if (!s.io.empty())
                write_file(root.file(dir + "io"), s.io);
            if (s.statm.empty())
                std::filesystem::remove(root.file(dir + "statm"));
        }
        clock_now = mono;
        clock_look = 0;
        clock_looks.clear();
        if (!read_at.empty()) {
            // The reader looks at the clock once per process, in the
            // order the directory lists them.
            DIR *dir = opendir(root.file("proc").c_str());
            while (dirent *e = dir ? readdir(dir) : nullptr)
                if (read_at.count(std::atoi(e->d_name)))
                    clock_looks.push_back(read_at[std::atoi(e->d_name)]);
            if (dir)
                closedir(dir);
        }
        proc_procs(src, rd, p().procs, &q().procs);
        p().procs_at = reading_time{mono, loop + 1};
    }

    // The area's step in capture mode; returns the lines it wrote.
    std::string step(const std::vector<fake_proc> &procs, double mono)
    {
        read(procs, mono);
        loop++;
        char tag[16];
        std::snprintf(tag, sizeof tag, "T%04d", loop);
        size_t before = fp.used;
        const readers shared;
        const host_facts host = fixed_host();
        interval iv{p(), q(), mono - q().procs_at.mono, tag, loop, 0, set, shared, host};
        area_out out;
        out.fp = &fp;
        procs_table &t = p().procs;
        top_wanted(iv, view, out, t.details, t.cmd_room);
        proc_details(src, rd, t);
        cmdlines_read = 0;
        for (const proc_detail &d : t.details)
            cmdlines_read += d.want_cmdline ? 1 : 0;
        top_area(iv, view, out);
        cur ^= 1;
        return std::string(pending(fp).substr(before));
    }
};

// A table of processes built in memory, in pid order, read at moment mono.
procs_table table_of(const std::vector<fake_proc> &procs, double mono)
{
    procs_table t;
    procs_size(t, static_cast<int>(procs.size()));
    for (const fake_proc &s : procs) {
        std::string line = stat_of(s);
        procsinfo &r = t.rec[static_cast<size_t>(t.filled)];
        EXPECT_TRUE(parse_stat(line.data(), line.size(), r));
        r.pi_read_at = mono;
        t.filled++;
    }
    return t;
}

std::vector<int> pids_of(const std::vector<top_row> &rows, const procs_table &p)
{
    std::vector<int> pids;
    for (const top_row &r : rows)
        pids.push_back(p.rec[static_cast<size_t>(r.index)].pi_pid);
    return pids;
}

} // namespace

// A replayed root where one process ends, one starts and an id is taken by
// a new process between readings. Only processes present in both readings
// with the same start time are listed; the reused id never yields a figure
// made from two processes, and is listed from its second reading on. A
// process at exactly the threshold (0.1 %) is not written, one above is.
TEST(top_view, pairing_on_a_replayed_root)
{
    replay r;
    EXPECT_EQ(r.step({{10, "busy", 1000, 100, 500},
                      {20, "ends", 50, 0, 510},
                      {30, "old", 50, 0, 600},
                      {40, "steady", 5, 0, 700}},
                     100.0),
              "");   // first reading: nothing to pair
    std::string second = r.step({{10, "busy", 1400, 200, 500, 300, 20},
                                 {30, "reused", 5000, 0, 900},
                                 {40, "steady", 6, 0, 700},
                                 {50, "new", 3000, 0, 950}},
                                110.0);
    EXPECT_EQ(second, "TOP,0000010,T0002,50.0,40.0,10.0,3600,1200,200,1600,800,2,30,busy\n");
    std::string third = r.step({{10, "busy", 1450, 250, 500, 300, 20},
                                {30, "reused", 5100, 0, 900},
                                {40, "steady", 8, 0, 700},
                                {50, "new", 3200, 0, 950}},
                               120.0);
    EXPECT_EQ(third, "TOP,0000050,T0003,20.0,20.0,0.0,3600,1200,200,1600,800,0,0,new\n"
                     "TOP,0000010,T0003,10.0,5.0,5.0,3600,1200,200,1600,800,0,0,busy\n"
                     "TOP,0000030,T0003,10.0,10.0,0.0,3600,1200,200,1600,800,0,0,reused\n"
                     "TOP,0000040,T0003,0.2,0.2,0.0,3600,1200,200,1600,800,0,0,steady\n");
    // Sizes follow the system's page size (here 64 KB pages).
    r.rd.page_kb = 64;
    std::string fourth = r.step({{10, "busy", 1500, 300, 500}}, 130.0);
    EXPECT_EQ(fourth, "TOP,0000010,T0004,10.0,5.0,5.0,57600,19200,3200,25600,12800,0,0,busy\n");
    EXPECT_EQ(r.rd.failures, 0u);
}

// statm is read for the listed processes only: an idle process without one
// costs nothing and is no failure; a listed process whose statm has gone
// (it ended after its stat was read) is left out and counted.
TEST(top_view, statm_of_the_listed_processes_only)
{
    replay r;
    fake_proc idle{20, "idle", 5, 0, 600};
    idle.statm = "";
    fake_proc gone{30, "gone", 10, 0, 700};
    r.step({{10, "busy", 100, 0, 500}, idle, gone}, 0.0);
    gone.utime = 500;
    gone.statm = "";
    std::string lines = r.step({{10, "busy", 200, 0, 500}, idle, gone}, 10.0);
    EXPECT_EQ(lines, "TOP,0000010,T0002,10.0,10.0,0.0,3600,1200,200,1600,800,0,0,busy\n");
    EXPECT_EQ(r.rd.failures, 1u);
    EXPECT_STREQ(r.rd.last_failed, "30/statm");
}

// A reading of many processes takes a while, the more so on a loaded
// machine: each process's rates divide by the time between its own two
// readings. Three processes each busy on one CPU all the time, the second
// reading taking 60 s from first to last: each shows 100 %, where the
// snapshots' 100 s apart would give 160, 130 and 100.
TEST(top_view, rates_divide_by_each_process_s_own_readings)
{
    replay r;
    r.step({{10, "a", 0, 0, 500}, {20, "b", 0, 0, 500}, {30, "c", 0, 0, 500}}, 100.0);
    r.read_at = {{10, 200.0}, {20, 230.0}, {30, 260.0}};
    std::string lines = r.step({{10, "a", 10000, 0, 500, 1000}, {20, "b", 13000, 0, 500, 1300},
                                {30, "c", 8000, 8000, 500, 1600}},
                               200.0);
    EXPECT_EQ(lines, "TOP,0000030,T0002,100.0,50.0,50.0,3600,1200,200,1600,800,0,10,c\n"
                     "TOP,0000020,T0002,100.0,100.0,0.0,3600,1200,200,1600,800,0,10,b\n"
                     "TOP,0000010,T0002,100.0,100.0,0.0,3600,1200,200,1600,800,0,10,a\n");
    EXPECT_DOUBLE_EQ(r.q().procs.rec[2].pi_read_at - r.p().procs.rec[2].pi_read_at, 160.0);
}

// The kernel's ticks (1/100 s, user and system apart) can add up to more
// than the interval: a process is never shown busier than one CPU per
// thread, its user and system shares in their proportion.
TEST(top_view, no_process_busier_than_its_threads)
{
    replay r;
    std::vector<fake_proc> a = {{10, "one", 0, 0, 500}, {20, "two", 0, 0, 500}, {30, "wide", 0, 0, 500}};
    a[1].threads = 2;
    a[2].threads = 2;
    r.step(a, 0.0);
    a[0].utime = 60;
    a[0].stime = 42;
    a[1].utime = 150;
    a[2].utime = 204;
    a[2].stime = 6;
    std::string lines = r.step(a, 1.0);
    EXPECT_EQ(lines, "TOP,0000030,T0002,200.0,194.3,5.7,3600,1200,200,1600,800,0,0,wide\n"
                     "TOP,0000020,T0002,150.0,150.0,0.0,3600,1200,200,1600,800,0,0,two\n"
                     "TOP,0000010,T0002,100.0,58.8,41.2,3600,1200,200,1600,800,0,0,one\n");
}

// UARG lines: the header before the first, one line per process (id and
// start time) over the run, so an id taken by a new process gets its own
// line; a process that ends before its command line is read gets none.
TEST(top_view, uarg_once_per_process)
{
    replay r;
    r.set.show_args = 1;
    std::string cmd10 = std::string("/bin/busy\0--loop\0", 17);
    std::vector<fake_proc> a = {{10, "busy", 0, 0, 500}, {30, "first", 0, 0, 600}};
    a[0].cmdline = cmd10;
    a[1].cmdline = std::string("/bin/first\0", 11);
    r.step(a, 0.0);
    a[0].utime = 100;
    a[1].utime = 100;
    std::string second = r.step(a, 10.0);
    EXPECT_EQ(r.cmdlines_read, 2);
    EXPECT_EQ(lines_starting(second, "UARG"),
              (std::vector<std::string>{"UARG,+Time,PID,ProgName,FullCommand", "UARG,T0002,0000010,busy,/bin/busy --loop",
                                        "UARG,T0002,0000030,first,/bin/first"}));
    a[0].utime = 200;
    a[1] = {30, "second", 200, 0, 700};   // id 30 taken by a new process
    a[1].cmdline = "";
    std::string third = r.step(a, 20.0);
    EXPECT_TRUE(lines_starting(third, "UARG").empty()) << third;   // the new 30 is not listed yet
    a[0].utime = 300;
    a[1].utime = 300;
    std::string fourth = r.step(a, 30.0);
    EXPECT_EQ(lines_starting(fourth, "UARG"), (std::vector<std::string>{"UARG,T0004,0000030,second,[second]"}));
    EXPECT_EQ(r.cmdlines_read, 1);   // only the process not yet described
    a[0].utime = 400;
    a[1].utime = 400;
    EXPECT_TRUE(lines_starting(r.step(a, 40.0), "UARG").empty());
    EXPECT_EQ(r.cmdlines_read, 0);
    EXPECT_EQ(lines_starting(std::string(pending(r.fp)), "TOP,0000010").size(), 4u);
}

// Names and command lines never split a line or carry control bytes into
// the file, and a comma in a name never adds a field: the TOP line keeps
// the header's 14 columns; a comma stays only in UARG's last field.
TEST(top_view, hostile_names_in_capture_lines)
{
    replay r;
    r.set.show_args = 1;
    fake_proc s{77, "a,b\nc) R 1", 0, 0, 500};
    s.cmdline = std::string("run\0x,\x1b[2J\ny\0", 14);
    r.step({s}, 0.0);
    s.utime = 50;
    std::string lines = r.step({s}, 10.0);
    EXPECT_EQ(lines, "TOP,0000077,T0002,5.0,5.0,0.0,3600,1200,200,1600,800,0,0,a?b?c) R 1\n"
                     "UARG,+Time,PID,ProgName,FullCommand\n"
                     "UARG,T0002,0000077,a?b?c) R 1,run x,?[2J?y\n");
    char out[16];
    capture_text("\t\x7f,ok", out, sizeof out);
    EXPECT_STREQ(out, "???ok");
}

// Figures of paired records: CPU shares at the system's tick rate, fault
// rates that never go negative, the I/O rate, the sort of each mode.
TEST(top_view, cpu_fault_and_io_rates_of_paired_records_and_each_mode_s_sort)
{
    procs_table q = table_of({{1, "a", 100, 50, 10, 1000, 10, 50}, {2, "b", 0, 0, 20, 500, 5, 2000},
                              {3, "c", 10, 0, 30, 0, 0, 100}},
                             100.0);
    procs_table p = table_of({{1, "a", 350, 100, 10, 3000, 10, 50}, {2, "b", 0, 0, 20, 400, 7, 2000},
                              {3, "c", 35, 0, 30, 0, 0, 100}},
                             102.0);
    q.rec[1].io_bytes = 0;
    p.rec[1].io_bytes = 2048 * 1024;
    std::vector<topper> top;
    ASSERT_EQ(top_figures(p, q, top_mode::perf, top), 3);
    EXPECT_EQ(p.rec[static_cast<size_t>(top[0].index)].pi_pid, 1);
    EXPECT_EQ(top[0].time, 300);
    EXPECT_EQ(p.rec[static_cast<size_t>(top[1].index)].pi_pid, 3);
    EXPECT_DOUBLE_EQ(top[2].io, 1024.0);   // 2 MB over 2 s
    settings set;
    set.interactive = 0;
    set.show_topmode = top_mode::perf;
    set.ignore_procdisk_threshold = 0.0;
    top_choice c = top_choice_from(set);
    std::vector<top_row> rows;
    p.ticks = 250;   // 250 ticks a second
    top_select(top, 3, p, q, c, rows);
    ASSERT_EQ(rows.size(), 2u);   // b used no CPU: not above the threshold
    EXPECT_DOUBLE_EQ(rows[0].cpu, 60.0);
    EXPECT_DOUBLE_EQ(rows[0].usr, 50.0);
    EXPECT_DOUBLE_EQ(rows[0].sys, 10.0);
    EXPECT_EQ(rows[0].minflt, 1000);
    EXPECT_DOUBLE_EQ(rows[1].cpu, 5.0);
    set.ignore_procdisk_threshold = -1;
    c = top_choice_from(set);
    p.ticks = 100;
    top_select(top, 3, p, q, c, rows);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].minflt, 0);   // the count went back
    EXPECT_EQ(rows[2].majflt, 1);
    // By CPU, largest first, ties by pid, the idle ones last in pid order;
    // processes new in p are not paired.
    procs_table q8 = table_of({{1, "i"}, {2, "b", 10}, {3, "i"}, {5, "b", 10}, {6, "i"}, {8, "b", 20}}, 0.0);
    procs_table p8 = table_of({{1, "i"}, {2, "b", 20}, {3, "i"}, {4, "new", 90}, {5, "b", 20}, {6, "i"},
                               {7, "new", 90}, {8, "b", 40}},
                              1.0);
    ASSERT_EQ(top_figures(p8, q8, top_mode::perf, top), 6);
    std::vector<int> order;
    for (int k = 0; k < 6; k++)
        order.push_back(p8.rec[static_cast<size_t>(top[static_cast<size_t>(k)].index)].pi_pid);
    EXPECT_EQ(order, (std::vector<int>{8, 2, 5, 1, 3, 6}));
    // Mode 4 sorts by resident size: b's 2000 pages before a's busy 50.
    top_figures(p, q, top_mode::size, top);
    EXPECT_EQ(p.rec[static_cast<size_t>(top[0].index)].pi_pid, 2);
    EXPECT_EQ(p.rec[static_cast<size_t>(top[1].index)].pi_pid, 3);
    // CPU time that went back (a kernel's rounding, a torn reading) gives
    // 0, never a negative share.
    procs_table back = table_of({{1, "a", 90, 50, 10}}, 102.0);
    procs_table ahead = table_of({{1, "a", 100, 50, 10}}, 100.0);
    top_figures(back, ahead, top_mode::perf, top);
    EXPECT_EQ(top[0].time, 0);
    top_select(top, 1, back, ahead, c, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cpu, 0.0);
    EXPECT_EQ(rows[0].usr, 0.0);
    // No time between the readings: no figure, and never nan.
    procs_table same = table_of({{1, "a", 350, 100, 10, 3000, 10, 50}}, 100.0);
    top_figures(same, q, top_mode::perf, top);
    top_select(top, 1, same, q, c, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cpu, 0.0);
    EXPECT_EQ(rows[0].minflt, 0);
}

// Which processes are listed: the command filter, the threshold, minimum
// mode in each mode, the modes that list nothing.
TEST(top_view, command_filter_threshold_and_minimum_mode_choose_the_rows)
{
    settings set;
    set.cmdlist[0] = "ora";
    set.cmdlist[1] = "";
    set.cmdlist[2] = "java";
    set.cmdfound = 3;
    for (const char *yes : {"oracle", "ora_pmon_X", "java"})
        EXPECT_EQ(cmdcheck(set, yes), 1) << yes;
    for (const char *no : {"jav", "Oracle", ""})
        EXPECT_EQ(cmdcheck(set, no), 0) << no;

    // CPU over 10 s at 100 ticks a second:
    procs_table q = table_of({{1, "oracle", 0}, {2, "java", 0}, {3, "vi", 0}, {4, "bash", 0}}, 0.0);
    procs_table p = table_of({{1, "oracle", 0}, {2, "java", 50}, {3, "vi", 3}, {4, "bash", 20}}, 10.0);
    // oracle 0 %, java 5 %, vi 0.3 %, bash 2 %.
    std::vector<topper> top;
    struct listing_case {
        const char *what;
        int mode, show_idle, interactive, filter;
        std::vector<int> want;
    } cases[] = {
        {"capture, no filter: above 0.1 % only", 3, 1, 0, 0, {2, 4, 3}},
        {"capture with a filter: matching ones whatever their CPU", 3, 1, 0, 1, {2, 1}},
        {"capture, mode 1: nothing", 1, 1, 0, 0, {}},
        {"mode 2 lists nothing", 2, 1, 1, 0, {}},
        {"screen, all", 3, 1, 1, 0, {2, 4, 3, 1}},
        {"screen, minimum mode stops at the first below 0.1 %", 3, 0, 1, 0, {2, 4, 3}},
        {"screen, minimum mode with a filter: no stop", 3, 0, 1, 1, {2, 1}},
        {"screen, mode 4 has no threshold", 4, 0, 1, 0, {1, 2, 3, 4}},
        {"screen, mode 5 stops at the first below the I/O threshold", 5, 0, 1, 0, {}},
        {"screen, mode 1 ignores the filter", 1, 1, 1, 1, {2, 4, 3, 1}},
        {"screen, mode 1 minimum mode", 1, 0, 1, 0, {2, 4, 3}},
    };
    for (const auto &lc : cases) {
        settings s;
        s.interactive = lc.interactive;
        s.show_topmode = static_cast<top_mode>(lc.mode);
        s.show_idle = lc.show_idle;
        if (lc.filter) {
            s.cmdlist[0] = "ora";
            s.cmdlist[1] = "java";
            s.cmdfound = 2;
        }
        top_choice c = top_choice_from(s);
        c.room = 100;
        int m = top_figures(p, q, s.show_topmode, top);
        std::vector<top_row> rows;
        top_select(top, m, p, q, c, rows);
        EXPECT_EQ(pids_of(rows, p), lc.want) << lc.what;
    }
    // A fifth process at 0.05 %: minimum mode stops before it, -I 0.01 lets
    // it through.
    procs_table q5 = table_of({{5, "slow", 0}}, 0.0);
    procs_table p5 = table_of({{5, "slow", 1}}, 20.0);
    settings s;
    s.show_idle = 0;
    top_choice c = top_choice_from(s);
    c.room = 100;
    std::vector<top_row> rows;
    top_select(top, top_figures(p5, q5, top_mode::perf, top), p5, q5, c, rows);
    EXPECT_TRUE(rows.empty());
    c.threshold = 0.01;
    top_select(top, top_figures(p5, q5, top_mode::perf, top), p5, q5, c, rows);
    EXPECT_EQ(rows.size(), 1u);
    // The screen's room stops the list: modes 3-5 leave three heading rows.
    s.show_idle = 1;
    s.show_topmode = top_mode::perf;
    c = top_choice_from(s);
    c.room = 5;
    top_select(top, top_figures(p, q, top_mode::perf, top), p, q, c, rows);
    EXPECT_EQ(rows.size(), 3u);
    s.show_topmode = top_mode::basic;
    c = top_choice_from(s);
    c.room = 5;
    top_select(top, top_figures(p, q, top_mode::basic, top), p, q, c, rows);
    EXPECT_EQ(rows.size(), 4u);
}

namespace {

struct painted {
    test_terminal term{50, 160};
    WINDOW *pad = newpad(256, top_pad_cols);
    ~painted() { delwin(pad); }
};

// Two readings of three processes, as the panel gets them.
struct panel_case {
    procs_table q = table_of({{100, "idle", 0, 0, 1, 0, 0, 10, 0, 0, 'S'},
                              {200, "busy\x1b[1m", 100, 0, 1, 0, 0, 10, 150, 34816, 'R'},
                              {300, "sleeper", 0, 0, 1}},
                             0.0);
    procs_table p = table_of({{100, "idle", 0, 0, 1, 0, 0, 10, 0, 0, 'S'},
                              {200, "busy\x1b[1m", 300, 0, 1, 40, 0, 10, 150, 34816, 'R'},
                              {300, "sleeper", 1, 0, 1}},
                             2.0);
    top_view view;
    settings set;
    top_choice c;

    void list(int mode, int show_args = 0)
    {
        set.show_topmode = static_cast<top_mode>(mode);
        set.show_args = show_args;
        c = top_choice_from(set);
        c.room = 40;
        view.first_time = 0;
        int m = top_figures(p, q, set.show_topmode, view.top);
        top_select(view.top, m, p, q, c, view.rows);
        for (top_row &r : view.rows) {
            r.size_kb = 3600;
            r.res_kb = 1200;
            r.text_kb = 200;
            r.data_kb = 1600;
            r.lib_kb = 0;
            r.shared_kb = 800;
        }
    }
};

} // namespace

TEST(top_paint, please_wait_first)
{
    painted t;
    panel_case pc;
    pc.set.show_topmode = top_mode::perf;
    pc.c = top_choice_from(pc.set);
    EXPECT_EQ(top_paint(t.pad, pc.view, pc.p, 3, pc.c, 160), 3);
    EXPECT_EQ(cells(t.pad, 0, 15, 45), "Procs=3 mode=3 (1=Basic, 3=Perf 4=Size 5=I/O)");
    EXPECT_NE(row_text(t.pad, 0).find("Top Processes"), std::string::npos);
    EXPECT_EQ(row_text(t.pad, 1), " please wait - information being collected");
    EXPECT_EQ(row_text(t.pad, 2), "");
}

// The wide and narrow headings and rows at 120 and 119 columns; control
// bytes of a name shown as ^X.
TEST(top_paint, perf_modes_wide_and_narrow)
{
    painted t;
    panel_case pc;
    for (int mode : {3, 4}) {
        pc.list(mode);
        int rows = top_paint(t.pad, pc.view, pc.p, 3, pc.c, 120);
        EXPECT_EQ(rows, static_cast<int>(pc.view.rows.size()) + 3);
        EXPECT_EQ(row_text(t.pad, 0).substr(15, 14), "Procs=3 mode=" + std::to_string(mode));
        EXPECT_EQ(row_text(t.pad, 1),
                  "  PID       %CPU    Size     Res    Res     Res     Res    Shared    Faults  Command");
        EXPECT_EQ(row_text(t.pad, 2), "             Used      KB     Set    Text    Data     Lib    KB     Min   Maj");
    }
    pc.list(3);
    top_paint(t.pad, pc.view, pc.p, 3, pc.c, 120);
    EXPECT_EQ(row_text(t.pad, 3),
              "      200   100.0    3600    1200     200    1600       0   800     20      0 busy^[[1m");
    EXPECT_EQ(row_text(t.pad, 4),
              "      300     0.5    3600    1200     200    1600       0   800      0      0 sleeper");
    EXPECT_EQ(row_text(t.pad, 5),
              "      100     0.0    3600    1200     200    1600       0   800      0      0 idle");
    top_paint(t.pad, pc.view, pc.p, 3, pc.c, 119);
    EXPECT_EQ(row_text(t.pad, 1), "  PID    %CPU  Size   Res   Res   Res   Res Shared   Faults Command");
    EXPECT_EQ(row_text(t.pad, 2), "          Used    KB   Set  Text  Data   Lib    KB  Min  Maj");
    EXPECT_EQ(row_text(t.pad, 3), "     200 100.0  3600  1200   200  1600     0   800   20    0 busy^[[1m");
    EXPECT_EQ(row_text(t.pad, 6), "");
}

// Mode 5: the I/O rate of each process before its name, KB per second
// over the process's own readings, "-" when a reading could not see it.
TEST(top_paint, io_mode_shows_the_rate)
{
    painted t;
    panel_case pc;
    pc.q.rec[1].io_bytes = 4096;
    pc.p.rec[1].io_bytes = 4096 + 25 * 1024;   // 25 KB in 2 s
    pc.q.rec[2].io_bytes = 0;
    pc.p.rec[2].io_bytes = 0;
    pc.list(5);
    ASSERT_EQ(top_paint(t.pad, pc.view, pc.p, 3, pc.c, 120), 6);
    EXPECT_EQ(row_text(t.pad, 1),
              "  PID       %CPU    Size     Res    Res     Res     Res    Shared    Faults        I/O Command");
    EXPECT_EQ(row_text(t.pad, 2),
              "             Used      KB     Set    Text    Data     Lib    KB     Min   Maj     KB/s");
    EXPECT_EQ(row_text(t.pad, 3),
              "      200   100.0    3600    1200     200    1600       0   800     20      0     12.5 busy^[[1m");
    EXPECT_EQ(row_text(t.pad, 4),
              "      300     0.5    3600    1200     200    1600       0   800      0      0      0.0 sleeper");
    EXPECT_EQ(row_text(t.pad, 5),
              "      100     0.0    3600    1200     200    1600       0   800      0      0        - idle");
    top_paint(t.pad, pc.view, pc.p, 3, pc.c, 119);
    EXPECT_EQ(row_text(t.pad, 1), "  PID    %CPU  Size   Res   Res   Res   Res Shared   Faults     I/O Command");
    EXPECT_EQ(row_text(t.pad, 2), "          Used    KB   Set  Text  Data   Lib    KB  Min  Maj   KB/s");
    EXPECT_EQ(row_text(t.pad, 3), "     200 100.0  3600  1200   200  1600     0   800   20    0   12.5 busy^[[1m");
    EXPECT_EQ(row_text(t.pad, 5), "     100   0.0  3600  1200   200  1600     0   800    0    0      - idle");
    // Full command lines take the place of the figures, the rate too.
    pc.list(5, 1);
    top_paint(t.pad, pc.view, pc.p, 3, pc.c, 160);
    EXPECT_EQ(row_text(t.pad, 1), "  PID    %CPU ResSize    Command");
}

TEST(top_paint, basic_mode_shows_state_group_and_terminal)
{
    painted t;
    panel_case pc;
    pc.list(1);
    EXPECT_EQ(top_paint(t.pad, pc.view, pc.p, 3, pc.c, 160), 6);
    EXPECT_EQ(row_text(t.pad, 1), "   PID      PPID  Pgrp Nice Prior Status    proc-Flag Command");
    // Busy in the interval: "Running "; the group led by another process
    // shows its id; a terminal gives "F".
    EXPECT_EQ(row_text(t.pad, 2), "     200       1    150    0   20  Running  0x00400000 F busy^[[1m");
    EXPECT_EQ(row_text(t.pad, 3), "     300       1   none    0   20  Running  0x00400000   sleeper");
    EXPECT_EQ(row_text(t.pad, 4), "     100       1   none    0   20 Sleeping  0x00400000   idle");
}

TEST(top_paint, full_command_lines)
{
    painted t;
    panel_case pc;
    pc.list(3, 1);
    pc.view.args.assign(pc.view.rows.size() * top_args_room, '\0');
    std::snprintf(pc.view.args.data(), top_args_room, "/usr/bin/busy --flag\x07");
    std::snprintf(pc.view.args.data() + top_args_room, top_args_room, "[sleeper]");
    std::snprintf(pc.view.args.data() + 2 * top_args_room, top_args_room, "idle -x");
    top_paint(t.pad, pc.view, pc.p, 3, pc.c, 160);
    EXPECT_EQ(row_text(t.pad, 1), "  PID    %CPU ResSize    Command");
    EXPECT_EQ(row_text(t.pad, 2), "          Used      KB");
    EXPECT_EQ(row_text(t.pad, 3), "     200 100.0    1200 /usr/bin/busy --flag^G");
    EXPECT_EQ(row_text(t.pad, 4), "     300   0.5    1200 [sleeper]");
}
