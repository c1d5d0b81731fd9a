#include "core/settings.h"

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <unistd.h>

namespace pelk {

namespace {

constexpr size_t run_name_max = 255;
constexpr size_t user_filename_max = 511;

// A whole decimal integer in int range, or nothing.
std::optional<int> whole_number(const char *text)
{
    if (!text || !*text)
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    return static_cast<int>(v);
}

std::optional<double> decimal_fraction(const char *text)
{
    if (!text || !*text)
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    // "nan" and "inf" read as numbers, but no threshold can be either.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Every message on standard error begins with "pelk:", whatever name the
// program was started by.
int refuse(char opt, const char *what, const char *arg)
{
    std::fprintf(stderr, "pelk: option -%c needs %s, not \"%s\"\n", opt, what, arg);
    return exit_usage;
}

// A run name becomes a field of every section header: a comma would add a
// field, a control character would break the line.
bool fit_for_a_field(const char *text)
{
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; c++)
        if (*c == ',' || *c < 0x20 || *c == 0x7f)
            return false;
    return true;
}

// path as it names a file from the current directory, fit to be used
// after a change of directory: a relative path gets the directory in front.
// Nothing is resolved, so a file still to be created keeps its name and a
// link stays a link. A directory that cannot be named leaves path as it is.
std::string from_here(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char *cwd = getcwd(nullptr, 0);
    if (!cwd)
        return path;
    std::string out = cwd;
    std::free(cwd);
    if (out.back() != '/')
        out += '/';
    return out + path;
}

// A snapshot command that names a path (it holds a "/") is made absolute; a
// bare name is looked up on the search path and stays as it is.
std::string command_from_here(const std::string &cmd)
{
    return cmd.find('/') == std::string::npos ? cmd : from_here(cmd);
}

// A capture mode: its count and interval, and whether it records the top
// processes.
struct capture_mode {
    char letter;
    int loops;
    int secs;
    bool top;
};

constexpr capture_mode capture_modes[] = {
    {'f', 288, 300, false},   // one day in five minutes
    {'x', 96, 900, true},     // one day in quarter hours, for capacity planning
    {'X', 120, 30, true},     // one busy hour
    {'z', 96, 900, false},    // as -x without top processes, into /var/perf/tmp
};

const capture_mode &mode_of(char letter)
{
    for (const capture_mode &m : capture_modes)
        if (m.letter == letter)
            return m;
    return capture_modes[0];
}

constexpr const char *option_letters = "?Rhs:bc:d:DfF:r:tTxXzeEl:qpC:Vg:Nm:I:Z";

// The parser's own complaint, in the program's words.
int parser_error(const settings &set, int opt)
{
    const char *at = opt > 0 && opt != ':' ? std::strchr(option_letters, opt) : nullptr;
    if (at && at[1] == ':')
        std::fprintf(stderr, "pelk: option -%c needs a value\n", opt);
    else if (opt == '-')
        std::fprintf(stderr, "pelk: unknown option; the long ones are --help and --version\n");
    else if (opt > 0x20 && opt < 0x7f)
        std::fprintf(stderr, "pelk: unknown option -%c\n", opt);
    else
        std::fprintf(stderr, "pelk: unknown option\n");
    hint(set, stdout);
    return exit_usage;
}

constexpr const char *hint_lines[] = {
    "\t-h            FULL help information",
    "\tInteractive-Mode:",
    "\tread startup banner and type: \"h\" once it is running",
    "\tFor Data-Collect-Mode (-f)",
    "\t-f            spreadsheet output format [note: default -s300 -c288]",
    "\t-F <filename> as -f, into a file of this name",
    "\toptional",
    "\t-s <seconds>  between refreshing the screen [default 2]",
    "\t-c <number>   of refreshes [default millions]",
    "\t-d <disks>    the most disks handled [default: every disk]",
    "\t-t            spreadsheet includes top processes",
    "\t-x            capacity planning (15 min for 1 day = -fdt -s 900 -c 96)",
    "",
};

// "--listen ADDRESS" or "--listen=ADDRESS" at words[i]: the address is
// kept and the words are taken out of those the option parser reads (i is
// left before the next word). Returns -1, or exit_usage without an address.
int take_listen(settings &set, std::vector<std::string> &words, size_t &i)
{
    const std::string &w = words[i];
    size_t take = 0;
    if (w == "--listen") {
        if (i + 1 >= words.size() || words[i + 1].empty()) {
            std::fprintf(stderr, "pelk: option --listen needs [ADDR:]PORT\n");
            return exit_usage;
        }
        set.listen = words[i + 1];
        take = 2;
    } else if (w.starts_with("--listen=")) {
        set.listen = w.substr(9);
        take = 1;
        if (set.listen.empty()) {
            std::fprintf(stderr, "pelk: option --listen needs [ADDR:]PORT\n");
            return exit_usage;
        }
    } else {
        return -1;
    }
    words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i + take));
    i--;
    return -1;
}

} // namespace

std::optional<std::string> check_call_string(const char *callback, const char *name)
{
    if (!callback)
        return std::nullopt;
    if (std::strlen(callback) > 256) {
        std::fprintf(stderr, "pelk: ignoring %s - too long\n", name);
        return std::nullopt;
    }
    std::string cmd(callback);
    cmd = cmd.substr(0, cmd.find_first_of(" &"));
    if (cmd.empty())
        return std::nullopt;
    return cmd;
}

void read_environment(settings &set, const host_facts &host)
{
    if (host.env("PELKDEBUG"))
        set.debug = 1;
    if (host.env("PELKERROR"))
        set.error_on = 1;
    if (host.env("PELKBUG1"))
        set.reread = 1;
    set.pelk_start = command_from_here(check_call_string(host.env("PELK_START"), "PELK_START").value_or(""));
    set.pelk_end = command_from_here(check_call_string(host.env("PELK_END"), "PELK_END").value_or(""));
    if (const char *one_in = host.env("PELK_ONE_IN")) {
        std::optional<int> n = whole_number(one_in);
        if (!n || *n == 0) {
            std::fprintf(stderr, "pelk: invalid PELK_ONE_IN shell variable\n");
            set.pelk_one_in = 1;
        } else {
            set.pelk_one_in = *n;
        }
    }
    set.pelk_snap = command_from_here(check_call_string(host.env("PELK_SNAP"), "PELK_SNAP").value_or(""));
    if (const char *stamp = host.env("PELK_TIMESTAMP")) {
        // A leading number other than 0 selects the time; text that does
        // not begin with one keeps the tag. (Any number, however long.)
        char *end = nullptr;
        long long n = std::strtoll(stamp, &end, 10);
        set.time_stamp_type = (end != stamp && n != 0) ? 1 : 0;
    }
    set.cmdfound = 0;
    for (int i = 0; i < 64; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "PELKCMD%d", i);
        const char *v = host.env(name);
        if (v) {
            set.cmdlist[i] = v;
            set.cmdfound = i + 1;
        } else {
            set.cmdlist[i].reset();
        }
    }
}

void go_background(settings &set, int def_loops, int def_secs)
{
    set.cursed = 0;
    if (set.maxloops == -1)
        set.maxloops = def_loops;
    if (set.seconds == -1)
        set.seconds = def_secs;
    set.show_smp = set.show_disk = set.show_jfs = set.show_memory = set.show_large = 1;
    set.show_kernel = set.show_net = set.show_vm = set.show_all = 1;
    set.show_top = 0;
    set.show_topmode = 3;
}

int parse_options(settings &set, int argc, char **argv)
{
    set.command_line.assign(argv, argv + argc);
    // The conventional long spellings of -h and -V, up to a "--".
    std::vector<std::string> words(argv, argv + argc);
    for (size_t i = 1; i < words.size() && words[i] != "--"; i++) {
        if (words[i] == "--help")
            words[i] = "-h";
        else if (words[i] == "--version")
            words[i] = "-V";
        else if (int status = take_listen(set, words, i); status >= 0)
            return status;
    }
    std::vector<char *> args;
    for (std::string &w : words)
        args.push_back(w.data());
    args.push_back(nullptr);
    argv = args.data();
    argc = static_cast<int>(words.size());

    // What the options ask for, applied together once all are read, so
    // that their order does not matter.
    const capture_mode *mode = nullptr;
    bool capture = false;   // -F or -R: capture, in -f's mode unless another is given
    bool rrd = false;
    bool top = false;
    bool top_args = false;
    const char *directory = nullptr;   // -m: entered once the paths are absolute

    optind = 0;   // a full re-initialisation, so the options can be read again
    opterr = 0;   // its complaints are ours, so they begin with "pelk:"
    for (;;) {
        optopt = 0;
        int c = getopt(argc, argv, option_letters);
        if (c == -1)
            break;
        switch (c) {
        case 'f':
        case 'x':
        case 'X':
        case 'z': {
            const capture_mode &m = mode_of(static_cast<char>(c));
            if (mode && mode != &m) {
                std::fprintf(stderr, "pelk: options -%c and -%c choose different capture modes; use one of them\n",
                             mode->letter, m.letter);
                return exit_usage;
            }
            mode = &m;
            if (c == 'z')
                set.varperftmp++;
            break;
        }
        case 'F':
            if (std::strlen(optarg) > user_filename_max) {
                std::fprintf(stderr, "pelk: the file name of -F is longer than %zu characters\n", user_filename_max);
                return exit_usage;
            }
            set.user_filename = optarg;
            set.user_filename_set++;
            capture = true;
            break;
        case 'R':
            rrd = true;
            capture = true;
            break;
        case 's': {
            std::optional<int> v = whole_number(optarg);
            if (!v || *v < 0)
                return refuse('s', "a number of seconds, 0 or more", optarg);
            set.seconds = *v;
            break;
        }
        case 'c': {
            // -1 stands for a count not given: keep what the capture mode
            // sets. A run takes at least one snapshot, so 0 and below are
            // mistakes rather than a count.
            std::optional<int> v = whole_number(optarg);
            if (!v || (*v < 1 && *v != -1))
                return refuse('c', "a number of snapshots, 1 or more", optarg);
            if (*v != -1)
                set.maxloops = *v;
            break;
        }
        case 'd': {
            std::optional<int> v = whole_number(optarg);
            if (!v || *v < 1)
                return refuse('d', "a number of disks, 1 or more", optarg);
            set.diskmax = *v;
            set.diskmax_set = 1;
            break;
        }
        case 'l': {
            std::optional<int> v = whole_number(optarg);
            if (!v || *v < 3 || *v > 250)
                return refuse('l', "a number of disks per line from 3 to 250", optarg);
            set.disks_per_line = *v;
            break;
        }
        case 'r':
            if (std::strlen(optarg) > run_name_max) {
                std::fprintf(stderr, "pelk: the run name of -r is longer than %zu characters\n", run_name_max);
                return exit_usage;
            }
            if (!fit_for_a_field(optarg)) {
                std::fprintf(stderr, "pelk: the run name of -r may not hold a comma or a control character\n");
                return exit_usage;
            }
            set.run_name = optarg;
            break;
        case 't':
            top = true;
            break;
        case 'T':
            top_args = true;
            top = true;
            break;
        case 'N':
            set.show_nfs = 1;
            break;
        case 'g':
            set.show_dgroup = 1;
            set.dgroup_loaded = 1;
            set.dgroup_filename = optarg;
            break;
        case 'C': {
            std::string list(optarg);
            int n = 0;
            size_t start = 0;
            while (n < 64 && !list.empty()) {
                size_t colon = list.find(':', start);
                set.cmdlist[n++] = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
                if (colon == std::string::npos)
                    break;
                start = colon + 1;
            }
            if (n > 0)
                set.cmdfound = n;
            break;
        }
        case 'I': {
            std::optional<double> v = decimal_fraction(optarg);
            if (!v || *v < 0)
                return refuse('I', "a percentage, 0 or more", optarg);
            set.ignore_procdisk_threshold = *v;
            break;
        }
        case 'b':
            set.colour = 0;
            break;
        case 'Z':
            set.show_raw = 1;
            break;
        case 'p':
            set.print_pid = 1;
            break;
        case 'm':
            directory = optarg;
            break;
        case 'D':
        case 'e':
        case 'E':
        case 'q':
            break;
        case 'V':
            std::printf("pelk version %s\n", version);
            return 0;
        case 'h':
            help(set, stdout);
            return 0;
        case '?':
            // getopt reports an unknown letter or a missing argument as '?';
            // only a real "-?" is a request.
            if (optopt != 0 && optopt != '?')
                return parser_error(set, optopt);
            hint(set, stdout);
            return 0;
        default:
            return parser_error(set, c);
        }
    }
    // Words that are not options would be ignored silently (a count
    // without its -c, a file name without its -F).
    if (optind < argc) {
        std::fprintf(stderr, "pelk: unexpected argument \"%s\"\n", argv[optind]);
        hint(set, stdout);
        return exit_usage;
    }
    // -z names the file itself (by the day, under /var/perf/tmp).
    if (set.varperftmp && set.user_filename_set) {
        std::fprintf(stderr, "pelk: options -z and -F both name the capture file; use one of them\n");
        return exit_usage;
    }

    // An endpoint alone records nothing: it is not the monitor either.
    if (!set.listen.empty() && !mode && !capture) {
        set.cursed = 0;
        set.listen_only = 1;
    }
    if (mode || capture) {
        const capture_mode &m = mode ? *mode : mode_of('f');
        go_background(set, m.loops, m.secs);
        if (m.top) {
            set.show_top = 1;
            set.show_topmode = 3;
        }
    }
    if (rrd) {
        set.show_rrd = 1;
        set.show_aaa = 0;
    }
    if (top) {
        set.show_top = 1;
        set.show_topmode = 3;
    }
    if (top_args)
        set.show_args = 1;

    // Every path given is taken from the directory pelk was started in,
    // also after -m.
    set.user_filename = from_here(set.user_filename);
    set.dgroup_filename = from_here(set.dgroup_filename);
    if (directory && chdir(directory) != 0) {
        std::perror("pelk: changing directory failed");
        std::printf("Directory attempted was:%s\n", directory);
        std::fflush(stdout);
        return exit_chdir;
    }
    return -1;
}

int check_monitor_output(const settings &set, bool output_is_terminal)
{
    if (!set.cursed || output_is_terminal)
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
    if (set.cursed && set.seconds < 1)
        set.seconds = 1;
    if (set.cursed)
        set.show_dgroup = 0;
}

void hint(const settings &set, FILE *out)
{
    std::fprintf(out, "\nHint: %s [-h] [-s <seconds>] [-c <count>] [-f | -F <file>] [-d <disks> -t -r <name>] [-x]\n\n",
                 set.progname.c_str());
    for (const char *line : hint_lines)
        std::fprintf(out, "%s\n", line);
}

void help(const settings &set, FILE *out)
{
    const char *prog = set.progname.c_str();
    hint(set, out);
    std::fprintf(out, "Version - %s\n\n", long_version);
    const char *part1[] = {
        "For Interactive-Mode",
        "\t-s <seconds>  between refreshing the screen [default 2]",
        "\t-c <number>   of refreshes [default millions]",
        "\t-g <filename> User Defined Disk Groups [hit g to show them]",
        "\t              - file = on each line: group_name <disks list> space separated",
        "\t              - like: database sdb sdc sdd sde",
        "\t              - any number of disk groups, disks can appear more than once",
        "\t-b            black and white [default is colour]",
    };
    for (const char *line : part1)
        std::fprintf(out, "%s\n", line);
    std::fprintf(out, "\texample: %s -s 1 -c 100\n", prog);
    const char *part2[] = {
        "",
        "For Data-Collect-Mode = spreadsheet format (comma separated values)",
        "\tNote: use only one of -f, -x, -X or -z; the options may come in any order",
        "\t      (-s and -c given win over the mode's own interval and count)",
        "\t-f            spreadsheet output format [note: default -s300 -c288]",
        "\t\t\t output file is <hostname>_YYMMDD_HHMM.pelk",
        "\t-F <filename> the capture file's name; captures as -f unless -x or -X is given",
        "\t-r <runname>  goes into spreadsheet file [default hostname]",
        "\t-t            include top processes in the output",
        "\t-T            as -t plus saves command line arguments in UARG section",
        "\t-s <seconds>  between snap shots",
        "\t-c <number>   of refreshes",
        "\t-d <disks>    the most disks handled [default: every disk]",
        "\t-l <dpl>      disks/line, 3 to 250, default 150 to avoid spreadsheet issues. EMC=64.",
        "\t-g <filename> User Defined Disk Groups (see above)",
        "\t-N            include NFS Network File System",
        "\t-I <percent>  Include processes and disks busy threshold, 0 or more (default 0.1)",
        "\t              don't save or show proc/disk using less than this percent",
        "\t-m <directory> pelk changes to this directory before saving to file",
        "\t              (the paths of -F, -g and the PELK_ commands are taken from where pelk started)",
        "\t-Z            raw CPU ticks (CPUTICKS sections) instead of CPU percentages",
        "\t-R            rrdtool update lines instead of spreadsheet lines [default -s300 -c288]",
        "\t              keep them with: grep '^rrdtool update';",
        "\t              pelk-export rrd-create FILE prints the rrdtool create commands for them",
        "\t-p            print the id of the process that goes into the background",
        "\t-C <cmd:cmd>  only the processes of these programs (see Others)",
        "\texample: collect for 1 hour at 30 second intervals with top procs",
    };
    for (const char *line : part2)
        std::fprintf(out, "%s\n", line);
    std::fprintf(out, "\t\t %s -f -t -r Test1 -s30 -c120\n", prog);
    const char *part3[] = {
        "",
        "\tTo load the file into a spreadsheet, first sort it so that each section's lines stand together:",
        "\tLC_ALL=C sort *pelk >stats.csv",
        "\ttransfer the stats.csv file to your PC",
        "\tStart your spreadsheet program and open stats.csv as a comma-separated ASCII file",
        "",
        "Capacity planning mode - use cron to run each day",
        "\t-x            sensible spreadsheet output for CP =  one day",
        "\t              every 15 mins for 1 day ( i.e. -ft -s 900 -c 96)",
        "\t-X            sensible spreadsheet output for CP = busy hour",
        "\t              every 30 secs for 1 hour ( i.e. -ft -s 30 -c 120)",
        "\t-z            as -x without top processes, into /var/perf/tmp/<hostname>_<day>.pelk",
        "",
        "Other options",
        "\t--listen [ADDR:]PORT  serve the counters over HTTP at /metrics (address 127.0.0.1",
        "\t              unless given: 0.0.0.0:PORT or [::]:PORT for every interface);",
        "\t              alone it runs in the background, with -f and the like it also captures",
        "\t-h, --help    this help; -? the short usage text",
        "\t-V, --version the version",
        "\t-D, -e, -E, -q accepted and ignored",
        "",
        "Set-up and installation",
    };
    for (const char *line : part3)
        std::fprintf(out, "%s\n", line);
    std::fprintf(out, "\t- this adds the disk %% busy numbers (otherwise they are zero)\n");
    std::fprintf(out, "\tIf you have hundreds of disk this can take 1%% to 2%% CPU\n");
    const char *part4[] = {
        "",
        "Interactive Mode Commands",
        "\tkey --- Toggles to control what is displayed ---",
        "\th   = Online help information",
        "\tr   = Machine type, machine name, cache details and OS version + LPAR",
        "\tc   = CPU by processor stats with bar graphs",
        "\tl   = long term CPU (over 72 snapshots) with bar graphs",
        "\tm   = Memory stats",
        "\tV   = Virtual Memory and Swap stats",
        "\tk   = Kernel Internal stats",
        "\tn   = Network stats and errors",
        "\tN   = NFS Network File System",
        "\td   = Disk I/O Graphs",
        "\tD   = Disk I/O Stats",
        "\to   = Disk I/O Map (one character per disk showing how busy it is)",
        "\tL   = Large (huge) page stats",
        "\tj   = Filesystem stats",
        "\tg   = User Defined Disk Groups (start pelk with -g <filename>)",
        "\tt   = Top processes (mode 3); T = Top processes on/off in the current mode",
        "\t1 3 4 5 = Top process mode: 1 basic, 3 CPU, 4 by size, 5 by CPU with I/O",
        "\tu   = Top processes with their command arguments",
        "\tv   = Verbose checks: OK, Warning or DANGER",
        "\tZ   = raw CPU ticks instead of percentages",
        "\tb   = black and white mode (or use -b option)",
        "\t.   = minimum mode i.e. only busy disks and processes",
        "",
        "\tkey --- Other Controls ---",
        "\t+   = double the screen refresh time",
        "\t-   = halves the screen refresh time",
        "\tq   = quit (also x or control-C)",
        "\t0   = reset peak counts to zero (peak = \">\")",
        "\t6-9 = a 60, 70, 80 or 90% level line in the long term CPU graph",
        "\tspace = refresh screen now",
        "",
        "Startup Control",
        "\tIf you find you always type the same toggles every time you start",
        "\tthen place them in the PELK shell variable. For example:",
        "\t export PELK=cmdrvtan",
        "",
        "Others:",
        "\ta) To stop pelk - kill -USR2 <pelk-pid>",
        "\tb) Use -p and pelk outputs the background process pid",
        "\tc) To limit the processes pelk lists (online and to a file)",
        "\t   Either set PELKCMD0 to PELKCMD63 to the program names",
        "\t   or use -C cmd:cmd:cmd etc. example: -C ksh:vi:syncd",
        "\td) If you want to pipe pelk output to other commands use a FIFO:",
        "\t   mkfifo /tmp/mypipe",
        "\t   pelk -F /tmp/mypipe -s 10 &",
        "\t   grep CPU_ALL /tmp/mypipe",
        "\te) If pelk fails please report it with:",
    };
    for (const char *line : part4)
        std::fprintf(out, "%s\n", line);
    std::fprintf(out, "\t   1) pelk version like: %s\n", version);
    const char *part5[] = {
        "\t   2) the output of cat /proc/cpuinfo",
        "\t   3) some clue of what you were doing",
        "\t   4) I may ask you to run the debug version",
        "",
        "\tFeedback welcome - on the current release only and state exactly the problem",
        "\tNo warranty given or implied.",
    };
    for (const char *line : part5)
        std::fprintf(out, "%s\n", line);
}

} // namespace pelk
