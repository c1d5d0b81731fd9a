#include <gtest/gtest.h>

#include "capture/tags.h"
#include "support/run_support.h"
#include "support/support.h"
#include "views/cpu.h"

using namespace pelk;
using namespace pelk::test;

namespace {

std::string lines_of(const capture_file &fp)
{
    return std::string(pending(fp));
}

// A CPU record with these tick counts (user includes nice, as the reader
// stores it).
cpu_stat ticks(int64_t user, int64_t sys, int64_t wait, int64_t idle, int64_t nice = 0, int64_t irq = 0,
               int64_t softirq = 0, int64_t steal = 0)
{
    cpu_stat c;
    c.user = user;
    c.sys = sys;
    c.wait = wait;
    c.idle = idle;
    c.nice = nice;
    c.irq = irq;
    c.softirq = softirq;
    c.steal = steal;
    c.online = 1;
    return c;
}

// Two readings of a machine whose CPUs moved by the given ticks.
struct tick_interval {
    data p, q;
    tick_interval(const std::vector<cpu_stat> &now, const std::vector<cpu_stat> &before)
    {
        p.cpuN = now;
        q.cpuN = before;
        for (const cpu_stat &c : now) {
            p.cpu_total.user += c.user;
            p.cpu_total.sys += c.sys;
            p.cpu_total.wait += c.wait;
            p.cpu_total.idle += c.idle;
            p.cpu_total.nice += c.nice;
        }
        for (const cpu_stat &c : before) {
            q.cpu_total.user += c.user;
            q.cpu_total.sys += c.sys;
            q.cpu_total.wait += c.wait;
            q.cpu_total.idle += c.idle;
            q.cpu_total.nice += c.nice;
        }
    }
    cpu_fig fig() const
    {
        cpu_fig f;
        cpu_figures(p, q, f);
        return f;
    }
};

} // namespace

TEST(cpu_view, shares_of_an_interval)
{
    const cpu_stat zero = ticks(0, 0, 0, 0);
    struct {
        const char *what;
        cpu_stat now, before;
        cpu_pct pct;
    } cases[] = {
        {"four values", ticks(1030, 510, 210, 5050), ticks(1000, 500, 200, 5000), {30, 10, 10, 50}},
        // irq, softirq and steal are not part of the divisor
        {"eight values", ticks(30, 10, 10, 50, 5, 7, 8, 40), zero, {30, 10, 10, 50}},
        {"no tick passed", ticks(1000, 500, 200, 5000), ticks(1000, 500, 200, 5000), {0, 0, 0, 0}},
        // the screen shows a counter that went back as it is
        {"sys went back", ticks(110, 98, 0, 192), ticks(100, 100, 0, 100), {10, -2, 0, 92}},
        // a long-running machine's first interval counts from boot
        {"since boot", ticks(3000000000LL, 1000000000LL, 0, 6000000000LL), zero, {30, 10, 0, 60}},
        // every counter went back: no believable shares from two negatives
        {"all went back", ticks(500, 900, 0, 1000), ticks(1000, 1000, 0, 8000), {0, 0, 0, 0}},
        // deltas near 2^63, and from a garbage reading: saturated, summed
        // without overflow
        {"near 2^63", ticks(INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX), zero, {25, 25, 25, 25}},
        {"from INT64_MIN", ticks(INT64_MAX, 0, 0, INT64_MAX), ticks(INT64_MIN, 0, 0, INT64_MIN), {50, 0, 0, 50}},
    };
    for (const auto &c : cases) {
        cpu_pct p = cpu_percent(c.now, c.before);
        EXPECT_DOUBLE_EQ(p.user, c.pct.user) << c.what;
        EXPECT_DOUBLE_EQ(p.sys, c.pct.sys) << c.what;
        EXPECT_DOUBLE_EQ(p.wait, c.pct.wait) << c.what;
        EXPECT_DOUBLE_EQ(p.idle, c.pct.idle) << c.what;
    }
}

TEST(cpu_view, cpu_lines_per_processor_and_all_in_both_forms)
{
    const cpu_stat zero = ticks(0, 0, 0, 0);
    const cpu_stat busy = ticks(300, 100, 100, 500);
    struct {
        const char *what;
        tick_interval iv;
        int rrd;
        const char *lines;
    } cases[] = {
        {"two CPUs", tick_interval({busy, ticks(0, 0, 0, 1000)}, {zero, zero}), 0,
         "CPU01,T0001,30.0,10.0,10.0,50.0\n"
         "CPU02,T0001,0.0,0.0,0.0,100.0\n"
         "CPU_ALL,T0001,15.0,5.0,5.0,75.0,,2\n"},
        // a sys counter that went back by a few ticks: idle above 100 %
        {"counter went back", tick_interval({ticks(0, 95, 0, 200), busy}, {ticks(0, 100, 0, 100), zero}), 0,
         "CPU01,T0001,0.0,0.0,0.0,0.0\n"
         "CPU02,T0001,30.0,10.0,10.0,50.0\n"
         "CPU_ALL,T0001,27.4,8.7,9.1,54.8,,2\n"},
        {"no tick passed", tick_interval({busy}, {busy}), 0,
         "CPU01,T0001,0.0,0.0,0.0,0.0\n"
         "CPU_ALL,T0001,0.0,0.0,0.0,0.0,,1\n"},
        // all counters went back (a reset machine, a garbage reading): the
        // shares of two negatives would look true
        {"all went back", tick_interval({ticks(500, 900, 0, 1000)}, {ticks(1000, 1000, 0, 8000)}), 0,
         "CPU01,T0001,0.0,0.0,0.0,0.0\n"
         "CPU_ALL,T0001,0.0,0.0,0.0,0.0,,1\n"},
        // only wait went back: idle stays below 100 %, the line is still 0.0
        {"wait went back", tick_interval({ticks(100, 100, 0, 800)}, {ticks(50, 50, 10, 400)}), 0,
         "CPU01,T0001,0.0,0.0,0.0,0.0\n"
         "CPU_ALL,T0001,0.0,0.0,0.0,0.0,,1\n"},
        // rrd form: no CPUnn or CPU_ALL lines; the first CPU's file is cpu00.rrd
        {"rrd", tick_interval({busy, ticks(0, 0, 0, 1000)}, {zero, zero}), 1,
         "rrdtool update cpu00.rrd 1709633707:30.0:10.0:10.0:50.0\n"
         "rrdtool update cpu01.rrd 1709633707:0.0:0.0:0.0:100.0\n"
         "rrdtool update cpu.rrd 1709633707:15.0:5.0:5.0:75.0\n"},
        {"rrd, no tick passed", tick_interval({busy}, {busy}), 1,
         "rrdtool update cpu00.rrd 1709633707:0.0:0.0:0.0:0.0\n"
         "rrdtool update cpu.rrd 1709633707:0.0:0.0:0.0:0.0\n"},
        // the rrd form keeps the same rule: a counter that went back gives
        // 0.0, not shares above 100 %
        {"rrd, counter went back", tick_interval({ticks(0, 95, 0, 200), busy}, {ticks(0, 100, 0, 100), zero}), 1,
         "rrdtool update cpu00.rrd 1709633707:0.0:0.0:0.0:0.0\n"
         "rrdtool update cpu01.rrd 1709633707:30.0:10.0:10.0:50.0\n"
         "rrdtool update cpu.rrd 1709633707:27.4:8.7:9.1:54.8\n"},
    };
    for (const auto &c : cases) {
        cpu_view view;
        capture_file fp;
        cpu_write(fp, view, c.iv.fig(), timestamp(1, 1709633707, c.rrd), c.rrd, 0);
        EXPECT_EQ(lines_of(fp), c.lines) << c.what;
    }
}

// A CPU missing from either reading of an interval has nothing to
// measure: 0.0, 0 raw ticks and no peak, both when it goes offline and in
// the interval it comes back (its counters would give its use since boot).
TEST(cpu_view, offline_cpu_records_zero)
{
    const std::string both = "cpu  200 0 200 1600 0\ncpu0 100 0 100 800 0\ncpu1 100 0 100 800 0\nctxt 1\n";
    const std::string gone = "cpu  400 0 220 1780 0\ncpu0 300 0 120 980 0\nctxt 2\n";
    const std::string back = "cpu  600 0 340 2360 0\ncpu0 400 0 130 1070 0\ncpu1 1000 0 100 900 0\nctxt 3\n";
    const std::string later = "cpu  700 0 440 3160 0\ncpu0 450 0 140 1210 0\ncpu1 1050 0 190 1460 0\nctxt 4\n";
    for (int raw : {0, 1}) {
        SCOPED_TRACE(raw ? "raw ticks" : "shares");
        kernel_text k;
        k.put("stat", both);
        auto s = area_state(k.root.path);
        ASSERT_EQ(s->rd.cpu.cpus, 2);
        s->set.show_smp = 1;
        s->set.show_raw = raw;
        proc_read(s->rd.src, PROC_STAT);
        proc_cpu(s->rd.src.proc[PROC_STAT], s->rd.cpu, s->st.q->cpu_total, s->st.q->cpuN);   // start-up
        step(*s, "CPU");
        for (const std::string *text : {&gone, &back, &later}) {
            next_interval(*s, 60);
            k.put("stat", *text);
            step(*s, "CPU");
            if (text == &back) {
                EXPECT_EQ(view<cpu_view>(*s).cpu_peak[2], 0.0);
            }
        }
        std::string lines = lines_of(s->fp);
        if (!raw) {
            EXPECT_EQ(lines_starting(lines, "CPU01,"),
                      (std::vector<std::string>{"CPU01,T0001,0.0,0.0,0.0,0.0", "CPU01,T0002,50.0,5.0,0.0,45.0",
                                                "CPU01,T0003,50.0,5.0,0.0,45.0", "CPU01,T0004,25.0,5.0,0.0,70.0"}));
            EXPECT_EQ(lines_starting(lines, "CPU02,"),
                      (std::vector<std::string>{"CPU02,T0001,0.0,0.0,0.0,0.0", "CPU02,T0002,0.0,0.0,0.0,0.0",
                                                "CPU02,T0003,0.0,0.0,0.0,0.0", "CPU02,T0004,7.1,12.9,0.0,80.0"}));
            EXPECT_EQ(lines_starting(lines, "CPU_ALL,T0003")[0], "CPU_ALL,T0003,22.2,13.3,0.0,64.4,,2");
            EXPECT_EQ(view<cpu_view>(*s).cpu_peak[2], 18.0);   // raised once both readings hold the CPU
        } else {
            EXPECT_EQ(lines_starting(lines, "CPUTICKS02,T"),
                      (std::vector<std::string>{"CPUTICKS02,T0001,0,0,0,0,0,0,0,0", "CPUTICKS02,T0002,0,0,0,0,0,0,0,0",
                                                "CPUTICKS02,T0003,0,0,0,0,0,0,0,0",
                                                "CPUTICKS02,T0004,50,90,0,560,0,0,0,0"}));
        }
    }
}

// The same on the samples of one machine: cpu8 goes offline after the
// first and comes back in the fourth.
TEST(cpu_view, cpu_returns_on_sample_replay)
{
    kernel_text k;
    k.put("stat", read_file(fixture_root("sysstat-root1") + "/proc/stat"));
    auto s = area_state(k.root.path);
    ASSERT_EQ(s->rd.cpu.cpus, 9);
    s->set.show_smp = 1;
    proc_read(s->rd.src, PROC_STAT);
    proc_cpu(s->rd.src.proc[PROC_STAT], s->rd.cpu, s->st.q->cpu_total, s->st.q->cpuN);   // start-up
    for (int n = 2; n <= 5; n++) {
        if (n > 2)
            next_interval(*s, 60);
        k.put("stat", read_file(fixture_root("sysstat-root" + std::to_string(n)) + "/proc/stat"));
        step(*s, "CPU");
    }
    EXPECT_EQ(lines_starting(lines_of(s->fp), "CPU09,"),
              (std::vector<std::string>{"CPU09,T0001,0.0,0.0,0.0,0.0", "CPU09,T0002,0.0,0.0,0.0,0.0",
                                        "CPU09,T0003,0.0,0.0,0.0,0.0", "CPU09,T0004,10.4,42.3,0.0,47.4"}));
}

// An interval without a tick is 0 % busy: it raises no peak (readings taken
// back to back, or a CPU the kernel did not schedule).
TEST(cpu_view, zero_tick_interval_raises_no_peak)
{
    std::vector<double> peaks(2, 0.0);
    const cpu_stat same = ticks(1000, 500, 200, 5000);
    cpu_pct none = cpu_percent(same, same);
    EXPECT_TRUE(none.blank);
    cpu_peak_raise(peaks, 1, none);
    cpu_peak_raise(peaks, 0, none);
    EXPECT_EQ(peaks, (std::vector<double>{0.0, 0.0}));
    // Counters that went back raise none either.
    cpu_peak_raise(peaks, 1, cpu_percent(ticks(1000, 100, 0, 100), ticks(10, 200, 0, 100)));
    EXPECT_EQ(peaks[1], 0.0);
    cpu_peak_raise(peaks, 1, cpu_percent(ticks(1030, 510, 210, 5050), same));
    EXPECT_EQ(peaks[1], 50.0);   // 2 x (30/2 + 10/2 + 10/2), one character per 2 %

    // The whole area on an unchanged root, interval after interval.
    auto s = area_state(fixture_root("sysstat-root1"));
    s->set.show_smp = 1;
    for (int i = 0; i < 3; i++) {
        proc_read(s->rd.src, PROC_STAT);
        proc_cpu(s->rd.src.proc[PROC_STAT], s->rd.cpu, s->st.q->cpu_total, s->st.q->cpuN);
        step(*s, "CPU");
        next_interval(*s, 1);
    }
    for (double peak : view<cpu_view>(*s).cpu_peak)
        EXPECT_EQ(peak, 0.0);
}

TEST(cpu_view, raw_ticks_headers_once_per_cpu)
{
    // Four CPUs; CPU 3's sys counter went back, which raw lines print as is.
    const cpu_stat zero = ticks(0, 0, 0, 0);
    tick_interval iv({ticks(110, 20, 3, 400, 10, 1, 2, 5), ticks(200, 30, 4, 500, 0), ticks(50, -3, 0, 900),
                 ticks(6000000000LL, 1, 1, 1, 5000000000LL)},
                {zero, zero, zero, zero});
    iv.p.cpu_total.irq = 1;
    iv.p.cpu_total.softirq = 2;
    iv.p.cpu_total.steal = 5;
    cpu_fig fig = iv.fig();
    cpu_view view;
    capture_file fp;
    cpu_write(fp, view, fig, "T0001", 0, 1);
    cpu_write(fp, view, fig, "T0002", 0, 1);
    EXPECT_EQ(lines_of(fp), "CPUTICKS_ALL,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n"
                            "CPUTICKS01,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n"
                            "CPUTICKS01,T0001,100,20,3,400,10,1,2,5\n"
                            "CPUTICKS02,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n"
                            "CPUTICKS02,T0001,200,30,4,500,0,0,0,0\n"
                            "CPUTICKS03,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n"
                            "CPUTICKS03,T0001,50,-3,0,900,0,0,0,0\n"
                            "CPUTICKS04,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n"
                            "CPUTICKS04,T0001,1000000000,1,1,1,5000000000,0,0,0\n"
                            "CPUTICKS_ALL,T0001,1000000350,48,8,1801,5000000010,1,2,5\n"
                            "CPUTICKS01,T0002,100,20,3,400,10,1,2,5\n"
                            "CPUTICKS02,T0002,200,30,4,500,0,0,0,0\n"
                            "CPUTICKS03,T0002,50,-3,0,900,0,0,0,0\n"
                            "CPUTICKS04,T0002,1000000000,1,1,1,5000000000,0,0,0\n"
                            "CPUTICKS_ALL,T0002,1000000350,48,8,1801,5000000010,1,2,5\n");
}

TEST(cpu_view, capture_runs_on_kernel_roots)
{
    // The root does not change between readings, and every line of the
    // first tick_interval is measured from start-up: no tick passed, 0.0 and
    // never a NaN.
    std::string text = capture_run(fixture_root("sysstat-root1"), {"-s", "60", "-c", "2"});
    std::vector<std::string> cpu = lines_starting(text, "CPU");
    ASSERT_EQ(cpu.size(), 10u + 20u);
    EXPECT_EQ(cpu[0], "CPU01,CPU 1 myhost,User%,Sys%,Wait%,Idle%");
    EXPECT_EQ(cpu[8], "CPU09,CPU 9 myhost,User%,Sys%,Wait%,Idle%");
    EXPECT_EQ(cpu[9], "CPU_ALL,CPU Total myhost,User%,Sys%,Wait%,Idle%,Busy,CPUs");
    EXPECT_EQ(cpu[10], "CPU01,T0001,0.0,0.0,0.0,0.0");
    EXPECT_EQ(cpu[19], "CPU_ALL,T0001,0.0,0.0,0.0,0.0,,9");
    EXPECT_EQ(cpu[20], "CPU01,T0002,0.0,0.0,0.0,0.0");
    EXPECT_EQ(cpu[29], "CPU_ALL,T0002,0.0,0.0,0.0,0.0,,9");
    EXPECT_EQ(text.find("nan"), std::string::npos);

    // Raw ticks: each CPU's header once, just before its first line.
    text = capture_run(fixture_root("sysstat-root1"), {"-s", "60", "-c", "2", "-Z"});
    std::vector<std::string> raw = lines_starting(text, "CPUTICKS");
    std::vector<std::string> tags, expected = {"CPUTICKS_ALL,AAA"};
    for (const std::string &l : raw)
        tags.push_back(l.substr(0, l.find(',', l.find(',') + 1)));
    for (int n = 1; n <= 9; n++) {
        expected.push_back("CPUTICKS0" + std::to_string(n) + ",AAA");
        expected.push_back("CPUTICKS0" + std::to_string(n) + ",T0001");
    }
    expected.push_back("CPUTICKS_ALL,T0001");
    for (int n = 1; n <= 9; n++)
        expected.push_back("CPUTICKS0" + std::to_string(n) + ",T0002");
    expected.push_back("CPUTICKS_ALL,T0002");
    EXPECT_EQ(tags, expected);
    ASSERT_EQ(raw.size(), expected.size());
    EXPECT_EQ(raw[0], "CPUTICKS_ALL,AAA,user,sys,wait,idle,nice,irq,softirq,steal");
    EXPECT_EQ(raw[1], "CPUTICKS01,AAA,user,sys,wait,idle,nice,irq,softirq,steal");
    EXPECT_EQ(raw[2], "CPUTICKS01,T0001,0,0,0,0,0,0,0,0");
    EXPECT_EQ(raw[19], "CPUTICKS_ALL,T0001,0,0,0,0,0,0,0,0");
    EXPECT_EQ(raw[20], "CPUTICKS01,T0002,0,0,0,0,0,0,0,0");
}
