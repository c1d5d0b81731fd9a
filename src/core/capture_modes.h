// The capture modes of -f, -x, -X and -z: how many snapshots a mode takes
// and how far apart, whether it records the top processes, and whether it
// names its capture file itself.
#pragma once

namespace pelk {

struct settings;

struct capture_mode {
    char letter;
    int loops;
    int secs;
    bool top;
    bool own_file;   // by the day, under /var/perf/tmp
};

// The mode of option letter (f, x, X or z); -f's for any other.
const capture_mode &capture_mode_of(char letter);

// Switches to capture mode with the given defaults and the capture areas.
void go_background(settings &set, int def_loops, int def_secs);

// Switches to capture in mode m: its count and interval where the options
// gave none, the capture areas, and the top processes when m records them.
void start_capture(settings &set, const capture_mode &m);

} // namespace pelk
