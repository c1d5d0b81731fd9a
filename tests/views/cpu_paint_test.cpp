/*
 * Checks what cpu_paint draws on a curses pad, cell by cell: headings, bars, peak markers, raw
 * tick rows and the average row. Most tests build a cpu_panel, adjust its figures or peaks, then
 * call paint(), which raises the peaks before drawing. Peaks live on between paints, so a test
 * must reset them itself to see a marker move left. Two tests call cpu_paint directly and so draw
 * the peaks they pass in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "support/terminal.h"
#include "views/cpu.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// 51 characters, one for each column from 27 to 77, so the plus signs line up with the left and
// right frame of the bar.
const std::string cpu_line = "+-------------------------------------------------+";

struct cpu_panel {
    // Must stay declared before pad: members are built in this order and newpad needs the terminal
    // set up first. The destructor body deletes the pad before the terminal goes.
    test_terminal term{40, 120};
    WINDOW *pad = newpad(smp_pad_rows(4), pad_cols);
    cpu_view view;
    cpu_fig fig;
    std::vector<double> peaks;

    explicit cpu_panel(std::vector<cpu_pct> per_cpu, cpu_pct total = {})
    {
        view.first_time = 0;
        fig.cpu = std::move(per_cpu);
        fig.ticks.assign(fig.cpu.size(), cpu_ticks{});
        fig.total = total;
        // Slot 0 belongs to the average and slot i + 1 to fig.cpu[i], hence one more peak than
        // CPUs.
        peaks.assign(fig.cpu.size() + 1, 0.0);
    }
    ~cpu_panel() { delwin(pad); }

    // As the CPU area does it: raise the peaks, then paint.
    void paint(int show_raw = 0)
    {
        for (size_t i = 0; i < fig.cpu.size(); i++)
            cpu_peak_raise(peaks, static_cast<int>(i) + 1, fig.cpu[i]);
        if (fig.cpu.size() > 1)
            cpu_peak_raise(peaks, 0, fig.total);
        cpu_paint(pad, view, fig, peaks, show_raw, 1);
    }
};

int count_of(const std::string &text, char c)
{
    return static_cast<int>(std::count(text.begin(), text.end(), c));
}

} // namespace

TEST(cpu_paint, heading_scale_and_frame_rules)
{
    cpu_panel p({{10, 0, 0, 90}, {20, 0, 0, 80}});
    p.paint();
    EXPECT_EQ(cells(p.pad, 0, 0, 17), " CPU Utilisation ");
    EXPECT_EQ(cells(p.pad, 1, 27, 51), cpu_line);
    EXPECT_EQ(row_text(p.pad, 2), "CPU  User%  Sys% Wait% Idle|0          |25         |50          |75       100|");
    EXPECT_EQ(cells(p.pad, 5, 27, 51), cpu_line);
    EXPECT_EQ(cells(p.pad, 6, 0, 3), "Avg");
    EXPECT_EQ(cells(p.pad, 7, 27, 51), cpu_line);
}

// The first interval has no figures yet: a wait message on every CPU row,
// no Avg row, but both rules of a multi-CPU panel.
TEST(cpu_paint, first_interval_shows_the_wait_message)
{
    for (int cpus : {1, 4}) {
        SCOPED_TRACE(testing::Message() << cpus << " CPUs");
        cpu_panel p(std::vector<cpu_pct>(cpus, cpu_pct{50, 50, 0, 0}), cpu_pct{50, 50, 0, 0});
        p.view.first_time = 1;
        p.paint();
        for (int i = 0; i < cpus; i++) {
            EXPECT_EQ(row_text(p.pad, i + 3), std::string(27, ' ') + "| Please wait gathering data");
        }
        // With four CPUs the messages are on rows 3 to 6 and the rules on 7 and 9, while row 8,
        // where Avg would go, stays blank. One CPU has just the rule on row 4.
        EXPECT_EQ(cells(p.pad, cpus + 3, 27, 51), cpu_line);
        EXPECT_EQ(row_text(p.pad, cpus + 4), "");
        EXPECT_EQ(row_text(p.pad, cpus + 5), cpus > 1 ? std::string(27, ' ') + cpu_line : "");
    }
}

TEST(cpu_paint, bar_rows_for_each_mix_of_states_and_peaks)
{
    struct bar_case {
        const char *what;
        cpu_pct cpu;
        double peak_before;
        std::string figures;   // columns 0 to 26
        int u, s, w;           // bar characters from column 28
        double peak_after;
        int marker;            // column of '>'
    };
    // Each share gives half its value in characters, rounded down on its own: 33.3, 10.7 and 0.9
    // give 16, 5 and 0. The peak is twice their sum, 42, and the marker stands at column 29 + 42 /
    // 2 = 50.
    const bar_case cases[] = {
        // 50 'U' from column 28: the last one is covered by '|' and then
        // by the marker, which stops at column 77.
        {"all user", {100, 0, 0, 0}, 0, " 1 100.0   0.0   0.0    0.0", 49, 0, 0, 100, 77},
        {"shares round down", {33.3, 10.7, 0.9, 55.1}, 0, " 1  33.3  10.7   0.9   55.1", 16, 5, 0, 42, 50},
        {"wait shown as W", {10, 10, 30, 50}, 0, " 1  10.0  10.0  30.0   50.0", 5, 5, 15, 50, 54},
        // A lower interval leaves the peak where it was.
        {"peak kept", {10, 0, 0, 90}, 60, " 1  10.0   0.0   0.0   90.0", 5, 0, 0, 60, 59},
        // A counter that went back: printed as it is, its run is empty.
        {"negative share", {-4, 20, 0, 84}, 60, " 1  -4.0  20.0   0.0   84.0", 0, 10, 0, 60, 59},
    };
    for (const bar_case &c : cases) {
        SCOPED_TRACE(c.what);
        cpu_panel p({c.cpu});
        p.peaks[1] = c.peak_before;
        p.paint();
        EXPECT_EQ(cells(p.pad, 3, 0, 27), c.figures);
        EXPECT_EQ(cells(p.pad, 3, 27, 1), "|");
        std::string bar = cells(p.pad, 3, 28, 49);
        EXPECT_EQ(bar.substr(0, c.u), std::string(c.u, 'U'));
        EXPECT_EQ(bar.substr(c.u, c.s), std::string(c.s, 's'));
        EXPECT_EQ(bar.substr(c.u + c.s, c.w), std::string(c.w, 'W'));
        // The runs are checked by position above; the counts show that no such letter stands
        // elsewhere in the 49 cells.
        EXPECT_EQ(count_of(bar, 'U'), c.u);
        EXPECT_EQ(count_of(bar, 's'), c.s);
        EXPECT_EQ(count_of(bar, 'W'), c.w);
        EXPECT_EQ(p.peaks[1], c.peak_after);
        EXPECT_EQ(cells(p.pad, 3, c.marker, 1), ">");
        EXPECT_EQ(count_of(cells(p.pad, 3, 28), '>'), 1);
        if (c.marker != 77) {
            EXPECT_EQ(cells(p.pad, 3, 77, 1), "|");
        }
        // A run's colour is read at its first cell, so an empty run is skipped: that column
        // belongs to something else.
        if (c.u > 0) {
            EXPECT_EQ(cell_pair(p.pad, 3, 28), 2);
        }
        if (c.s > 0) {
            EXPECT_EQ(cell_pair(p.pad, 3, 28 + c.u), 3);
        }
        if (c.w > 0) {
            EXPECT_EQ(cell_pair(p.pad, 3, 28 + c.u + c.s), 5);
        }
    }
}

// After key 0 a row is painted over the old one: the old marker (here at
// column 76, beyond this interval's 48 bar characters) must go.
TEST(cpu_paint, a_lower_marker_leaves_no_old_one_behind)
{
    cpu_panel p({{94, 0, 0, 6}});
    p.paint();
    ASSERT_EQ(cells(p.pad, 3, 76, 1), ">");
    // Peaks are only ever raised, so without this reset the 94 would hold the marker at column 76.
    p.peaks[1] = 0;
    p.fig.cpu[0] = cpu_pct{33.3, 10.7, 0.9, 55.1};
    p.paint();
    EXPECT_EQ(count_of(cells(p.pad, 3, 28), '>'), 1);
    EXPECT_EQ(cells(p.pad, 3, 50, 1), ">");
}

TEST(cpu_paint, avg_row_only_with_more_than_one_cpu)
{
    {
        cpu_panel p({{40, 10, 0, 50}}, {40, 10, 0, 50});
        p.paint();
        EXPECT_EQ(cells(p.pad, 4, 27, 51), cpu_line);
        EXPECT_EQ(row_text(p.pad, 5), "");
    }
    cpu_panel p({{40, 10, 0, 50}, {0, 0, 0, 100}}, {20, 5, 0, 75});
    p.paint();
    EXPECT_EQ(cells(p.pad, 6, 0, 27), "Avg 20.0   5.0   0.0   75.0");
    EXPECT_EQ(count_of(cells(p.pad, 6, 28, 49), 'U'), 10);
    // 20 / 2 and 5 / 2 round down to 10 and 2 characters, and twice 12 is 24, not 25.
    EXPECT_EQ(p.peaks[0], 24);
}

TEST(cpu_paint, raw_tick_rows_show_each_state_s_ticks)
{
    cpu_panel p(std::vector<cpu_pct>(2));
    // The values are in the order user, sys, wait, idle, nice, irq, softirq, steal, while the
    // painted row puts steal before nice.
    p.fig.ticks[0] = cpu_ticks{150, 22, 3, 1825, 7, 1, 2, 0};
    p.fig.ticks[1] = cpu_ticks{-4, 10000, 0, 0, 0, 0, 0, 15};
    p.fig.total_ticks = cpu_ticks{146, 10022, 3, 1825, 7, 1, 2, 15};
    p.paint(1);
    EXPECT_EQ(row_text(p.pad, 3), "01 usr= 150 sys=  22 wait=   3 idle=1825 steal= 0 nice=   7 irq= 1 sirq= 2");
    EXPECT_EQ(row_text(p.pad, 4), "02 usr=  -4 sys=10000 wait=   0 idle=   0 steal=15 nice=   0 irq= 0 sirq= 0");
    EXPECT_EQ(row_text(p.pad, 6), "00 usr= 146 sys=10022 wait=   3 idle=1825 steal=15 nice=   7 irq= 1 sirq= 2");
}

// A machine with more CPUs than the smallest list pad has rows: the pad
// grows, so the last CPU and the closing rules are still drawn.
TEST(cpu_paint, many_cpus_fit_their_pad)
{
    test_terminal term(40, 120);
    const int cpus = 480;
    // CPU n is on row n + 2, so CPU 480 is on row 482 and the last rule on 485: the pad needs at
    // least 486 rows.
    WINDOW *pad = newpad(smp_pad_rows(cpus), pad_cols);
    cpu_view view;
    view.first_time = 0;
    cpu_fig fig;
    fig.cpu.assign(cpus, cpu_pct{100, 0, 0, 0});
    fig.ticks.assign(cpus, cpu_ticks{});
    std::vector<double> peaks(cpus + 1, 0.0);
    cpu_paint(pad, view, fig, peaks, 0, 0);
    EXPECT_EQ(cells(pad, cpus + 2, 0, 3), "480");
    EXPECT_EQ(cells(pad, cpus + 4, 0, 3), "Avg");
    EXPECT_EQ(cells(pad, cpus + 5, 27, 51), cpu_line);
    delwin(pad);
}

TEST(cpu_paint, full_user_bar_reaches_the_frame)
{
    test_terminal term;
    WINDOW *pad = newpad(20, 150);
    cpu_view view;
    view.first_time = 0;
    cpu_fig fig;
    fig.cpu.assign(1, cpu_pct{100, 0, 0, 0});
    fig.ticks.assign(1, cpu_ticks{});
    // Nothing raises the peaks here, so the marker comes from this preset 100. Unlimited it would
    // stand at 29 + 50 = 79; cpu_paint stops it at 77.
    std::vector<double> peaks(2, 100.0);
    cpu_paint(pad, view, fig, peaks, 0, 1);
    EXPECT_EQ(cells(pad, 3, 28, 49), std::string(49, 'U'));
    EXPECT_EQ(cells(pad, 3, 77, 1), ">");
    delwin(pad);
}
