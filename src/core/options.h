// The command-line options: the capture mode (-f, -x, -X, -z; -F and -R
// alone give -f's), the interval and count, the areas, the capture file and
// a few limits, each with the range of values a run can use.
#pragma once

namespace pelk {

struct settings;

// Reads the options. Their order does not matter: the capture mode sets the
// interval, count and areas first, -s and -c given explicitly win over it,
// and the area options add to it. The paths of -F and -g are made absolute
// against the current directory; then the directory of -m is entered.
// Returns -1 when start-up goes on, otherwise the status the program exits
// with (help, version, bad input, two modes that disagree, -m failure).
int parse_options(settings &set, int argc, char **argv);

} // namespace pelk
