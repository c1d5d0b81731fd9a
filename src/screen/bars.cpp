/*
 * Draws a run of one character at the cursor, resetting the pad's attributes after a coloured run.
 */
#include "screen/bars.h"

namespace pelk {

void bar_run(WINDOW *pad, int n, chtype c, int pair, int colour)
{
    if (n <= 0)
        return;
    if (colour && pair)
        wattrset(pad, COLOR_PAIR(pair));
    for (int i = 0; i < n; i++)
        waddch(pad, c);
    if (colour && pair)
        wattrset(pad, A_NORMAL);
}

} // namespace pelk
