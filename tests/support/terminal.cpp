/*
 * Sets up a curses screen on /dev/null and reads back the characters and colour pairs that
 * painting code left in its windows.
 */
#include "support/terminal.h"

#include <cstdlib>
#include <stdexcept>

namespace pelk::test {

test_terminal::test_terminal(int lines, int cols, const char *term)
{
    // The size must be in the environment before newterm, which reads it there, as /dev/null has
    // no size of its own.
    env.set("LINES", std::to_string(lines));
    env.set("COLUMNS", std::to_string(cols));
    out = std::fopen("/dev/null", "w");
    in = std::fopen("/dev/null", "r");
    scr = newterm(term, out, in);
    if (!scr)
        throw std::runtime_error("newterm failed");
    set_term(scr);
}

test_terminal::~test_terminal()
{
    // The screen still uses both streams, so they are closed last.
    endwin();
    delscreen(scr);
    std::fclose(out);
    std::fclose(in);
}

std::string cells(WINDOW *win, int row, int col, int len)
{
    int rows = 0, cols = 0;
    getmaxyx(win, rows, cols);
    std::string text;
    if (row < 0 || row >= rows)
        return text;
    // The range is cut at the right edge: in 80 columns, col 70 with len 20 gives 10 characters.
    int end = len < 0 ? cols : std::min(cols, col + len);
    for (int c = col; c < end; c++)
        text.push_back(static_cast<char>(mvwinch(win, row, c) & A_CHARTEXT));
    return text;
}

std::string row_text(WINDOW *win, int row)
{
    std::string text = cells(win, row);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

int cell_pair(WINDOW *win, int row, int col)
{
    return PAIR_NUMBER(mvwinch(win, row, col));
}

} // namespace pelk::test
