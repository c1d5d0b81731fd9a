/*
 * Paints one CPU at 100% user with its peak preset to 100, and checks that 49 'U' cells reach the
 * frame column, which then holds the '>' marker.
 */
#include <gtest/gtest.h>

#include "support/terminal.h"
#include "views/cpu.h"

using namespace pelk;
using namespace pelk::test;

TEST(cpu_paint, full_user_bar_reaches_the_frame)
{
    test_terminal term;
    WINDOW *pad = newpad(20, 150);
    cpu_view view;
    view.first_time = 0;
    cpu_fig fig;
    fig.cpu.assign(1, cpu_pct{100, 0, 0, 0});
    fig.ticks.assign(1, cpu_ticks{});
    std::vector<double> peaks(2, 100.0);
    cpu_paint(pad, view, fig, peaks, 0, 1);
    EXPECT_EQ(cells(pad, 3, 28, 49), std::string(49, 'U'));
    EXPECT_EQ(cells(pad, 3, 77, 1), ">");
    delwin(pad);
}
