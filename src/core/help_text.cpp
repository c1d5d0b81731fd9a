/*
 * Prints the usage texts from two constant tables in which each entry is one line of output. An
 * entry holds a text, a fill and a rest; the fill is only a marker, turned into words at print
 * time, because the tables are fixed at compile time while the program's name comes from the run's
 * settings. hint prints the short table, and help prints that same table and then the long one, so
 * a change to the short table shows in both. Both go through print_lines, which writes to the
 * caller's stream and leaves it open.
 */
#include "core/help_text.h"

#include <span>

#include "core/settings.h"
#include "core/version.h"

namespace pelk {

namespace {

// What a line of help ends with after its text: nothing, the name the
// program was started by, or its version.
enum class fill { none, program, version, long_version };

// One line of output without its newline, which print_lines adds. The tables fill the members by
// position, so their order here must not change: the "Hint: " entry gives all three, the "Version
// - " entry the first two, and most lines the text alone, where the defaults then add nothing. The
// pointers own nothing; in the tables they point at string literals, which last as long as the
// program.
struct help_line {
    // Must not be null, since it goes straight to fputs; a blank line is written as the empty
    // text.
    const char *text;
    // One entry has room for one fill, placed between text and rest.
    fill then = fill::none;
    // Empty rather than null by default, because print_lines hands it to fputs for every line,
    // also for one that ends with its fill. A space wanted after the fill has to be part of this
    // text, as in " -s 1 -c 100".
    const char *rest = "";   // after the fill
};

// The short usage text.
constexpr help_line hint_lines[] = {
    {""},
    {"Hint: ", fill::program, " [-h] [-s <seconds>] [-c <count>] [-f | -F <file>] [-d <disks> -t -r <name>] [-x]"},
    {""},
    {"\t-h            FULL help information"},
    {"\tInteractive-Mode:"},
    {"\tread startup banner and type: \"h\" once it is running"},
    {"\tFor Data-Collect-Mode (-f)"},
    {"\t-f            spreadsheet output format [note: default -s300 -c288]"},
    {"\t-F <filename> as -f, into a file of this name"},
    {"\toptional"},
    {"\t-s <seconds>  between refreshing the screen [default 2]"},
    {"\t-c <number>   of refreshes [default millions]"},
    {"\t-d <disks>    the most disks handled [default: every disk]"},
    {"\t-t            spreadsheet includes top processes"},
    {"\t-x            capacity planning (15 min for 1 day = -fdt -s 900 -c 96)"},
    {""},
};

// The full help, after the short text.
constexpr help_line help_lines[] = {
    {"Version - ", fill::long_version},
    {""},
    {"For Interactive-Mode"},
    {"\t-s <seconds>  between refreshing the screen [default 2]"},
    {"\t-c <number>   of refreshes [default millions]"},
    {"\t-g <filename> User Defined Disk Groups [hit g to show them]"},
    {"\t              - file = on each line: group_name <disks list> space separated"},
    {"\t              - like: database sdb sdc sdd sde"},
    {"\t              - any number of disk groups, disks can appear more than once"},
    {"\t-b            black and white [default is colour]"},
    {"\texample: ", fill::program, " -s 1 -c 100"},
    {"\t--replay <file> the screen drawn from a capture file: arrows, PgUp/PgDn, Home/End move,"},
    {"\t              space plays (+ and - its speed), / and a time (14:05) jumps to it"},
    {""},
    {"For Data-Collect-Mode = spreadsheet format (comma separated values)"},
    {"\tNote: use only one of -f, -x, -X or -z; the options may come in any order"},
    {"\t      (-s and -c given win over the mode's own interval and count)"},
    {"\t-f            spreadsheet output format [note: default -s300 -c288]"},
    {"\t\t\t output file is <hostname>_YYMMDD_HHMM.pelk"},
    {"\t-F <filename> the capture file's name; captures as -f unless -x or -X is given"},
    {"\t-r <runname>  goes into spreadsheet file [default hostname]"},
    {"\t-t            include top processes in the output"},
    {"\t-T            as -t plus saves command line arguments in UARG section"},
    {"\t-s <seconds>  between snap shots"},
    {"\t-c <number>   of refreshes"},
    {"\t-d <disks>    the most disks handled [default: every disk]"},
    {"\t-l <dpl>      disks/line, 3 to 250, default 150 to avoid spreadsheet issues. EMC=64."},
    {"\t-g <filename> User Defined Disk Groups (see above)"},
    {"\t-N            include NFS Network File System"},
    {"\t-I <percent>  Include processes and disks busy threshold, 0 or more (default 0.1)"},
    {"\t              don't save or show proc/disk using less than this percent"},
    {"\t-m <directory> pelk changes to this directory before saving to file"},
    {"\t              (the paths of -F, -g and the PELK_ commands are taken from where pelk started)"},
    {"\t-Z            raw CPU ticks (CPUTICKS sections) instead of CPU percentages"},
    {"\t-R            rrdtool update lines instead of spreadsheet lines [default -s300 -c288]"},
    {"\t              keep them with: grep '^rrdtool update';"},
    {"\t              pelk-export rrd-create FILE prints the rrdtool create commands for them"},
    {"\t-p            print the id of the process that goes into the background"},
    {"\t-C <cmd:cmd>  only the processes of these programs (see Others)"},
    {"\texample: collect for 1 hour at 30 second intervals with top procs"},
    {"\t\t ", fill::program, " -f -t -r Test1 -s30 -c120"},
    {""},
    {"\tTo load the file into a spreadsheet, first sort it so that each section's lines stand together:"},
    {"\tLC_ALL=C sort *pelk >stats.csv"},
    {"\ttransfer the stats.csv file to your PC"},
    {"\tStart your spreadsheet program and open stats.csv as a comma-separated ASCII file"},
    {""},
    {"Capacity planning mode - use cron to run each day"},
    {"\t-x            sensible spreadsheet output for CP =  one day"},
    {"\t              every 15 mins for 1 day ( i.e. -ft -s 900 -c 96)"},
    {"\t-X            sensible spreadsheet output for CP = busy hour"},
    {"\t              every 30 secs for 1 hour ( i.e. -ft -s 30 -c 120)"},
    {"\t-z            as -x without top processes, into /var/perf/tmp/<hostname>_<day>.pelk"},
    {""},
    {"Other options"},
    {"\t--listen [ADDR:]PORT  serve the counters over HTTP at /metrics (address 127.0.0.1"},
    {"\t              unless given: 0.0.0.0:PORT or [::]:PORT for every interface);"},
    {"\t              alone it runs in the background, with -f and the like it also captures"},
    {"\t-h, --help    this help; -? the short usage text"},
    {"\t-V, --version the version"},
    {"\t-D, -e, -E, -q accepted and ignored"},
    {""},
    {"Set-up and installation"},
    {"\t- this adds the disk % busy numbers (otherwise they are zero)"},
    {"\tIf you have hundreds of disk this can take 1% to 2% CPU"},
    {""},
    {"Interactive Mode Commands"},
    {"\tkey --- Toggles to control what is displayed ---"},
    {"\th   = Online help information"},
    {"\tr   = Machine type, machine name, cache details and OS version + LPAR"},
    {"\tc   = CPU by processor stats with bar graphs"},
    {"\tl   = long term CPU (over 72 snapshots) with bar graphs"},
    {"\tm   = Memory stats"},
    {"\tV   = Virtual Memory and Swap stats"},
    {"\tk   = Kernel Internal stats"},
    {"\tn   = Network stats and errors"},
    {"\tN   = NFS Network File System"},
    {"\td   = Disk I/O Graphs"},
    {"\tD   = Disk I/O Stats"},
    {"\to   = Disk I/O Map (one character per disk showing how busy it is)"},
    {"\tL   = Large (huge) page stats"},
    {"\tj   = Filesystem stats"},
    {"\tg   = User Defined Disk Groups (start pelk with -g <filename>)"},
    {"\tt   = Top processes (mode 3); T = Top processes on/off in the current mode"},
    {"\t1 3 4 5 = Top process mode: 1 basic, 3 CPU, 4 by size, 5 by CPU with I/O"},
    {"\tu   = Top processes with their command arguments"},
    {"\tv   = Verbose checks: OK, Warning or DANGER"},
    {"\tZ   = raw CPU ticks instead of percentages"},
    {"\tb   = black and white mode (or use -b option)"},
    {"\t.   = minimum mode i.e. only busy disks and processes"},
    {""},
    {"\tkey --- Other Controls ---"},
    {"\t+   = double the screen refresh time"},
    {"\t-   = halves the screen refresh time"},
    {"\tq   = quit (also x or control-C)"},
    {"\t0   = reset peak counts to zero (peak = \">\")"},
    {"\t6-9 = a 60, 70, 80 or 90% level line in the long term CPU graph"},
    {"\tspace = refresh screen now"},
    {""},
    {"Startup Control"},
    {"\tIf you find you always type the same toggles every time you start"},
    {"\tthen place them in the PELK shell variable. For example:"},
    {"\t export PELK=cmdrvtan"},
    {""},
    {"Others:"},
    {"\ta) To stop pelk - kill -USR2 <pelk-pid>"},
    {"\tb) Use -p and pelk outputs the background process pid"},
    {"\tc) To limit the processes pelk lists (online and to a file)"},
    {"\t   Either set PELKCMD0 to PELKCMD63 to the program names"},
    {"\t   or use -C cmd:cmd:cmd etc. example: -C ksh:vi:syncd"},
    {"\td) If you want to pipe pelk output to other commands use a FIFO:"},
    {"\t   mkfifo /tmp/mypipe"},
    {"\t   pelk -F /tmp/mypipe -s 10 &"},
    {"\t   grep CPU_ALL /tmp/mypipe"},
    {"\te) If pelk fails please report it with:"},
    {"\t   1) pelk version like: ", fill::version},
    {"\t   2) the output of cat /proc/cpuinfo"},
    {"\t   3) some clue of what you were doing"},
    {"\t   4) I may ask you to run the debug version"},
    {""},
    {"\tFeedback welcome - on the current release only and state exactly the problem"},
    {"\tNo warranty given or implied."},
};

// Gives the words a fill stands for. The result is borrowed: for the program's name it points into
// set.progname and holds only while that string is alive and unchanged, which is enough for
// print_lines, as it writes the text out at once.
const char *fill_text(const settings &set, fill f)
{
    switch (f) {
    case fill::program:
        return set.progname.c_str();
    case fill::version:
        // The plain name means the version text declared outside this file; the enumerator of the
        // same name belongs to a scoped enum and is reached only as fill::version.
        return version;
    case fill::long_version:
        return long_version;
    // Listed although it does nothing, and without a default label, so that a compiler that checks
    // switches can point out an enumerator added later without a case.
    case fill::none:
        break;
    }
    // The empty text lets print_lines treat a line without a fill like the others, with no test
    // for null.
    return "";
}

// The span carries the table's length, so a line added to a table is printed with no count to keep
// in step. With the program's name "pelk", the entry "\texample: ", fill::program, " -s 1 -c 100"
// comes out as a tab, "example: pelk -s 1 -c 100" and a newline.
void print_lines(const settings &set, FILE *out, std::span<const help_line> lines)
{
    for (const help_line &line : lines) {
        // The parts go out through fputs and not as a printf format, so a percent sign in the help
        // or in the program's name stays plain text: "80 or 90% level line" prints as it stands.
        std::fputs(line.text, out);
        std::fputs(fill_text(set, line.then), out);
        std::fputs(line.rest, out);
        // fputs adds no newline of its own, so the line is ended here, once, after all three
        // parts.
        std::fputc('\n', out);
    }
}

} // namespace

void hint(const settings &set, FILE *out)
{
    print_lines(set, out, hint_lines);
}

void help(const settings &set, FILE *out)
{
    // The short table has to come first: the usage line stands only there, and its last entry is
    // the blank line that sets it apart from the version line opening the long table.
    print_lines(set, out, hint_lines);
    print_lines(set, out, help_lines);
}

} // namespace pelk
