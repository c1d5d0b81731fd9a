// What an area receives each interval and where its output goes. Areas never
// see the run's whole state: the run loop reads their kernel files into the
// current snapshot, then hands each area the two snapshots (read only), the
// time between them, the tag of this snapshot and the settings, together
// with the area's own view state and its output.
#pragma once

#include <ctime>

#include "core/settings.h"
#include "sources/store.h"

namespace pelk {

struct screen;
struct capture_file;

struct interval {
    const data &p;               // current snapshot, filled by the readers this interval
    const data &q;               // previous snapshot
    double elapsed;              // seconds between the two snapshots
    const char *tag;             // this snapshot's tag: "T0001", or the seconds in rrd form
    int loop;                    // snapshot number, from 1
    time_t timer;                // wall-clock second at the top of the interval
    const settings &set;
};

// Interactive mode paints into the screen's pads; capture mode writes lines.
// Exactly one of the two is set.
struct area_out {
    screen *scr = nullptr;
    capture_file *fp = nullptr;
};

// What an area tells the run loop after its step.
enum class area_status {
    ok,
    unreadable,                  // its kernel file could not be read this interval
};

} // namespace pelk
