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

struct graph {
    test_terminal term{40, 120};
    WINDOW *pad = newpad(24, pad_cols);
    cpu_view view;
    ~graph() { delwin(pad); }
    // The column of slot s, from the level row 20 (0 %) up to row 1.
    std::string column(int s)
    {
        std::string text;
        for (int r = 20; r >= 1; r--)
            text += cells(pad, r, 6 + s, 1);
        return text;
    }
};

const std::string graph_frame = "+" + std::string(73, '-') + "+";

} // namespace

TEST(cpu_longterm, frame_and_level_labels)
{
    graph g;
    plot_save(g.view, 0, 0, 0, 100);
    plot_snap(g.pad, g.view, 1);
    EXPECT_EQ(row_text(g.pad, 0), " CPU " + graph_frame);
    EXPECT_EQ(cells(g.pad, 0, 5, 1), "+");
    EXPECT_EQ(cells(g.pad, 0, 79, 1), "+");
    EXPECT_EQ(cells(g.pad, 1, 0, 6), "100%-|");
    for (int r = 2; r <= 20; r++) {
        char label[8];
        std::snprintf(label, sizeof label, "%2d%%-|", (21 - r) * 5);
        EXPECT_EQ(cells(g.pad, r, 0, 6), std::string(" ") + label) << "row " << r;
    }
    // An average below 5 % puts its '+' on the bottom frame.
    std::string bottom = graph_frame;
    bottom[7 - 5] = '+';
    EXPECT_EQ(cells(g.pad, 21, 0, 80), "     " + bottom);
}

TEST(cpu_longterm, stacked_cells_round_to_the_nearest_five_per_cent)
{
    graph g;
    plot_save(g.view, 50, 25, 10, 15);   // 10 U, 5 s, 2 w
    plot_save(g.view, 52, 0, 0, 48);     // 10.4 cells: 10
    plot_save(g.view, 53, 0, 0, 47);     // 10.6 cells: 11
    plot_save(g.view, 0, 0, 100, 0);
    plot_snap(g.pad, g.view, 1);
    EXPECT_EQ(g.column(0), std::string(10, 'U') + std::string(5, 's') + "ww" + "   ");
    EXPECT_EQ(g.column(1), std::string(10, 'U') + std::string(10, ' '));
    EXPECT_EQ(g.column(2), std::string(11, 'U') + std::string(9, ' '));
    EXPECT_EQ(g.column(3), std::string(20, 'w'));
    EXPECT_EQ(cell_pair(g.pad, 20, 6), 2);
    EXPECT_EQ(cell_pair(g.pad, 10, 6), 3);
    EXPECT_EQ(cell_pair(g.pad, 5, 6), 5);
    EXPECT_EQ(cell_pair(g.pad, 3, 6), 0);
    // The cursor over the slot written next, the average on it.
    ASSERT_EQ(snap_average(g.view), 45);   // (75 + 52 + 53 + 0) / 4
    std::string cursor(20, '|');
    cursor[20 - 12] = '+';                 // row 21 - 45 / 5
    EXPECT_EQ(g.column(4), cursor);
}

// The long-term area draws the level line of keys 6 to 9 in one interval
// and not in the next.
TEST(cpu_longterm, level_lines_show_for_one_interval)
{
    for (int key = 6; key <= 9; key++) {
        SCOPED_TRACE(testing::Message() << "key " << key);
        graph g;
        g.view.padlong = g.pad;
        data p, q;
        settings set;
        pelk::screen scr;
        const readers rd;
        const host_facts host = fixed_host();
        const interval iv{p, q, 2.0, "T0001", 1, 0, set, rd, host};
        g.view.dotline = key;
        longterm_area(iv, g.view, area_out{&scr, nullptr});
        int row = 21 - 2 * key;   // 9 gives row 3 (90 %), 6 row 9 (60 %)
        EXPECT_EQ(cells(g.pad, row, 6, 72), std::string(72, '+'));
        EXPECT_EQ(g.view.dotline, 0);
        longterm_area(iv, g.view, area_out{&scr, nullptr});
        EXPECT_EQ(cells(g.pad, row, 6, 72).find('+'), std::string::npos);
    }
}

TEST(cpu_longterm, the_ring_wraps_after_72_slots)
{
    graph g;
    for (int i = 0; i < 72; i++)
        plot_save(g.view, i < 71 ? 10 : 90, 0, 0, i < 71 ? 90 : 10);
    EXPECT_EQ(g.view.next_cpu_snap, 0);
    EXPECT_EQ(g.view.cpu_snap_all, 1);
    EXPECT_EQ(snap_average(g.view), (71 * 10 + 90) / 72);
    plot_snap(g.pad, g.view, 0);
    // The cursor back at column 6, the average (11) on row 19.
    EXPECT_EQ(g.column(0), "|+" + std::string(18, '|'));
    EXPECT_EQ(g.column(71), std::string(18, 'U') + "  ");

    plot_save(g.view, 100, 0, 0, 0);   // overwrites the oldest slot
    plot_snap(g.pad, g.view, 0);
    EXPECT_EQ(g.column(0), std::string(20, 'U'));
    EXPECT_EQ(g.column(1), "|+" + std::string(18, '|'));
}
