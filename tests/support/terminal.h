// A real terminal-library screen for painting tests: it writes to /dev/null
// with a fixed terminal type and size, and the cells of pads and of the
// main screen are read back.
#pragma once

#include <cstdio>
#include <string>

#include <curses.h>

#include "support/support.h"

namespace pelk::test {

struct test_terminal {
    scoped_env env;              // LINES and COLUMNS for the library, restored after
    FILE *out = nullptr;
    FILE *in = nullptr;
    SCREEN *scr = nullptr;
    explicit test_terminal(int lines = 50, int cols = 160, const char *term = "xterm");
    ~test_terminal();
    test_terminal(const test_terminal &) = delete;
    test_terminal &operator=(const test_terminal &) = delete;
};

// The characters of row row of win from column col, len of them (to the
// right edge when len is -1), without attributes.
std::string cells(WINDOW *win, int row, int col = 0, int len = -1);

// The same with the trailing blanks removed.
std::string row_text(WINDOW *win, int row);

// The colour pair of one cell.
int cell_pair(WINDOW *win, int row, int col);

} // namespace pelk::test
