// Reading a capture file back: the run's facts (AAA), the configuration
// copy (BBBP), the disk-group listing (BBBG), the snapshot times (ZZZZ),
// every section with its column names and one row of values per snapshot,
// the top-process rows (TOP), the command lines (UARG), the notes a run
// leaves in its file (ERROR lines, interrupted sleeps) and the rrd form's
// "rrdtool update" lines.
//
// The file may be sorted or not: every line is placed by its tags, never by
// its position. Disk sections split into blocks of disks (DISKBUSY,
// DISKBUSY1, DISKBUSY2, ...; earlier recorders named every block past the
// fifteenth DISKBUSYToo-Many-Disks) come back as one section whose
// columns are the blocks' columns in block order. A line that cannot be
// read is reported with its line number and left out; everything else is
// kept. The last snapshot of a run cut short (a signal, a full disk) is
// left out when it is incomplete. Messages quote the file's text through
// shown_text, so a damaged line cannot act on a terminal.
//
// Snapshot tags are numbers: T0001 and T00001 (a run numbered five digits
// wide) are one snapshot, and snapshots are in the order of the numbers,
// whatever the width or the order of the lines.
//
// A data line holds one value per column of its header (of its block, for
// the disk sections; empty fields past the last are separators): a line
// with more or fewer is damaged, named and left out. An rrd update line
// holds its database's values: as many as the first update of the same
// database, and no more than the header has columns. A section without a
// header line gets numbered columns for its values, growing for longer
// lines of its last block up to max_added_columns in all.
// Memory stays in proportion to the file: the rows of all sections together
// hold at most one value per byte of the file plus capture_value_floor;
// past that the sections least backed by their own lines (a header of a
// million columns over a few short lines) are named and left out.
//
// Usage:
//   capture_data d = read_capture(text);
//   const capture_section *cpu = find_section(d, "CPU_ALL");
//   int user = column_index(*cpu, "User%");
//   for (size_t i = 0; i < d.snapshots.size(); ++i)
//       if (!cpu->rows[i].empty()) use(d.snapshots[i].seconds, cpu->rows[i][user]);
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace pelk {

inline constexpr size_t max_added_columns = 256;
inline constexpr size_t capture_value_floor = size_t(1) << 22;
// Per-CPU sections are CPU01, CPU02, ..., CPU100, ... up to this number.
inline constexpr int max_cpu_section = 99999;

// A value that is absent: an empty field (CPU_ALL's Busy column), an rrd
// "U", a column the line did not reach, or a field that is not a number.
inline constexpr double capture_missing = std::numeric_limits<double>::quiet_NaN();

enum class capture_form {
    spreadsheet,   // tagged lines, T0001, T0002, ... with ZZZZ time lines
    rrd,           // "rrdtool update FILE SECONDS:v:v..." lines, times in seconds
};

// One AAA line: "AAA,name,value[,more]".
struct capture_fact {
    std::string name;
    std::vector<std::string> values;   // the fields after the name
    int line = 0;
};

// The facts a report shows, taken from the AAA lines; empty or 0 when the
// file has no such line (rrd files have none).
struct capture_run {
    std::string progname;
    std::string command;
    std::string version;
    std::string host;          // AAA host; for a file without one (rrd form), the name its section titles end in
    bool host_from_titles = false;
    std::string user;
    std::string os;            // "Linux,release,version,machine" as written
    std::string os_release;    // the kernel release alone
    std::string runname;
    std::string time;          // "10:15.07" as written
    std::string date;          // "05-MAR-2024" as written
    // The start (time and date) as a time line's seconds are counted: the
    // local clock as if UTC; -1 when the file does not give it.
    int64_t start_seconds = -1;
    int interval = 0;          // seconds
    int snapshots = 0;         // the count the run was asked for
    int cpus = 0;
    int disks = 0;
    int disks_per_line = 0;
};

// One snapshot: its tag and when it was taken.
struct capture_snapshot {
    int64_t tag = 0;           // 1 for T0001; the seconds themselves in rrd form
    std::string tag_text;      // "T0001" or the seconds as written
    std::string clock;         // "10:15:08" (spreadsheet form; local time, no zone)
    std::string date;          // "05-MAR-2024"
    // Seconds for the x axis: in spreadsheet form the local clock and date
    // counted as if they were UTC (the file names no zone), in rrd form the
    // seconds since the epoch. -1 when the snapshot has no time line.
    int64_t seconds = -1;
    int line = 0;              // line of its time line, 0 when it has none
};

// One block of a section as written ("DISKBUSY1"): where its columns sit
// among the joined section's columns.
struct capture_column_block {
    std::string name;
    size_t offset = 0;
    size_t width = 0;
};

// One section: a header line's columns and a row of values per snapshot.
struct capture_section {
    std::string name;          // "CPU_ALL", "DISKBUSY" (blocks joined), "TOP" is not a section
    std::string title;         // the header's second field, "CPU Total myhost"
    std::vector<std::string> columns;
    // rows[i] belongs to snapshots[i]; empty when the section has no line
    // in that snapshot; otherwise one value per column (capture_missing
    // where the line gave none).
    std::vector<std::vector<double>> rows;
    int header_line = 0;       // 0 when no header line was found
    int blocks = 1;            // disk sections: how many blocks were joined
    std::vector<capture_column_block> column_blocks;   // in block order
};

// One TOP data line: "TOP,PID,tag,%CPU,%Usr,%Sys,Size,ResSet,ResText,
// ResData,ShdLib,MajorFault,MinorFault,Command".
struct capture_top {
    int64_t pid = 0;
    size_t snapshot = 0;       // index into snapshots
    double cpu = 0, usr = 0, sys = 0;
    double size = 0, res_set = 0, res_text = 0, res_data = 0, shd_lib = 0;
    double major_fault = 0, minor_fault = 0;
    std::string command;       // the short name; may contain commas
    int line = 0;
};

// One UARG data line: "UARG,tag,PID,ProgName,FullCommand".
struct capture_uarg {
    int64_t pid = 0;
    std::string tag_text;
    std::string progname;
    std::string args;          // the full command line; may contain commas
    int line = 0;
};

// One BBBP line: a title line ("BBBP,000,/proc/cpuinfo") or a content line
// ("BBBP,001,/proc/cpuinfo,\"processor : 0\"").
struct capture_config {
    int number = 0;
    std::string item;
    std::string text;          // without the surrounding double quotes
    bool title = false;
    int line = 0;
};

// One disk group of the BBBG listing.
struct capture_group {
    std::string name;
    std::vector<std::string> disks;
};

// A line the run wrote about itself: an overrunning snapshot command's
// ERROR line, or the three lines of an interrupted sleep.
struct capture_event {
    std::string tag_text;      // the ERROR line's tag; empty for sleep lines
    std::string text;
    int line = 0;
};

// One "rrdtool update FILE SECONDS:v:v..." line, kept as written.
struct capture_rrd {
    std::string file;          // "cpu00.rrd", "dgbusy.rdd"
    int64_t seconds = 0;
    std::vector<double> values;
    int line = 0;
};

// A line that could not be read, or a fact about the file that makes the
// picture incomplete.
struct capture_problem {
    int line = 0;              // 0 when the problem is not one line's
    std::string text;
};

struct capture_data {
    capture_form form = capture_form::spreadsheet;
    capture_run run;
    std::vector<capture_fact> facts;
    std::vector<capture_config> config;     // in line-number order
    std::vector<capture_group> groups;
    std::vector<capture_snapshot> snapshots;   // in tag order
    std::vector<capture_section> sections;     // in the order the run writes them
    std::vector<capture_top> top;              // in snapshot order, then file order
    std::vector<capture_uarg> uargs;
    std::vector<capture_event> events;
    std::vector<capture_rrd> rrd;              // rrd form only, in file order
    // Lines that begin "rrdtool update" but are not update lines as the
    // recorder writes them (another file name, a value that is not a
    // number, other text), in line order. A shell must not run them.
    std::vector<int> rrd_damaged;
    std::vector<capture_problem> problems;     // in line order
    int lines = 0;                             // lines read
    // The snapshot left out because the run was cut short ("T0007"), or empty.
    std::string dropped_snapshot;
    // False when nothing in the text looked like a capture file.
    bool recognised = false;
};

// Reads a whole capture file held in text.
capture_data read_capture(std::string_view text);

// Reads the file at path. On a failure to read it, returns false and sets
// error to the system's reason.
bool read_capture_file(const std::string &path, capture_data &out, std::string &error);

// The section named name ("DISKBUSY", "CPU07"), or nullptr.
const capture_section *find_section(const capture_data &d, std::string_view name);
// The position of column name in s, or -1.
int column_index(const capture_section &s, std::string_view name);
// The first AAA fact named name, or nullptr.
const capture_fact *find_fact(const capture_data &d, std::string_view name);

// A value the recorder writes where it has no figure: any negative value
// (-1 for a figure it could not read or this system does not collect, -0.0
// for memory it cannot see) and, in the busy shares of disks and disk
// groups (DISKBUSY, DGBUSY), one past 100 (the out-of-range 101.00). Such
// values are gaps, never figures.
bool capture_marker(std::string_view section, double v);

// Section names, read with the table of capture sections
// (capture/sections.h), in the shapes the report and the export use.

// The section an rrd file feeds: "cpu.rrd" -> "CPU_ALL", "cpu00.rrd" ->
// "CPU01", "diskbusy1.rrd" -> "DISKBUSY1", "nfsvriv3.rrd" -> "NFSSVRV3",
// "dgbsize.rdd" -> "DGSIZE"; empty for a file the recorder does not write
// and for a CPU past max_cpu_section.
std::string rrd_section(std::string_view file);

// The CPU a per-CPU section stands for, counted from 1 as the sections
// are: "CPU01" -> 1, "CPU100" -> 100, "CPUTICKS07" -> 7. 0 for any other
// name ("CPU_ALL", "CPUTICKS_ALL", "MEM"). -1 for a number written other
// than as the recorder writes it ("CPU00", "CPU1", "CPU007") or past
// max_cpu_section ("CPU2147483648"): the reader takes such a line as damaged.
int cpu_section_number(std::string_view name);

// A file name the recorder's "rrdtool update" lines use: letters, digits,
// '_', '-' and '.', beginning with a letter or a digit, ending in ".rrd"
// (or ".rdd", as the disk-group lines have it). No '/', no option.
bool rrd_file_name(std::string_view name);

// Disk sections are split into blocks: "DISKBUSY12" -> {"DISKBUSY", 12},
// "DISKXFER" -> {"DISKXFER", 0}; "DISKREADToo-Many-Disks", the name earlier
// recorders gave every block past the fifteenth, sorts after every number.
// Any other name comes back whole with block 0.
struct capture_block {
    std::string base;
    int block = 0;
};
capture_block disk_block(std::string_view name);

// The interface a NET or NETPACKET column names, given the column's end:
// "eth0-read-KB/s" with "-read-KB/s" is "eth0" (the recorder pads a short
// name to two characters before the dash); "" for a column of another end.
std::string interface_of(const std::string &column, std::string_view suffix);

} // namespace pelk
