// The whole of pelk-export behind its command line, so tests run it in
// process: the three commands (rrd, rrd-create, openmetrics), their
// options, the files they read and every message they give.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pelk {

// What pelk-export --help prints.
inline constexpr const char *export_usage_text =
    "usage: pelk-export rrd [--graphs] [--zone ZONE] FILE DIR\n"
    "       pelk-export rrd-create FILE\n"
    "       pelk-export openmetrics [--zone ZONE] [-o OUT] FILE...\n"
    "       pelk-export --version\n"
    "\n"
    "rrd          one rrd database per section of the capture FILE in DIR, a data\n"
    "             source per column, the run's interval as step, the whole run at\n"
    "             full resolution plus daily and monthly averages and maxima;\n"
    "             --graphs also draws one PNG per section. Databases that exist\n"
    "             in DIR already are not touched: the export is refused.\n"
    "rrd-create   the \"rrdtool create\" commands for the rrd files that the update\n"
    "             lines of FILE (recorded with -R) name; run them, then the lines.\n"
    "openmetrics  the FILEs as OpenMetrics text with time stamps, on standard output\n"
    "             or into OUT, for \"promtool tsdb create-blocks-from openmetrics\".\n"
    "             Series are named pelk_<area>_<figure>_<unit>, for example\n"
    "             pelk_cpu_busy_percent{host=\"h\",run=\"h\",cpu=\"3\"} (cpu counts from\n"
    "             0 as the kernel does: section CPU01 is cpu \"0\"; busy is user +\n"
    "             sys), pelk_disk_read_kilobytes_per_second{...,disk=\"sda\"}. Files of\n"
    "             one host whose times overlap are refused.\n"
    "\n"
    "--zone ZONE  capture files hold local clock times without a zone: ZONE is the\n"
    "             zone they were recorded in, a name such as Europe/Berlin, UTC, or\n"
    "             an offset +HH:MM. Default: the local zone of this machine (TZ,\n"
    "             else /etc/localtime). Files recorded with -R hold epoch seconds.\n"
    "\n"
    "Figures the recorder could not read (-1) and disk busy figures out of range\n"
    "(101.00) are left out. Damaged lines are reported by line number and skipped.\n"
    "rrd takes a jump of the clock (two snapshots more than 31 days or 100,000\n"
    "steps apart) as the end of the run it keeps: the longest stretch is exported,\n"
    "the rest named and left out. rrd-create refuses a file whose update lines\n"
    "are not all as pelk writes them (a plain NAME.rrd, numbers), naming them.\n"
    "-o writes a regular file whole or not at all; a device, a FIFO or a link is\n"
    "written into, never replaced; an input is never overwritten.\n"
    "Exit status: 0 done, 1 nothing to export or refused (nothing written), 2 usage.\n";

// Runs the program with args (argv[0] left out), its output to out and its
// messages to err; returns the exit status.
int export_main(const std::vector<std::string> &args, std::FILE *out, std::FILE *err);

} // namespace pelk
