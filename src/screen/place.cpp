#include "screen/place.h"

#include <algorithm>

namespace pelk {

placement place(int x, int rows, int lines, int cols, int pad_rows, int pad_cols)
{
    placement pl;
    pl.top = x;
    pl.left = 1;
    // The two rows under the panel show the pad's next (normally blank)
    // rows until the next panel covers them; near the foot of the screen
    // the rectangle stops above the bottom border.
    pl.bottom = (x + rows + 2 > lines) ? lines - 2 : x + rows + 1;
    pl.right = cols - 2;
    // Never more than the pad holds.
    pl.bottom = std::min(pl.bottom, x + pad_rows - 1);
    pl.right = std::min(pl.right, pl.left + pad_cols - 1);
    pl.visible = pl.top >= 0 && pl.top <= pl.bottom && pl.left <= pl.right;
    pl.next_x = x + rows;
    pl.warn = pl.next_x + 4 > lines;
    return pl;
}

} // namespace pelk
