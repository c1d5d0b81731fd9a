// The whole of pelk-report behind its command line, so tests run it in
// process: read the capture file, name its damaged lines, build the page,
// write it whole or not at all.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pelk::report {

inline constexpr const char *usage_text =
    "usage: pelk-report FILE [-o report.html] [--zone ZONE] [--host NAME]\n"
    "  Turns a pelk capture file into one self-contained HTML page of charts.\n"
    "  -o OUT       the page to write (default: FILE with .html in place of .pelk; - for standard output)\n"
    "  --zone ZONE  the zone the file's local clock times are of: a name such as Europe/Berlin, UTC,\n"
    "               or an offset +HH:MM (default: this machine's local zone, TZ or /etc/localtime);\n"
    "               the page shows its times in it, named. Files recorded with -R hold epoch seconds\n"
    "               and are shown in the zone as well\n"
    "  --host NAME  the host the page names, over the file's (its AAA host line or, in a file\n"
    "               recorded with -R, the name its section titles end in)\n"
    "  --version    the version of pelk it belongs to\n";

// Most damaged lines named on standard error; the page lists more.
inline constexpr size_t problems_named = 20;

// The page written for input when -o is not given.
std::string default_output(const std::string &input);

// Runs the program with args (argv[0] left out); returns the exit status.
int report_main(const std::vector<std::string> &args, FILE *out, FILE *err);

} // namespace pelk::report
