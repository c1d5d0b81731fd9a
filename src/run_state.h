// The whole state of a run, grouped in its records: settings, host facts,
// the shared readers, the snapshot store, the capture file, the screen and
// keyboard, and the areas with their own state. Only the run loop sees it
// whole; an area receives its own state and one interval's readings.
#pragma once

#include <ctime>

#include "areas.h"
#include "capture/capture_file.h"
#include "core/host.h"
#include "core/settings.h"
#include "metrics/endpoint.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "sources/readers.h"
#include "sources/store.h"

namespace pelk {

struct run_state {
    settings set;
    host_facts host;
    readers rd;
    store st;
    capture_file fp;
    screen scr;
    keyboard kb;
    area_list areas;
    metrics_endpoint endpoint;   // --listen: the metrics endpoint

    int disks = 0;               // disks found at start-up
    std::tm now{};               // local calendar time of the current interval
};

// The state of the area whose state is a State ("view<cpu_view>(s)").
template <class State>
State &view(run_state &s)
{
    return area_state<State>(s.areas);
}
template <class State>
const State &view(const run_state &s)
{
    return area_state<State>(const_cast<area_list &>(s.areas));
}

// The whole program: start-up, the interval cycle and the end. s.host must
// be filled. Returns the exit status.
int pelk_run(run_state &s, int argc, char **argv);

} // namespace pelk
