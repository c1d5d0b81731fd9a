// The monitor's screen drawn from one snapshot of a capture file: the
// title line of the replay, then every panel switched on, in the live
// order, each painted by its view's own paint code from the rebuilt
// figures; a panel whose sections the file lacks says so in one line.
#pragma once

#include <string>

#include <curses.h>

#include "core/settings.h"
#include "replay/replay_figures.h"
#include "screen/screen.h"
#include "views/vm.h"

namespace pelk {

// The pads of the replayed panels, made at their first paint, and the
// rows of the process list, chosen when the room left for it is known.
struct replay_pads {
    WINDOW *cpu = nullptr, *longterm = nullptr, *mem = nullptr, *huge = nullptr, *vm = nullptr, *kernel = nullptr;
    WINDOW *nfs = nullptr, *net = nullptr, *fs = nullptr, *map = nullptr, *disk = nullptr, *groups = nullptr;
    WINDOW *top = nullptr, *resources = nullptr, *absent = nullptr, *keys = nullptr;
    int neterror = 0;            // draws left that show the error panel (key n, as live)
    vm_view vm_state;            // the paint code's view: never its first interval
    top_view top_state;
    procs_table procs;           // the listed processes' ids and names
};

// What the title line of a replay shows.
struct replay_title_facts {
    std::string host;
    std::string when;            // "05-MAR-2024 10:15:08"
    std::string position;        // "replay T0123 of 288"
    int damaged = 0;             // lines the reader skipped
    std::string playing;         // "playing 2/s", or ""
};

// The title line: the frame as live, then the replay's fields in order.
void replay_title(screen &scr, const replay_title_facts &t);

// The whole screen for snapshot snap: title, panels, the line under them
// and, on the bottom row, the prompt or a message when there is one.
void replay_paint(screen &scr, const settings &set, const replay_store &st, const replay_panels &panels,
                  replay_figs &figs, size_t snap, replay_pads &pads, const replay_title_facts &title,
                  const std::string &bottom);

} // namespace pelk
