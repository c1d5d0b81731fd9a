/*
 * Configures the program with one mode letter at a time and compares the resulting settings with
 * the count, interval and areas expected of that mode. Each table entry pairs its arguments with a
 * check function, and one loop feeds the arguments to configure and hands the settings it returns
 * to the check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/capture_modes.h"
#include "start_up.h"

using namespace pelk;
using namespace pelk::test;

// Each capture mode: its count and interval, the capture areas, the top
// processes where the mode records them, and -z's own file.
TEST(capture_modes, each_mode_sets_its_count_interval_and_areas)
{
    struct mode_case {
        const char *name;
        std::vector<std::string> args;
        std::function<void(const settings &)> check;
    };
    const mode_case cases[] = {
        {"-f: one day in five minutes", {"-f"},
         [](const settings &s) {
             EXPECT_EQ(s.interactive, 0);
             EXPECT_EQ(s.maxloops, 288);
             EXPECT_EQ(s.seconds, 300);
             // The seven switches are added up, so with values of 0 or 1 a sum of 7 means that
             // each is on; a smaller sum does not tell which one is off.
             EXPECT_EQ(s.show_smp + s.show_memory + s.show_large + s.show_vm + s.show_kernel + s.show_net +
                           s.show_jfs,
                       7);
             EXPECT_EQ(s.show_disk, disk_show::stats);
             EXPECT_EQ(s.show_top, 0);
             EXPECT_EQ(s.show_nfs, 0);
         }},
        {"-x: quarter hours with top", {"-x"},
         [](const settings &s) {
             EXPECT_EQ(s.maxloops, 96);
             EXPECT_EQ(s.seconds, 900);
             EXPECT_EQ(s.show_top, 1);
             EXPECT_EQ(s.varperftmp, 0);
         }},
        {"-z: quarter hours without top, under /var/perf/tmp", {"-z"},
         [](const settings &s) {
             EXPECT_EQ(s.maxloops, 96);
             EXPECT_EQ(s.seconds, 900);
             EXPECT_EQ(s.show_top, 0);
             EXPECT_EQ(s.varperftmp, 1);
         }},
        {"-X: busy hour with top", {"-X"},
         [](const settings &s) {
             // 120 snapshots of 30 seconds make 3,600 seconds, the one hour of the case's name.
             EXPECT_EQ(s.maxloops, 120);
             EXPECT_EQ(s.seconds, 30);
             EXPECT_EQ(s.show_top, 1);
         }},
    };
    for (const mode_case &c : cases) {
        SCOPED_TRACE(c.name);
        parsed r = configure(c.args);
        // A failed assertion here leaves the whole test, so the modes after this one are not
        // tried.
        ASSERT_EQ(r.status, -1);
        c.check(r.set);
    }
}
