// Rates after an area was switched off for a while: the two readings they
// compare lie several intervals apart, and the figures must say so.
#include <gtest/gtest.h>

#include <string>

#include "run_state.h"
#include "support/run_support.h"
#include "support/support.h"
#include "support/terminal.h"

using namespace pelk;
using namespace pelk::test;

namespace {

std::string stat_with(long long user, long long idle, long long ctxt)
{
    return "cpu  " + std::to_string(user) + " 0 0 " + std::to_string(idle) + " 0 0 0 0\n" +
           "cpu0 " + std::to_string(user) + " 0 0 " + std::to_string(idle) + " 0 0 0 0\n" +
           "ctxt " + std::to_string(ctxt) + "\nprocesses 10\nprocs_running 1\n";
}

// Three intervals of two seconds pass with the area off: the previous
// reading is six seconds old when it is switched on again.
void skip_intervals(run_state &s, int n)
{
    for (int i = 0; i < n; i++)
        next_interval(s, 2);
}

} // namespace

TEST(reading_gap, kernel_rates_divide_by_the_time_between_the_readings)
{
    test_terminal term;
    kernel_text k;
    k.put("stat", stat_with(100, 100, 1000));
    k.put("uptime", "100.0 50.0\n");
    k.put("loadavg", "0.1 0.2 0.3 1/10 100\n");
    auto s = area_state(k.root.path);
    s->set.interactive = 1;
    step(*s, "kernel");                 // interval 1: the reading the rate starts from
    skip_intervals(*s, 3);              // intervals 2 and 3 without the panel; now 4
    k.put("stat", stat_with(200, 200, 1600));
    s->scr.x = 0;
    step(*s, "kernel");
    // 600 switches over the 6 seconds since the reading of interval 1 (not
    // over the last 2 seconds, which would show 300.0).
    EXPECT_EQ(row_text(view<kernel_view>(*s).padker, 2).substr(0, 24), " ContextSwitch     100.0");
}

TEST(reading_gap, vm_events_are_those_of_one_interval)
{
    test_terminal term;
    kernel_text k;
    k.put("vmstat", "pgfault 1000\nnr_dirty 5\n");
    auto s = area_state(k.root.path);
    s->set.interactive = 1;
    step(*s, "virtual memory");         // interval 1: the wait message
    next_interval(*s, 2);
    k.put("vmstat", "pgfault 1200\nnr_dirty 5\n");
    s->scr.x = 0;
    step(*s, "virtual memory");         // interval 2: 200 faults in 2 s
    EXPECT_NE(row_text(view<vm_view>(*s).padpage, 8).find("pgfault     =     200"), std::string::npos)
        << row_text(view<vm_view>(*s).padpage, 8);
    skip_intervals(*s, 3);              // off in intervals 3 and 4; now 5
    k.put("vmstat", "pgfault 1800\nnr_dirty 5\n");
    s->scr.x = 0;
    step(*s, "virtual memory");
    // 600 faults since the reading of interval 2, 6 seconds ago: 200 in
    // one 2-second interval.
    EXPECT_NE(row_text(view<vm_view>(*s).padpage, 8).find("pgfault     =     200"), std::string::npos)
        << row_text(view<vm_view>(*s).padpage, 8);
}

TEST(reading_gap, cpu_peaks_come_only_from_successive_readings)
{
    test_terminal term;
    kernel_text k;
    k.put("stat", stat_with(0, 1000, 1));
    auto s = area_state(k.root.path);
    s->set.interactive = 1;
    s->set.show_smp = 1;
    step(*s, "CPU");                    // interval 1: the wait message
    next_interval(*s, 2);
    k.put("stat", stat_with(100, 1100, 2));
    s->scr.x = 0;
    step(*s, "CPU");                    // 50 % busy: the peak
    EXPECT_EQ(view<cpu_view>(*s).cpu_peak[1], 50.0);
    skip_intervals(*s, 3);
    k.put("stat", stat_with(900, 1200, 3));   // 800 of 900 ticks busy since then
    s->scr.x = 0;
    step(*s, "CPU");
    EXPECT_EQ(view<cpu_view>(*s).cpu_peak[1], 50.0);      // an average over 6 s raises no peak
    next_interval(*s, 2);
    k.put("stat", stat_with(990, 1210, 4));   // 90 of 100 ticks
    s->scr.x = 0;
    step(*s, "CPU");
    EXPECT_EQ(view<cpu_view>(*s).cpu_peak[1], 90.0);
}
