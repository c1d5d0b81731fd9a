// Bars of characters, the drawing that the CPU panel, the long-term graph
// and the disk graphs share.
#pragma once

#include <curses.h>

namespace pelk {

// n characters c at the pad's cursor, in colour pair pair when colour is on
// (pair 0: no colour). A count of 0 or less draws nothing.
void bar_run(WINDOW *pad, int n, chtype c, int pair, int colour);

} // namespace pelk
