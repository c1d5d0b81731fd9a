#include <gtest/gtest.h>

#include <memory>

#include "run_state.h"
#include "support/run_support.h"
#include "screen/place.h"
#include "screen/screen.h"
#include "support/terminal.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// The placement of one panel, checked against the rule in words: the panel
// and the two rows under it, stopped above the bottom border when that would
// not fit, cut to the pad, inside the screen; the running row moves by the
// panel's rows; the warning exactly when the next panel would not fit.
// Returns what is wrong, or nothing.
const char *broken_rule(int x, int rows, int lines, int cols, int pad_rows, int pad_width)
{
    placement pl = place(x, rows, lines, cols, pad_rows, pad_width);
    if (pl.next_x != x + rows)
        return "running row";
    if (pl.warn != (x + rows + 4 > lines))
        return "warning";
    int bottom = x + rows + 2 > lines ? lines - 2 : x + rows + 1;
    bottom = std::min(bottom, x + pad_rows - 1);
    int right = std::min(cols - 2, pad_width);
    if (pl.visible != (x <= bottom && 1 <= right))
        return "visible";
    if (!pl.visible)
        return nullptr;
    if (pl.top != x || pl.left != 1)
        return "top left corner";
    if (pl.bottom != bottom)
        return "bottom row";
    if (pl.right != right)
        return "right column";
    if (pl.top < 0 || pl.bottom >= lines || pl.right >= cols)
        return "outside the screen";
    if (pl.bottom - pl.top + 1 > pad_rows || pl.right - pl.left + 1 > pad_width)
        return "outside the pad";
    if (pl.bottom - pl.top + 1 > rows + 2)
        return "more than the panel and two rows";
    return nullptr;
}

} // namespace

TEST(screen_place, rule_holds_over_a_sweep_of_terminal_sizes)
{
    const int rows_claimed[] = {1, 4, 5, 10, 20, 22, 150, 262};
    const int pads[][2] = {{5, 150}, {24, 150}, {256, 150}, {488, 150}, {256, 300}};
    for (int lines = 1; lines <= 120; lines++)
        for (int cols = 1; cols <= 300; cols += (cols < 12 ? 1 : 7))
            for (int x = 0; x <= lines + 2; x += (x < 30 ? 1 : 5))
                for (int rows : rows_claimed)
                    for (const auto &pad : pads)
                        if (const char *fault = broken_rule(x, rows, lines, cols, pad[0], pad[1]))
                            FAIL() << fault << ": x=" << x << " R=" << rows << " terminal " << lines << "x" << cols
                                   << " pad " << pad[0] << "x" << pad[1];
}

TEST(screen_place, cases_worked_by_hand)
{
    struct hand_case {
        const char *what;
        int x, rows, lines, cols, pad_rows;
        bool visible;
        int bottom, right;
        bool warn;
    };
    const hand_case cases[] = {
        // 24 rows: a panel at 20 claiming 10 rows is cut at row 22 and warns.
        {"cut at LINES-2", 20, 10, 24, 80, 256, true, 22, 78, true},
        // Fits with its two spare rows: the rectangle may reach the border row.
        {"fits exactly", 1, 21, 24, 80, 256, true, 23, 78, true},
        {"room to spare", 1, 5, 24, 80, 256, true, 7, 78, false},
        // The kernel pad is five rows: the two spare rows are not shown.
        {"cut to the pad", 1, 5, 24, 80, 5, true, 5, 78, false},
        {"wider than the pad", 1, 5, 24, 300, 256, true, 7, 150, false},
        {"starts below the usable rows", 30, 10, 24, 80, 256, false, 0, 0, true},
        {"on the border row", 23, 1, 24, 80, 256, false, 0, 0, true},
        {"one by one terminal", 1, 5, 1, 1, 256, false, 0, 0, true},
        {"two columns leave no room", 1, 5, 24, 2, 256, false, 0, 0, false},
    };
    for (const hand_case &c : cases) {
        SCOPED_TRACE(c.what);
        placement pl = place(c.x, c.rows, c.lines, c.cols, c.pad_rows, 150);
        EXPECT_EQ(pl.visible, c.visible);
        EXPECT_EQ(pl.warn, c.warn);
        EXPECT_EQ(pl.next_x, c.x + c.rows);
        if (c.visible) {
            EXPECT_EQ(pl.top, c.x);
            EXPECT_EQ(pl.bottom, c.bottom);
            EXPECT_EQ(pl.right, c.right);
        }
    }
}

// The terminal library refuses a rectangle it cannot show; panel_place must
// never hand it one, whatever the terminal size (the library is resized in
// place, as after a resize signal).
TEST(screen_place, panel_place_never_gives_the_library_a_bad_rectangle)
{
    test_terminal term(24, 80);
    auto s = std::make_unique<run_state>();
    make_pads(s->scr);
    make_view_pads(*s, 480);
    WINDOW *pads[] = {view<kernel_view>(*s).padker, s->scr.padhelp, view<cpu_view>(*s).padsmp, view<cpu_view>(*s).padlong};
    const int claims[] = {5, 20, 486, 22};
    const int sizes[] = {1, 2, 3, 4, 5, 6, 8, 9, 23, 24, 25, 50, 119, 120};
    for (int lines : sizes)
        for (int cols : {1, 2, 3, 10, 11, 40, 79, 80, 81, 152, 300}) {
            ASSERT_EQ(resizeterm(lines, cols), OK);
            for (int x = 0; x <= lines + 1; x++)
                for (int i = 0; i < 4; i++) {
                    s->scr.x = x;
                    ASSERT_EQ(panel_place(s->scr, pads[i], claims[i]), OK)
                        << "x=" << x << " pad " << i << " on " << lines << "x" << cols;
                    ASSERT_EQ(s->scr.x, x + claims[i]);
                }
        }
}
