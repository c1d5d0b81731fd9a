// Start-up configuration: environment variables and command-line options
// choose the mode, the interval and count, the areas and a few limits. The
// record is here with the last steps of start-up; the variables are read by
// core/environment.h, the options by core/options.h (the capture modes are
// core/capture_modes.h) and the usage texts are in core/help_text.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/version.h"

namespace pelk {

// What the disk panel shows: nothing, the statistics (key D) or the graphs (key d).
enum class disk_show { off = 0, stats = 1, graphs = 2 };

// The top processes' modes, numbered as the panel names them and keys 1, 3,
// 4 and 5 choose them: basic figures, performance (by CPU), by size, by I/O.
enum class top_mode { basic = 1, perf = 3, size = 4, io = 5 };

struct settings {
    // Mode, interval and count.
    int interactive = 1;             // 1 interactive screen, 0 capture
    int maxloops = -1;               // snapshots; -1 until set
    int seconds = -1;                // interval; -1 until set
    int show_rrd = 0;                // capture lines as rrd update commands
    int header_block = 1;            // the capture file gets its header block (not with -R)

    // Areas, switched by capture options and by keys.
    int show_resources = 0;          // the resources panel: machine details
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
    disk_show show_disk = disk_show::off;
    int show_diskmap = 0;
    int show_dgroup = 0;
    int show_top = 0;
    top_mode show_topmode = top_mode::basic;
    int show_args = 0;
    int show_raw = 0;
    int show_idle = 1;               // idle disks, groups and processes listed too; 0: minimum mode (key .)
    std::optional<std::string> dgroup_filename;   // -g: the disk group file (read by the disk-group area)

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

    std::string replay_file;         // --replay: the capture file the monitor is drawn from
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

// The defaults for whatever the options left unset; the monitor's interval
// is at least a second.
void apply_defaults(settings &set);

// The monitor refuses an output that is not a terminal (it would fill a
// file or a pipe with escape sequences for ever). Returns -1 to go on,
// otherwise the status to exit with, after a message on standard error.
int check_monitor_output(const settings &set, bool output_is_terminal);

} // namespace pelk

// Start-up in the order it runs, for the run loop that takes it from here:
// the environment, then the options.
#include "core/environment.h"
#include "core/options.h"
