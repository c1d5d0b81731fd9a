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
    "usage: pelk-export rrd [--graphs] [--zone ZONE] [--host NAME] FILE... DIR\n"
    "       pelk-export rrd-create FILE\n"
    "       pelk-export openmetrics [--zone ZONE] [--host NAME] [--processes]\n"
    "                               [-o OUT] FILE...\n"
    "       pelk-export --version\n"
    "\n"
    "rrd          one rrd database per section in DIR, a data source per column,\n"
    "             the run's interval as step; full resolution over two days (or\n"
    "             the run) and a day more, then hourly averages and maxima for two\n"
    "             months and daily ones for five years. The FILEs (one host's)\n"
    "             go in in time order; databases in DIR from an earlier export\n"
    "             take a later file's updates, which must all be later than their\n"
    "             last update (else nothing is written). --graphs draws one PNG\n"
    "             per database: shares on a 0-100 axis, the ten highest peaks named.\n"
    "rrd-create   the \"rrdtool create\" commands for the rrd files that the update\n"
    "             lines of FILE (recorded with -R) name, each only where the file\n"
    "             does not exist yet; run them, then the lines.\n"
    "openmetrics  the FILEs as OpenMetrics text with time stamps, on standard output\n"
    "             or into OUT, for \"promtool tsdb create-blocks-from openmetrics\".\n"
    "             Names in base units, for example\n"
    "             pelk_cpu_ratio{host=\"h\",run=\"h\",cpu=\"3\",mode=\"user\"} (shares 0 to\n"
    "             1; cpu counts from 0 as the kernel does: section CPU01 is cpu\n"
    "             \"0\"), pelk_disk_read_bytes_per_second{...,device=\"sda\"}; counts\n"
    "             per interval as rates per second. --processes adds the top\n"
    "             processes' series. Files of one host whose times overlap are\n"
    "             refused.\n"
    "\n"
    "--zone ZONE  capture files hold local clock times without a zone: ZONE is the\n"
    "             zone they were recorded in, a name such as Europe/Berlin, UTC, or\n"
    "             an offset +HH:MM. Default: the local zone of this machine (TZ,\n"
    "             else /etc/localtime). Files recorded with -R hold epoch seconds.\n"
    "--host NAME  the host the FILEs were recorded on; default: each file's AAA\n"
    "             host line, else the host its section headers end with (-R).\n"
    "\n"
    "Figures the recorder could not read (-1), disk busy figures out of range\n"
    "(101.00) and what the run's first snapshot cannot measure (context switches,\n"
    "forks, NFS, paging events, CPU ticks) are left out. Damaged lines are\n"
    "reported by line number and skipped. rrd takes a jump of the clock (two\n"
    "snapshots more than 31 days or 100,000 steps apart) as the end of the run it\n"
    "keeps: the longest stretch is exported, the rest named and left out.\n"
    "rrd-create refuses a file whose update lines are not all as pelk writes them\n"
    "(a plain NAME.rrd, numbers), naming them. -o writes a regular file whole or\n"
    "not at all; a device, a FIFO or a link is written into, never replaced; an\n"
    "input is never overwritten.\n"
    "Exit status: 0 done, 1 nothing to export or refused (nothing written), 2 usage.\n";

// Runs the program with args (argv[0] left out), its output to out and its
// messages to err; returns the exit status.
int export_main(const std::vector<std::string> &args, std::FILE *out, std::FILE *err);

} // namespace pelk
