// Where a panel lands on the screen: the pure arithmetic of the placement
// rule, kept apart from the terminal library so it can be checked over a
// sweep of terminal sizes.
#pragma once

namespace pelk {

// The screen rectangle (rows top..bottom, columns left..right, inclusive)
// that shows a pad's top-left corner, the running row after the panel, and
// whether the bottom border carries the warning that panels were cut.
struct placement {
    bool visible = false;        // some part of the pad shows
    int top = 0, left = 1, bottom = 0, right = 0;
    int next_x = 0;              // the running row after the panel
    bool warn = false;           // "Warning: Some Statistics may not be shown"
};

// A panel claiming rows rows, placed at running row x on a terminal of
// lines x cols, from a pad of pad_rows x pad_cols. The rectangle is the
// panel plus the two rows under it, stopped at row lines - 2 when that would
// not fit, and cut to the pad; visible is false when nothing of it is left.
placement place(int x, int rows, int lines, int cols, int pad_rows, int pad_cols);

} // namespace pelk
