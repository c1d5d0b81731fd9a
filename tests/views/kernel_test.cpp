/*
 * Checks how readings of kernel counters, uptime and load become rates, average CPU use, a capture
 * line and a panel. The early tests hand made-up readings straight to kernel_figures, kernel_write
 * and kernel_paint. Others put proc files under a private root and call step on an area state, so
 * reader, figures and output run together; there a file must be in place before the step that
 * reads it, and next_interval must come between two steps for time to pass. Some run the whole
 * program over stored kernel roots. Figures that cannot be measured are expected as 0.0, or as
 * -1.0 in the capture columns.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/support.h"
#include "support/terminal.h"
#include "views/cpu.h"
#include "views/kernel.h"
#include "support/run_support.h"
#include "views/delta.h"

using namespace pelk;
using namespace pelk::test;

namespace {

std::string lines_of(const capture_file &fp)
{
    return std::string(pending(fp));
}

// Builds a stat file for one CPU in which only the three arguments vary. The CPU times and the
// interrupt total are fixed, so between two such files the interrupt rate is 0.
std::string stat_text(long long ctxt, long long processes, long long running)
{
    return "cpu  100 0 100 800 0 0 0 0\ncpu0 100 0 100 800 0 0 0 0\nintr 5000 1 2\nctxt " + std::to_string(ctxt) +
           "\nbtime 1709600000\nprocesses " + std::to_string(processes) + "\nprocs_running " +
           std::to_string(running) + "\nprocs_blocked 0\n";
}

} // namespace

// Each unit is taken from what the larger one leaves, and fractions are cut rather than rounded:
// 93784 s less one day is 7384 s, less two hours is 184 s, which gives 3 whole minutes.
TEST(kernel_view, days_hours_and_minutes)
{
    struct {
        // A float holds only some whole numbers above 2^24; 34560000 is a multiple of 4 and so is
        // exact, which lets the last case expect exactly 400 days.
        float seconds;
        int days, hours, mins;
    } cases[] = {
        {93784, 1, 2, 3},   // 1 day 2 h 3 min 4 s: the seconds are dropped
        {0, 0, 0, 0},
        {59.9f, 0, 0, 0},
        {3600.5f, 0, 1, 0},
        {86399, 0, 23, 59},
        {86400, 1, 0, 0},
        {34560000, 400, 0, 0},
    };
    for (const auto &c : cases) {
        dhm t = days_hours_mins(c.seconds);
        EXPECT_EQ(t.days, c.days) << c.seconds;
        EXPECT_EQ(t.hours, c.hours) << c.seconds;
        EXPECT_EQ(t.mins, c.mins) << c.seconds;
    }
}

// Three groups of cases: rates from two counter readings, average use from uptime and idle time,
// and a last pair of readings in which every counter differs.
TEST(kernel_view, rates_and_cpu_use_since_boot)
{
    // Near the top of the 64-bit range, where subtracting a "missing" -1 would overflow: INT64_MAX
    // - 5 + 1 still fits, but the result would be an absurd rate, so a missing side must give 0.
    constexpr int64_t big = INT64_MAX - 5;
    // A rate is the growth over the elapsed seconds, (1600 - 1000) / 2 = 300. A reading of -1
    // means the counter was absent; that, a counter going backwards, or an elapsed time of zero or
    // less gives 0.0, never a negative or infinite rate.
    struct {
        int64_t now, before;
        double elapsed, rate;
    } rates[] = {
        {1600, 1000, 2, 300.0},
        {1000, 1000, 2, 0.0},
        {-1, -1, 2, 0.0},                        // counter missing from both readings
        {big, -1, 2, 0.0},                       // missing before, then near 2^63
        {-1, big, 2, 0.0},                       // missing now
        {1000, 1600, 2, 0.0},                    // went back
        {big, 0, 1, static_cast<double>(big)},   // no overflow
        {5000000000LL, 1000000000LL, 2, 2e9},    // beyond 32 bits
        {1600, 1000, 0, 0.0},                    // no time passed
        {1600, 1000, -1, 0.0},                   // the clock went back
    };
    for (const auto &r : rates) {
        cpu_stat now, before;
        // One value goes into all three counters, so each row of the table checks the same rule
        // for switches, forks and interrupts.
        now.ctxt = now.procs = now.intr = r.now;
        before.ctxt = before.procs = before.intr = r.before;
        kernel_fig f = kernel_figures(now, before, r.elapsed, 1);
        EXPECT_DOUBLE_EQ(f.ctxt_rate, r.rate) << r.now << " - " << r.before;
        EXPECT_DOUBLE_EQ(f.fork_rate, r.rate) << r.now << " - " << r.before;
        EXPECT_DOUBLE_EQ(f.intr_rate, r.rate) << r.now << " - " << r.before;
    }

    // The kernel's idle time is summed over the CPUs.
    struct {
        // The average is 100 less the idle share per CPU: 13500 s over nine CPUs is 1500 s each,
        // 1500 / 6000 is 25 %, so 75 % was used. Without the division that row would come out at
        // -125 %.
        float uptime, idletime;
        int cpus;
        double avg;
        int idle_mins;
    } uses[] = {
        {6000, 1500, 1, 75.0, 25},
        {6000, 13500, 9, 75.0, 25},   // nine CPUs idle 1500 s each
        {6000, 6000, 4, 75.0, 25},
        {6000, 7200, 1, -20.0, 120},  // one CPU idle longer than up: the kernel's figures as they are
        {0, 0, 4, 0.0, 0},            // /proc/uptime missing or empty
        {0, 12, 1, 0.0, 0},
        {6000, 1500, 0, 75.0, 25},    // no CPU count: taken as one
    };
    for (const auto &u : uses) {
        cpu_stat now;
        now.uptime = u.uptime;
        now.idletime = u.idletime;
        kernel_fig f = kernel_figures(now, cpu_stat{}, 2, u.cpus);
        EXPECT_DOUBLE_EQ(f.avg_cpu, u.avg) << u.uptime << " " << u.idletime << " " << u.cpus;
        // Days, hours and minutes are folded back into minutes so that one number per row is
        // enough: 1500 s idle per CPU is 25.
        EXPECT_EQ(f.idle.days * 1440 + f.idle.hours * 60 + f.idle.mins, u.idle_mins) << u.cpus;
    }

    // Here each counter grows by a different amount, so figures assigned to the wrong field would
    // show up: 600 / 2, 5 / 2 and 10 / 2. The earlier interrupt count of 0 is a real reading,
    // unlike -1, and still yields a rate.
    cpu_stat before, now;
    before.ctxt = 1000;
    now.ctxt = 1600;
    before.procs = 40;
    now.procs = 45;
    before.intr = 0;
    now.intr = 10;
    now.running = 3;
    kernel_fig f = kernel_figures(now, before, 2, 4);
    EXPECT_DOUBLE_EQ(f.ctxt_rate, 300.0);
    EXPECT_DOUBLE_EQ(f.fork_rate, 2.5);
    EXPECT_DOUBLE_EQ(f.intr_rate, 5.0);
    EXPECT_EQ(f.running, 3);
}

// Uptime and load averages the kernel file gives as garbage never reach an
// integer conversion or the screen: they show as 0.
TEST(kernel_view, extreme_uptime_and_load)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 3e15 is the subtle value: it is finite, yet 3e15 / 86400 is about 3.5e10 days, more than a
    // 32-bit int can hold. A check for infinity and NaN alone would let it through.
    for (float v : {1e30f, inf, -inf, nan, -5.0f, 3e15f}) {
        cpu_stat now;
        now.uptime = v;
        now.idletime = v;
        now.mins1 = v;
        // The sign is flipped so that each pass gives the load averages both signs of the extreme
        // value.
        now.mins5 = -v;
        now.mins15 = v;
        kernel_fig f = kernel_figures(now, cpu_stat{}, 2, 8);
        EXPECT_TRUE(std::isfinite(f.avg_cpu)) << v;
        for (const dhm &t : {f.up, f.idle}) {
            EXPECT_GE(t.days, 0) << v;
            EXPECT_GE(t.hours, 0) << v;
            EXPECT_GE(t.mins, 0) << v;
        }
        EXPECT_TRUE(std::isfinite(f.mins1) && std::isfinite(f.mins5) && std::isfinite(f.mins15)) << v;
    }
    // The converter is also called directly, since it has to refuse such values itself and not
    // rely on kernel_figures to filter them.
    EXPECT_EQ(days_hours_mins(1e30).days, 0);
    EXPECT_EQ(days_hours_mins(std::numeric_limits<double>::quiet_NaN()).mins, 0);

    // Through the reader and the panel.
    test_terminal term;
    kernel_text k;
    k.put("stat", stat_text(100000, 5000, 2));
    k.put("uptime", "1e30 inf\n");
    k.put("loadavg", "inf -inf nan 1/200 12000\n");
    auto s = area_state(k.root.path);
    s->set.interactive = 1;
    // The panel is painted into this pad during the step, so it has to exist before step is
    // called.
    view<kernel_view>(*s).padker = newpad(5, 150);
    step(*s, "kernel");
    WINDOW *pad = view<kernel_view>(*s).padker;
    // The text from column 28 on holds load and uptime; the counters to its left are not of
    // interest here. The row for 15 minutes is cut at 27 because its label is one character
    // longer.
    EXPECT_EQ(row_text(pad, 2).substr(28), "1 mins  0.00    Uptime Days=  0 Hours= 0 Mins= 0");
    EXPECT_EQ(row_text(pad, 3).substr(28), "5 mins  0.00    Idle   Days=  0 Hours= 0 Mins= 0");
    // An idle time of "inf" counts as none.
    EXPECT_EQ(row_text(pad, 4).substr(27), "15 mins  0.00    Average CPU use=100.00%");
    delwin(pad);
}

// The idle time and the average use on kernel roots with several CPUs and
// with one: the kernel sums the idle time over the CPUs.
TEST(kernel_view, idle_time_per_cpu_on_kernel_roots)
{
    struct {
        std::string root;
        int cpus;
        const char *uptime;
        const char *idle;
        const char *avg;
    } cases[] = {
        // 7192.55 s up, 29212.05 s idle over 9 CPUs: 3245.8 s each
        {fixture_root("sysstat-root1"), 9, "Uptime Days=  0 Hours= 1 Mins=59", "Idle   Days=  0 Hours= 0 Mins=54",
         "Average CPU use= 54.87%"},
        // 23535.5 s up, 188023.2 s idle over 8 CPUs: 23502.9 s each
        {fixture_root("goprocinfo"), 8, "Uptime Days=  0 Hours= 6 Mins=32", "Idle   Days=  0 Hours= 6 Mins=31",
         "Average CPU use=  0.14%"},
        {fixture_path("roots-extra/one-cpu"), 1, "Uptime Days=  0 Hours= 0 Mins=40",
         "Idle   Days=  0 Hours= 0 Mins=39", "Average CPU use=  3.66%"},
    };
    for (const auto &c : cases) {
        test_terminal term;
        auto s = area_state(c.root);
        // The expected idle times are per CPU, so a wrong CPU count would make all the text checks
        // below fail; this stops first with the clearer reason. For the first root, 3245.8 /
        // 7192.55 is 45.13 % idle, hence 54.87 % used.
        ASSERT_EQ(s->rd.cpu.cpus, c.cpus) << c.root;
        s->set.interactive = 1;
        view<kernel_view>(*s).padker = newpad(5, 150);
        step(*s, "kernel");
        WINDOW *pad = view<kernel_view>(*s).padker;
        EXPECT_NE(row_text(pad, 2).find(c.uptime), std::string::npos) << row_text(pad, 2);
        EXPECT_NE(row_text(pad, 3).find(c.idle), std::string::npos) << row_text(pad, 3);
        EXPECT_NE(row_text(pad, 4).find(c.avg), std::string::npos) << row_text(pad, 4);
        delwin(pad);
    }
}

// Columns with no figure behind them are written as -1.0 but stay in the line, so that the values
// keep lining up with the header. The last argument of kernel_write picks the form: 0 for the
// spreadsheet line, 1 for the rrdtool command.
TEST(kernel_view, proc_line_records_runnable_switches_and_forks_only)
{
    kernel_fig f;
    f.running = 3;
    f.ctxt_rate = 300;
    f.fork_rate = 2.5;
    f.intr_rate = 999;   // interrupts, load and uptime are not recorded
    f.mins1 = 9;
    f.avg_cpu = 99;
    capture_file fp;
    kernel_write_header(fp, "myhost");
    kernel_write(fp, f, "T0001", 0);
    kernel_write(fp, f, "1709633707", 1);
    EXPECT_EQ(lines_of(fp), "PROC,Processes myhost,Runnable,Swap-in,pswitch,syscall,read,write,fork,exec,sem,msg\n"
                            "PROC,T0001,3.0,-1.0,300.0,-1.0,-1.0,-1.0,2.5,-1.0,-1.0,-1.0\n"
                            "rrdtool update proc.rrd 1709633707:3.0:-1.0:300.0:-1.0:-1.0:-1.0:2.5:-1.0:-1.0:-1.0\n");
}

// With nothing sound to compare against, the first line must show rates of 0.0 rather than the
// growth since the old reading, which would be 100000 - 10 switches. From the second line on the
// rates are real: 600 switches and 10 forks in 2 s give 300.0 and 5.0.
TEST(kernel_view, first_proc_line_measures_from_itself)
{
    kernel_text k;
    auto s = area_state(k.root.path);
    // The previous reading is far behind (start-up, or nothing at all).
    s->st.q->cpu_total.ctxt = 10;
    s->st.q->cpu_total.procs = 1;
    k.put("stat", stat_text(100000, 5000, 3));
    step(*s, "kernel");
    next_interval(*s, 2);
    k.put("stat", stat_text(100600, 5010, 1));
    step(*s, "kernel");
    // A longer interval with unchanged counters: the rates drop to 0.0 and do not repeat the
    // previous ones.
    next_interval(*s, 4);
    k.put("stat", stat_text(100600, 5010, 1));
    step(*s, "kernel");
    EXPECT_EQ(lines_of(s->fp), "PROC,T0001,3.0,-1.0,0.0,-1.0,-1.0,-1.0,0.0,-1.0,-1.0,-1.0\n"
                               "PROC,T0002,1.0,-1.0,300.0,-1.0,-1.0,-1.0,5.0,-1.0,-1.0,-1.0\n"
                               "PROC,T0003,1.0,-1.0,0.0,-1.0,-1.0,-1.0,0.0,-1.0,-1.0,-1.0\n");
}

// Both areas need the stat file, and within one interval they must agree on its contents. Had the
// kernel area read again, T0001 would show 7.0 runnable instead of 4.0, and T0002 would have no
// growth left to report.
TEST(kernel_view, cpu_and_kernel_areas_share_one_stat_reading)
{
    kernel_text k;
    k.put("stat", stat_text(1000, 50, 4));
    auto s = area_state(k.root.path);
    s->set.show_smp = 1;
    step(*s, "CPU");
    // The kernel's counters move on within the interval: the kernel area
    // still takes the reading the CPU area made.
    k.put("stat", stat_text(2000, 60, 7));
    step(*s, "kernel");
    next_interval(*s, 2);
    step(*s, "kernel");   // the CPU panel switched off: the kernel area reads for itself
    // T0002 measures from the shared reading: (2000 - 1000) / 2 is 500.0 switches and (60 - 50) /
    // 2 is 5.0 forks per second.
    EXPECT_EQ(lines_starting(lines_of(s->fp), "PROC,"),
              (std::vector<std::string>{"PROC,T0001,4.0,-1.0,0.0,-1.0,-1.0,-1.0,0.0,-1.0,-1.0,-1.0",
                                        "PROC,T0002,7.0,-1.0,500.0,-1.0,-1.0,-1.0,5.0,-1.0,-1.0,-1.0"}));
}

// The figures are filled in by hand, so this checks the layout of the panel alone, column by
// column.
TEST(kernel_view, panel_shows_rates_load_and_uptime)
{
    // Curses has to be running before newpad can be called, so the terminal is created first.
    test_terminal term;
    WINDOW *pad = newpad(5, 150);
    kernel_fig f;
    f.running = 3;
    f.ctxt_rate = 300;
    f.fork_rate = 2.5;
    f.intr_rate = 1234.5;
    f.mins1 = 0.21f;
    f.mins5 = 0.37f;
    f.mins15 = 0.39f;
    f.up = days_hours_mins(93784);
    f.idle = days_hours_mins(34560000);
    f.avg_cpu = 75;
    kernel_paint(pad, f);
    EXPECT_EQ(cells(pad, 0, 0, 14), " Kernel Stats ");
    EXPECT_EQ(row_text(pad, 1), " RunQueue              3   Load Average    CPU use since boot time");
    EXPECT_EQ(row_text(pad, 2), " ContextSwitch     300.0    1 mins  0.21    Uptime Days=  1 Hours= 2 Mins= 3");
    EXPECT_EQ(row_text(pad, 3), " Forks               2.5    5 mins  0.37    Idle   Days=400 Hours= 0 Mins= 0");
    EXPECT_EQ(row_text(pad, 4), " Interrupts       1234.5   15 mins  0.39    Average CPU use= 75.00%");
    delwin(pad);
}

// Both paints go to the same pad. 1234567.8 takes two columns more than the field has, pushing the
// rest of the row right; if the second paint did not clear the row, it would end in "Mins= 3 3".
TEST(kernel_view, panel_repainted_after_a_busy_interval)
{
    // Rates above 99999.9 widen their rows; the next, quieter interval must
    // not keep the tail of the wider text.
    test_terminal term;
    WINDOW *pad = newpad(5, 150);
    kernel_fig busy;
    busy.ctxt_rate = 1234567.8;
    busy.intr_rate = 1250000;
    busy.up = days_hours_mins(93784);
    busy.avg_cpu = 75;
    kernel_paint(pad, busy);
    kernel_fig quiet = busy;
    quiet.ctxt_rate = 300;
    quiet.intr_rate = 1000;
    kernel_paint(pad, quiet);
    EXPECT_EQ(row_text(pad, 2), " ContextSwitch     300.0    1 mins  0.00    Uptime Days=  1 Hours= 2 Mins= 3");
    EXPECT_EQ(row_text(pad, 4), " Interrupts       1000.0   15 mins  0.00    Average CPU use= 75.00%");
    delwin(pad);
}

// Missing and empty files must both come out as zeros. With no uptime the average is 0.00%, not
// the 100 % that zero idle time might suggest.
TEST(kernel_view, panel_without_uptime_or_load_shows_zeros)
{
    struct {
        const char *what;
        const char *uptime;    // nullptr: no such file
        const char *loadavg;
    } cases[] = {
        {"both missing", nullptr, nullptr},
        {"empty uptime", "", "0.50 0.40 0.30 1/200 12000\n"},
        {"zero uptime", "0.00 0.00\n", ""},
    };
    for (const auto &c : cases) {
        test_terminal term;
        kernel_text k;
        k.put("stat", stat_text(100000, 5000, 2));
        if (c.uptime)
            k.put("uptime", c.uptime);
        if (c.loadavg)
            k.put("loadavg", c.loadavg);
        auto s = area_state(k.root.path);
        s->set.interactive = 1;
        view<kernel_view>(*s).padker = newpad(5, 150);
        step(*s, "kernel");
        next_interval(*s, 2);
        // Painting moves the screen row on by the height of the panel. It is put back to 0 so that
        // the second step starts at the top as the first did, and the check for 5 below covers one
        // panel only.
        s->scr.x = 0;
        step(*s, "kernel");
        WINDOW *pad = view<kernel_view>(*s).padker;
        // An empty loadavg file counts the same as none at all.
        bool load = c.loadavg && *c.loadavg;
        EXPECT_EQ(row_text(pad, 1), " RunQueue              2   Load Average    CPU use since boot time") << c.what;
        EXPECT_EQ(row_text(pad, 2), std::string(" ContextSwitch       0.0    1 mins ") + (load ? " 0.50" : " 0.00") +
                                        "    Uptime Days=  0 Hours= 0 Mins= 0")
            << c.what;
        EXPECT_EQ(row_text(pad, 3), std::string(" Forks               0.0    5 mins ") + (load ? " 0.40" : " 0.00") +
                                        "    Idle   Days=  0 Hours= 0 Mins= 0")
            << c.what;
        EXPECT_EQ(row_text(pad, 4), std::string(" Interrupts          0.0   15 mins ") + (load ? " 0.30" : " 0.00") +
                                        "    Average CPU use=  0.00%")
            << c.what;
        EXPECT_EQ(s->scr.x, 5);
        delwin(pad);
    }
}

// Whole runs over stored roots, some lacking the files this view reads. A run must still end with
// status 0 and write a line for each interval, with -1.0 runnable where the kernel gives no such
// count and 0.0 for rates.
TEST(kernel_view, capture_runs_on_kernel_roots)
{
    struct {
        const char *root;
        const char *runnable;
    } cases[] = {
        {"sysstat-root1", "2.0"},
        {"node_exporter-fixtures", "2.0"},   // no /proc/uptime
        {"lkml-2.4.3-smp", "-1.0"},          // no /proc/uptime, a 2.4 stat without procs_running
        {"lkml-2.6.8.1-i686", "-1.0"},       // no /proc/stat, /proc/uptime or /proc/loadavg
    };
    for (const auto &c : cases) {
        // Starts at -1 so that a status never filled in fails the check.
        int status = -1;
        std::string text = capture_run(fixture_root(c.root), {"-s", "60", "-c", "3"}, &status);
        EXPECT_EQ(status, 0) << c.root;
        std::vector<std::string> proc = lines_starting(text, "PROC,");
        // One header and three intervals; stopping here on any other count keeps the indexing
        // below within bounds.
        ASSERT_EQ(proc.size(), 4u) << c.root;
        EXPECT_EQ(proc[0], "PROC,Processes myhost,Runnable,Swap-in,pswitch,syscall,read,write,fork,exec,sem,msg");
        // The root does not change, and the first line measures from itself.
        for (int i = 1; i <= 3; i++)
            EXPECT_EQ(proc[i], "PROC,T000" + std::to_string(i) + "," + c.runnable +
                                   ",-1.0,0.0,-1.0,-1.0,-1.0,0.0,-1.0,-1.0,-1.0")
                << c.root;
    }

    std::string text = capture_run(fixture_root("sysstat-root1"), {"-s", "60", "-c", "2", "-R"});
    std::vector<std::string> proc = lines_starting(text, "PROC,");
    ASSERT_EQ(proc.size(), 1u);   // the header, in both forms
    EXPECT_EQ(proc[0], "PROC,Processes myhost,Runnable,Swap-in,pswitch,syscall,read,write,fork,exec,sem,msg");
    // The two time stamps lie 60 s apart, as asked for with -s 60. In this form the readings
    // appear only as rrdtool commands, which is why the PROC lines above come down to the header.
    EXPECT_EQ(lines_starting(text, "rrdtool update proc.rrd "),
              (std::vector<std::string>{
                  "rrdtool update proc.rrd 1709633708:2.0:-1.0:0.0:-1.0:-1.0:-1.0:0.0:-1.0:-1.0:-1.0",
                  "rrdtool update proc.rrd 1709633768:2.0:-1.0:0.0:-1.0:-1.0:-1.0:0.0:-1.0:-1.0:-1.0"}));
}
