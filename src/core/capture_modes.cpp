#include "core/capture_modes.h"

#include "core/settings.h"

namespace pelk {

namespace {

constexpr capture_mode capture_modes[] = {
    {'f', 288, 300, false, false},   // one day in five minutes
    {'x', 96, 900, true, false},     // one day in quarter hours, for capacity planning
    {'X', 120, 30, true, false},     // one busy hour
    {'z', 96, 900, false, true},     // as -x without top processes, into /var/perf/tmp
};

} // namespace

const capture_mode &capture_mode_of(char letter)
{
    for (const capture_mode &m : capture_modes)
        if (m.letter == letter)
            return m;
    return capture_modes[0];
}

void go_background(settings &set, int def_loops, int def_secs)
{
    set.interactive = 0;
    if (set.maxloops == -1)
        set.maxloops = def_loops;
    if (set.seconds == -1)
        set.seconds = def_secs;
    set.show_smp = set.show_jfs = set.show_memory = set.show_large = 1;
    set.show_disk = disk_show::stats;
    set.show_kernel = set.show_net = set.show_vm = set.show_idle = 1;
    set.show_top = 0;
    set.show_topmode = top_mode::perf;
}

void start_capture(settings &set, const capture_mode &m)
{
    go_background(set, m.loops, m.secs);
    if (m.top) {
        set.show_top = 1;
        set.show_topmode = top_mode::perf;
    }
}

} // namespace pelk
