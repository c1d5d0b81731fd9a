#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/tags.h"
#include "sources/store.h"
#include "views/cpu.h"

using namespace pelk;

TEST(store, switcher_alternates_roles_and_flash)
{
    store st;
    switcher(st);
    EXPECT_EQ(st.p, &st.database[0]);
    EXPECT_EQ(st.q, &st.database[1]);
    EXPECT_EQ(st.which, 0);
    EXPECT_EQ(st.flash_on, 1);
    data *p = st.p;
    int flash = st.flash_on;
    for (int swaps = 1; swaps <= 6; swaps++) {
        switcher(st);
        EXPECT_NE(st.p, st.q);
        EXPECT_EQ(st.p == p, swaps % 2 == 0) << swaps;
        EXPECT_EQ(st.flash_on == flash, swaps % 2 == 0) << swaps;
    }
}

TEST(store, timestamp_tags)
{
    struct tag_case {
        int loop;
        time_t eon;
        int rrd;
        int width;
        const char *text;
    } cases[] = {
        {1, 1709633708, 0, 4, "T0001"},
        {9999, 0, 0, 4, "T9999"},
        {10000, 0, 0, 4, "T10000"},
        {1, 0, 0, 5, "T00001"},
        {17280, 0, 0, 5, "T17280"},
        {1, 0, 0, 7, "T0000001"},
        {1, 1709633708, 1, 5, "1709633708"},
        {2, 0, 1, 4, "0"},
    };
    for (const tag_case &c : cases)
        EXPECT_STREQ(timestamp(c.loop, c.eon, c.rrd, c.width), c.text) << c.loop << " rrd " << c.rrd;
}

// One width for every tag of a run, from its count: sorted as text, the
// tags of the run stay in snapshot order, whatever the count.
TEST(store, tag_width_fits_the_whole_run)
{
    struct width_case {
        int maxloops;
        int width;
    } cases[] = {{1, 4}, {9999, 4}, {10000, 5}, {17280, 5}, {99999, 5}, {100000, 6}, {9999999, 7}};
    for (const width_case &c : cases)
        EXPECT_EQ(tag_width_for(c.maxloops), c.width) << c.maxloops;

    for (int maxloops : {12, 10500, 123456}) {
        int width = tag_width_for(maxloops);
        std::vector<std::string> tags;
        for (int loop = 1; loop <= maxloops; loop += loop < 20 ? 1 : 997)
            tags.push_back(snapshot_tag(loop, width).text);
        tags.push_back(snapshot_tag(maxloops, width).text);
        std::vector<std::string> sorted = tags;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, tags) << maxloops;
    }
}

// The tables are as large as the machine, not a fixed 128; a reset clears
// the entries in use and no others, and never reaches past the table.
TEST(store, cpu_tables_sized_from_cpu_count_and_peak_reset_bounds)
{
    store st;
    cpu_view view;
    store_size(st, 200);
    cpu_view_size(view, 200);
    EXPECT_EQ(st.database[0].cpuN.size(), 200u);
    EXPECT_EQ(st.database[1].cpuN.size(), 200u);
    ASSERT_EQ(view.cpu_peak.size(), 201u);

    store_size(st, 8);
    cpu_view_size(view, 8);
    ASSERT_EQ(view.cpu_peak.size(), 9u);
    view.cpu_peak.assign(9, 42.0);
    cpu_peak_reset(view, 4);
    for (size_t i = 0; i < view.cpu_peak.size(); i++)
        EXPECT_EQ(view.cpu_peak[i], i <= 4 ? 0.0 : 42.0) << i;

    view.cpu_peak.assign(9, 42.0);
    cpu_peak_reset(view, 500);
    for (double peak : view.cpu_peak)
        EXPECT_EQ(peak, 0.0);
}

namespace {
void wall_at(timeval *now)
{
    now->tv_sec = 1709633707;
    now->tv_usec = 250000;
}
double mono_at()
{
    return 55.5;
}
} // namespace

// Both clocks land in the current snapshot, whichever record the caller
// stores the result in.
TEST(store, doubletime_fills_current_snapshot)
{
    store st;
    host_facts host{};
    host.wall_clock = wall_at;
    host.monotonic = mono_at;
    switcher(st);
    st.q->time = doubletime(st, host);
    EXPECT_DOUBLE_EQ(st.q->time, 1709633707.25);
    EXPECT_EQ(st.p->tv.tv_sec, 1709633707);
    EXPECT_EQ(st.p->tv.tv_usec, 250000);
    EXPECT_DOUBLE_EQ(st.p->mono, 55.5);
    EXPECT_EQ(st.q->tv.tv_sec, 0);
    EXPECT_EQ(st.q->mono, 0.0);
}
