// Start-up configuration: environment variables and command-line options
// choose the mode, the interval and count, the areas and a few limits.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/version.h"

namespace pelk {

struct settings {
    // Mode, interval and count.
    int cursed = 1;                  // 1 interactive screen, 0 capture
    int maxloops = -1;               // snapshots; -1 until set
    int seconds = -1;                // interval; -1 until set
    int show_rrd = 0;                // capture lines as rrd update commands
    int show_aaa = 1;                // the capture file gets its header block

    // Areas, switched by capture options and by keys.
    int show_cpu = 0;                // machine details
    int show_longterm = 0;
    int show_smp = 0;
    int show_verbose = 0;
    int show_help = 0;
    int show_memory = 0;
    int show_large = 0;
    int show_vm = 0;
    int show_kernel = 0;
    int show_nfs = 0;
    int show_net = 0;
    int show_jfs = 0;
    int show_disk = 0;
    int show_diskmap = 0;
    int show_dgroup = 0;
    int show_top = 0;
    int show_topmode = 1;
    int show_args = 0;
    int show_raw = 0;
    int show_all = 1;
    int dgroup_loaded = 0;
    std::string dgroup_filename;

    int colour = 1;
    int diskmax = 256;
    int diskmax_set = 0;             // -d given: diskmax caps the disk tables; otherwise they grow
    int disks_per_line = 150;
    double ignore_procdisk_threshold = 0.1;
    std::string run_name;            // the host name unless -r gives one
    std::optional<std::string> cmdlist[64];
    int cmdfound = 0;

    int debug = 0;                   // a capture run stays in the foreground
    int reread = 0;                  // the file cache re-opens its files at every read
    int error_on = 0;                // show reader failures on standard error

    // For the snapshot commands.
    std::string pelk_start, pelk_end, pelk_snap;
    int pelk_one_in = 1;
    int time_stamp_type = 0;

    // For the capture file.
    int varperftmp = 0;
    std::string user_filename;
    int user_filename_set = 0;
    int print_pid = 0;               // -p: print the background process id

    // --listen [ADDR:]PORT: the metrics endpoint's address as given ("" for
    // none). Alone it makes the run an endpoint in the background; with a
    // capture option the capture run serves it too.
    std::string listen;
    int listen_only = 0;             // --listen without a capture: no capture file

    std::string progname;            // the invocation name after its last "/"
    std::vector<std::string> command_line; // the words as given, for the header block
};

// Exit statuses of start-up.
inline constexpr int exit_usage = 2;          // bad option or option value
inline constexpr int exit_chdir = 993;        // -m directory cannot be entered
inline constexpr int exit_no_terminal = 1;    // the monitor's output is not a terminal

// Reads the environment variables of the host, in their documented order.
// A command that names a path ("bin/snap") is made absolute against the
// current directory, so -m does not change which program it names.
void read_environment(settings &set, const host_facts &host);

// A command variable reduced to its first word, or nothing (with a message
// on standard error when it is too long).
std::optional<std::string> check_call_string(const char *callback, const char *name);

// Switches to capture mode with the given defaults and the capture areas.
void go_background(settings &set, int def_loops, int def_secs);

// Reads the options. Their order does not matter: the capture mode (-f, -x,
// -X, -z; -F and -R alone give -f's) sets the interval, count and areas
// first, -s and -c given explicitly win over it, and the area options add
// to it. The paths of -F and -g are made absolute against the current
// directory; then the directory of -m is entered. Returns -1 when start-up
// goes on, otherwise the status the program exits with (help, version, bad
// input, two modes that disagree, -m failure).
int parse_options(settings &set, int argc, char **argv);

// The defaults for whatever the options left unset; the monitor's interval
// is at least a second.
void apply_defaults(settings &set);

// The monitor refuses an output that is not a terminal (it would fill a
// file or a pipe with escape sequences for ever). Returns -1 to go on,
// otherwise the status to exit with, after a message on standard error.
int check_monitor_output(const settings &set, bool output_is_terminal);

// The short usage text, and the short and long texts together.
void hint(const settings &set, FILE *out);
void help(const settings &set, FILE *out);

} // namespace pelk
