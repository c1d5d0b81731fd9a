#include "core/settings.h"

#include <cstdio>

namespace pelk {

int check_monitor_output(const settings &set, bool output_is_terminal)
{
    if (!set.interactive || output_is_terminal)
        return -1;
    std::fprintf(stderr, "pelk: the monitor needs a terminal on standard output; to record into a file use "
                         "-f, -F <file>, -x, -X, -z or -R\n");
    return exit_no_terminal;
}

void apply_defaults(settings &set)
{
    if (set.maxloops == -1)
        set.maxloops = 9999999;
    if (set.seconds == -1)
        set.seconds = 2;
    // Readings taken back to back show nothing but zeros and keep a CPU
    // busy: the monitor waits at least a second. Capture runs keep -s 0.
    if (set.interactive && set.seconds < 1)
        set.seconds = 1;
    if (set.interactive)
        set.show_dgroup = 0;
}

} // namespace pelk
