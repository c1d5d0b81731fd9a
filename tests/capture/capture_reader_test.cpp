// The capture reader: real files the program writes, sorted and unsorted,
// every section shape, split disk blocks, cut-short runs, damaged lines and
// the rrd form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "capture/capture_reader.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// Orders the lines by byte value, the way a capture put through a plain sort would be. Commas sort
// before digits, digits before capitals and capitals before small letters, so "CPU01,CPU 1" (the
// header) still precedes "CPU01,T0001", but the ZZZZ time lines land after the data they date, and
// TOP lines group by process instead of by snapshot. Every line gets its newline back, the last
// one included.
std::string sorted_text(const std::string &text)
{
    std::vector<std::string> lines = split_lines(text);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto &l : lines)
        out += l + "\n";
    return out;
}

// Looks a section up for the checks below. A missing one is recorded as a failure, yet the call
// still has to return a reference, so it hands out an empty section and the test runs on. The
// reference normally points into d and lasts only as long as d keeps its contents.
const capture_section &section(const capture_data &d, const char *name)
{
    const capture_section *s = find_section(d, name);
    EXPECT_NE(s, nullptr) << name;
    // Static, because the returned reference must outlive the call.
    static capture_section none;
    return s ? *s : none;
}

// Reads one cell by section, snapshot index (from 0, not the tag number) and column name. It
// relies on a non-empty row being as wide as the section's columns, since the column index is not
// compared with the row's size.
double at(const capture_data &d, const char *name, size_t snap, const char *column)
{
    const capture_section &s = section(d, name);
    int c = column_index(s, column);
    EXPECT_GE(c, 0) << name << " " << column;
    // The bound on snap is tested before the row is touched. The fallback is an ordinary number
    // that no test expects, and not NaN, because several tests check for NaN and a missing cell
    // would then pass as an empty one.
    if (c < 0 || snap >= s.rows.size() || s.rows[snap].empty())
        return -12345;
    return s.rows[snap][size_t(c)];
}

// A file with every section the program can write, two snapshots, disks
// split into blocks of two, names and commands with commas in them.
const char *every_section = R"(AAA,progname,pelk
AAA,command,pelk -f -t -N -g groups -l 2 
AAA,version,12a
AAA,disks_per_line,2
AAA,disks,3,
AAA,host,box
AAA,OS,Linux,6.1.0-9-amd64,#1 SMP,x86_64
AAA,runname,nightly
AAA,time,23:59.30
AAA,date,31-DEC-2024
AAA,interval,30
AAA,snapshots,2
AAA,cpus,2,2
CPU01,CPU 1 nightly,User%,Sys%,Wait%,Idle%
CPU02,CPU 2 nightly,User%,Sys%,Wait%,Idle%
CPU_ALL,CPU Total nightly,User%,Sys%,Wait%,Idle%,Busy,CPUs
MEM,Memory MB nightly,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,swapfree,memshared,cached,active,bigfree,buffers,swapcached,inactive
PROC,Processes nightly,Runnable,Swap-in,pswitch,syscall,read,write,fork,exec,sem,msg
NET,Network I/O nightly,lo-read-KB/s,eth0-read-KB/s,lo-write-KB/s,eth0-write-KB/s,
NETPACKET,Network Packets nightly,lo-read/s,eth0-read/s,lo-write/s,eth0-write/s,
DISKBUSY,Disk %Busy nightly,sda,sdb
DISKBUSY1,Disk %Busy nightly,sdc
DISKREAD,Disk Read KB/s nightly,sda,sdb
DISKREAD1,Disk Read KB/s nightly,sdc
DISKWRITE,Disk Write KB/s nightly,sda,sdb
DISKWRITE1,Disk Write KB/s nightly,sdc
DISKXFER,Disk transfers per second nightly,sda,sdb
DISKXFER1,Disk transfers per second nightly,sdc
DISKBSIZE,Disk Block Size nightly,sda,sdb
DISKBSIZE1,Disk Block Size nightly,sdc
JFSFILE,JFS Filespace %Used box,/,/home
TOP,%CPU Utilisation
TOP,+PID,Time,%CPU,%Usr,%Sys,Size,ResSet,ResText,ResData,ShdLib,MajorFault,MinorFault,Command
BBBG,000,User Defined Disk Groups Name,Disks
BBBG,001,data,sda,sdb
BBBG,002,logs,sdc
DGBUSY,Disk Group Busy box,data,logs
DGREAD,Disk Group Read KB/s box,data,logs
DGWRITE,Disk Group Write KB/s box,data,logs
DGSIZE,Disk Group Block Size KB box,data,logs
DGXFER,Disk Group Transfers/s box,data,logs
BBBP,000,/proc/version
BBBP,001,/proc/version,"Linux version 6.1, "quoted", x"
BBBP,002,ifconfig
ZZZZ,T0001,23:59:31,31-DEC-2024
CPU01,T0001,10.0,5.0,1.0,84.0
CPU02,T0001,20.0,5.0,0.0,75.0
CPU_ALL,T0001,15.0,5.0,0.5,79.5,,2
CPUTICKS_ALL,AAA,user,sys,wait,idle,nice,irq,softirq,steal
CPUTICKS_ALL,T0001,100,20,3,900,0,1,2,0
MEM,T0001,7954.1,-0.0,-0.0,0.0,1404.0,-0.0,-0.0,0.0,-0.0,2755.5,3947.6,-1.0,254.1,0.0,1730.9
HUGEPAGES,Huge Page Use nightly,HugeTotal,HugeFree,HugeSizeMB
HUGEPAGES,T0001,100,30,2.0
VM,Paging and Virtual Memory,nr_dirty,pgpgin
VM,T0001,110,2685938
PROC,T0001,2.0,-1.0,1500.5,-1.0,-1.0,-1.0,3.5,-1.0,-1.0,-1.0
NFSCLIV3,NFS Client v3,null,getattr
NFSCLIV3,T0001,0,0
NET,T0001,1.5,200.0,1.5,20.0,
NETPACKET,T0001,3.0,150.0,3.0,40.0,
JFSFILE,T0001,50.0,12.5
DISKBUSY,T0001,10.0,101.00
DISKBUSY1,T0001,30.0
DISKREAD,T0001,100.0,0.0
DISKREAD1,T0001,300.0
DISKWRITE,T0001,1.0,2.0
DISKWRITE1,T0001,3.0
DISKXFER,T0001,5.0,6.0
DISKXFER1,T0001,7.0
DISKBSIZE,T0001,4.0,4.0
DISKBSIZE1,T0001,8.0
DGBUSY,T0001,12.5,3.0
DGREAD,T0001,100.0,300.0
DGWRITE,T0001,3.0,3.0
DGSIZE,T0001,4.0,8.0
DGXFER,T0001,11.0,7.0
TOP,0001234,T0001,95.5,90.0,5.5,1000,800,10,700,20,0,12,worker,a
UARG,+Time,PID,ProgName,FullCommand
UARG,T0001,0001234,worker,a,/usr/bin/worker --opt=a,b --flag
sleep got interrupted
ret was 12
errno was 4
ZZZZ,T0002,00:00:01,01-JAN-2025
ERROR,T0002, Starting snap command "snap" failed as previous child still running - killing it now
CPU01,T0002,11.0,5.0,1.0,83.0
CPU02,T0002,21.0,5.0,0.0,74.0
CPU_ALL,T0002,16.0,5.0,0.5,78.5,,2
CPUTICKS_ALL,T0002,110,20,3,900,0,1,2,0
MEM,T0002,7954.1,-0.0,-0.0,0.0,1400.0,-0.0,-0.0,0.0,-0.0,2755.5,3947.6,-1.0,254.1,0.0,1730.9
HUGEPAGES,T0002,100,20,2.0
VM,T0002,111,5
PROC,T0002,3.0,-1.0,1600.5,-1.0,-1.0,-1.0,4.5,-1.0,-1.0,-1.0
NFSCLIV3,T0002,7,9
NET,T0002,1.0,210.0,1.0,21.0,
NETPACKET,T0002,2.0,160.0,2.0,41.0,
JFSFILE,T0002,50.1,12.5
DISKBUSY,T0002,11.0,20.0
DISKBUSY1,T0002,31.0
DISKREAD,T0002,110.0,0.0
DISKREAD1,T0002,310.0
DISKWRITE,T0002,1.0,2.0
DISKWRITE1,T0002,3.0
DISKXFER,T0002,5.0,6.0
DISKXFER1,T0002,7.0
DISKBSIZE,T0002,4.0,4.0
DISKBSIZE1,T0002,8.0
DGBUSY,T0002,15.5,31.0
DGREAD,T0002,110.0,310.0
DGWRITE,T0002,3.0,3.0
DGSIZE,T0002,4.0,8.0
DGXFER,T0002,11.0,7.0
TOP,0001234,T0002,80.0,70.0,10.0,1000,800,10,700,20,1,2,worker,a
TOP,0000042,T0002,5.0,4.0,1.0,100,80,1,70,2,0,0,sshd
)";

// Holds the expectations that must be true for the file as written and for its sorted copy alike,
// so nothing here may depend on line order. It returns void because the ASSERT macros return from
// the function they stand in; a failed one ends this helper only, and the calling test goes on.
void check_every_section(const capture_data &d)
{
    EXPECT_TRUE(d.recognised);
    EXPECT_EQ(d.form, capture_form::spreadsheet);
    EXPECT_EQ(d.run.host, "box");
    EXPECT_EQ(d.run.runname, "nightly");
    // The release is the second value of the AAA,OS line; the system name before it and the build
    // text after it are not part of it.
    EXPECT_EQ(d.run.os_release, "6.1.0-9-amd64");
    // The line in the file ends in a blank after "-l 2"; the expected text has none, so the reader
    // has to trim it.
    EXPECT_EQ(d.run.command, "pelk -f -t -N -g groups -l 2");
    EXPECT_EQ(d.run.interval, 30);
    EXPECT_EQ(d.run.cpus, 2);
    // Written as "AAA,disks,3," and the trailing comma must not spoil the number.
    EXPECT_EQ(d.run.disks, 3);

    ASSERT_EQ(d.snapshots.size(), 2u);
    EXPECT_EQ(d.snapshots[0].tag_text, "T0001");
    EXPECT_EQ(d.snapshots[0].clock, "23:59:31");
    // Across midnight and the year's end, 30 seconds apart.
    EXPECT_EQ(d.snapshots[1].seconds - d.snapshots[0].seconds, 30);
    // 31 December 2024, 23:59:31 taken as UTC: midnight of the new year is 1735689600, less 29
    // seconds. The machine's own time zone must not enter into it, or this fixed number would
    // differ from one machine to the next.
    EXPECT_EQ(d.snapshots[0].seconds, 1735689571);

    EXPECT_EQ(at(d, "CPU_ALL", 1, "User%"), 16.0);
    // CPU_ALL lines write "79.5,,2": the field between the two commas is empty. It has to become
    // NaN and still take up its place, or the 2 would slide from CPUs into Busy.
    EXPECT_TRUE(std::isnan(at(d, "CPU_ALL", 0, "Busy")));
    EXPECT_EQ(at(d, "CPU_ALL", 0, "CPUs"), 2);
    EXPECT_EQ(at(d, "CPU02", 0, "Idle%"), 75.0);
    // The CPUTICKS_ALL header stands after the first time line and carries AAA where data lines
    // carry a tag. It must be taken as a header, with "user" as its first column.
    EXPECT_EQ(at(d, "CPUTICKS_ALL", 1, "user"), 110);
    EXPECT_EQ(at(d, "MEM", 1, "memfree"), 1400.0);
    EXPECT_EQ(at(d, "HUGEPAGES", 1, "HugeFree"), 20);
    EXPECT_EQ(at(d, "VM", 0, "pgpgin"), 2685938);
    EXPECT_EQ(at(d, "PROC", 0, "pswitch"), 1500.5);
    // Another header that is first written inside the first snapshot, right before its own data.
    EXPECT_EQ(at(d, "NFSCLIV3", 1, "getattr"), 9);
    EXPECT_EQ(at(d, "JFSFILE", 1, "/"), 50.1);
    EXPECT_EQ(at(d, "DGBUSY", 1, "logs"), 31.0);

    // The trailing separator of NET lines is no column.
    const capture_section &net = section(d, "NET");
    // Four names and then a comma: splitting alone would give a fifth, empty column.
    EXPECT_EQ(net.columns.size(), 4u);
    EXPECT_EQ(at(d, "NET", 1, "eth0-read-KB/s"), 210.0);
    EXPECT_EQ(at(d, "NETPACKET", 0, "eth0-write/s"), 40.0);

    // Disk blocks joined in block order; the out-of-range marker read as written.
    const capture_section &busy = section(d, "DISKBUSY");
    EXPECT_EQ(busy.columns, (std::vector<std::string>{"sda", "sdb", "sdc"}));
    EXPECT_EQ(busy.blocks, 2);
    // Put together from two lines of T0001: "DISKBUSY,10.0,101.00" gives the first two values and
    // "DISKBUSY1,30.0" the third.
    EXPECT_EQ(busy.rows[0], (std::vector<double>{10.0, 101.0, 30.0}));
    EXPECT_EQ(at(d, "DISKREAD", 1, "sdc"), 310.0);
    // Once joined, a numbered block is no longer a section under its own name.
    EXPECT_EQ(find_section(d, "DISKBUSY1"), nullptr);

    // Of the three BBBG lines the one numbered 000 names the columns, so two groups remain.
    ASSERT_EQ(d.groups.size(), 2u);
    EXPECT_EQ(d.groups[0].name, "data");
    EXPECT_EQ(d.groups[0].disks, (std::vector<std::string>{"sda", "sdb"}));

    // Here the line numbered 000 does count, unlike in BBBG: it is kept as an entry with its title
    // flag set, because it names an item and has no text.
    ASSERT_EQ(d.config.size(), 3u);
    EXPECT_TRUE(d.config[0].title);
    // Only the outer pair of quotes is taken off. The quotes and commas inside belong to the text,
    // so the line cannot be split at every comma.
    EXPECT_EQ(d.config[1].text, "Linux version 6.1, \"quoted\", x");
    EXPECT_EQ(d.config[2].item, "ifconfig");

    // The two TOP heading lines, which start with "%CPU" and "+PID" in the second field, are not
    // processes.
    ASSERT_EQ(d.top.size(), 3u);
    // The leading zeros of 0001234 are padding; read as octal the number would come out as 668.
    EXPECT_EQ(d.top[0].pid, 1234);
    // This line has 15 fields where 14 are usual. The extra comma can only be in the command, the
    // last field, so everything from the 14th field on is joined again.
    EXPECT_EQ(d.top[0].command, "worker,a");
    EXPECT_EQ(d.top[0].cpu, 95.5);
    EXPECT_EQ(d.top[0].major_fault, 0);
    EXPECT_EQ(d.top[0].minor_fault, 12);
    // Searched for by pid because its place differs: it is the last TOP line as written, but in
    // the sorted copy 0000042 comes before 0001234. The entry at index 0 can be named directly,
    // since the reader must give the processes of the first snapshot first, even where a T0002
    // line leads the text.
    auto sshd = std::find_if(d.top.begin(), d.top.end(), [](const capture_top &t) { return t.pid == 42; });
    ASSERT_NE(sshd, d.top.end());
    EXPECT_EQ(sshd->snapshot, 1u);
    EXPECT_EQ(sshd->command, "sshd");
    EXPECT_EQ(d.top[0].snapshot, 0u);
    ASSERT_EQ(d.uargs.size(), 1u);
    // The UARG line itself cannot settle where the name ends: "worker,a,/usr/bin/worker" has one
    // comma more than the format needs.
    EXPECT_EQ(d.uargs[0].pid, 1234);
    // The comma of the program name is told from the TOP lines of the process.
    EXPECT_EQ(d.uargs[0].progname, "worker,a");
    EXPECT_EQ(d.uargs[0].args, "/usr/bin/worker --opt=a,b --flag");

    // The ERROR line and the three bare messages (sleep, ret, errno) that sit among the data. They
    // are collected as events and are not reported as problems.
    ASSERT_EQ(d.events.size(), 4u);
    EXPECT_TRUE(d.dropped_snapshot.empty());
}

} // namespace

// Reads the same content in two orders and holds both results to one set of expectations, so a
// reader that leaned on the order of lines would fail on the second.
TEST(capture_reader, every_section_unsorted_and_sorted)
{
    capture_data d = read_capture(every_section);
    check_every_section(d);
    // Comma inside a program name of TOP and UARG is read from the known field
    // count, so nothing is a problem.
    EXPECT_TRUE(d.problems.empty()) << d.problems[0].line << ": " << d.problems[0].text;
    // Checked for the written order only. Sorting moves the ERROR line ahead of the three messages
    // in small letters, so the fourth event need not be the same one there.
    EXPECT_EQ(d.events[3].tag_text, "T0002");

    // The sorted file reads the same.
    capture_data s = read_capture(sorted_text(every_section));
    check_every_section(s);
    EXPECT_TRUE(s.problems.empty());
}

// Runs the reader on recorded output kept as a golden file instead of on text made up here. If
// that golden file is regenerated with other content, the numbers below have to follow.
TEST(capture_reader, replay_of_a_fixture_root)
{
    std::string text = read_file(fixture_path("golden/sysstat-replay.golden"));
    for (const std::string &t : {text, sorted_text(text)}) {
        capture_data d = read_capture(t);
        EXPECT_TRUE(d.problems.empty());
        EXPECT_EQ(d.run.version, "12a");
        EXPECT_EQ(d.run.cpus, 9);
        ASSERT_EQ(d.snapshots.size(), 3u);
        // Three snapshots span two intervals, so the distance from first to last is 120 seconds.
        EXPECT_EQ(d.snapshots[2].seconds - d.snapshots[0].seconds, 120);
        EXPECT_EQ(at(d, "CPU04", 0, "User%"), 99.9);
        EXPECT_EQ(at(d, "PROC", 1, "pswitch"), 24100.5);
        // VM's header comes after the first time line in the unsorted file.
        EXPECT_EQ(section(d, "VM").columns.size(), 37u);
        EXPECT_EQ(section(d, "CPU_ALL").rows.size(), 3u);
    }
}

// Cuts the text at different places inside T0002. Whatever had arrived of that snapshot must go as
// a whole, its tag must be reported, and T0001 must stay untouched. A cut is not damage, so no
// problem may be listed for it.
TEST(capture_reader, run_cut_short_leaves_out_the_last_snapshot)
{
    std::string text = every_section;
    struct cut_case {
        const char *what;
        std::string text;
    };
    // Where the last snapshot begins.
    size_t second = text.find("ZZZZ,T0002");
    // The search text includes the tag, so it finds the data line of the second snapshot and not
    // the header or the line of T0001. The first case adds 9, the length of "DISKREAD1", and so
    // ends in the middle of a line with neither comma nor newline.
    size_t mid = text.find("DISKREAD1,T0002");
    // The third case keeps the newline of the time line, so T0002 exists but has no data. The last
    // one ends after "DISKBUSY,T0002,11.0,20.0": sda and sdb have values and sdc has none, which
    // must not pass for a complete row.
    std::vector<cut_case> cases = {
        {"cut inside a line", text.substr(0, mid + 9)},
        {"cut between lines", text.substr(0, mid)},
        {"cut after the time line", text.substr(0, text.find('\n', second) + 1)},
        // Only the first disk block of a section arrived.
        {"cut between two blocks", text.substr(0, text.find("DISKBUSY1,T0002"))},
    };
    for (const cut_case &c : cases) {
        capture_data d = read_capture(c.text);
        EXPECT_EQ(d.dropped_snapshot, "T0002") << c.what;
        ASSERT_EQ(d.snapshots.size(), 1u) << c.what;
        // One row and not two with an empty second: the rows shrink along with the list of
        // snapshots.
        EXPECT_EQ(section(d, "CPU_ALL").rows.size(), 1u) << c.what;
        EXPECT_EQ(d.top.size(), 1u) << c.what;
        // The text after << is evaluated only when the check fails, that is when there is at least
        // one problem, so index 0 exists whenever it is read.
        EXPECT_TRUE(d.problems.empty()) << c.what << ": " << d.problems[0].text;
    }
    // A whole file keeps both; so does one whose huge pages were released
    // before the last snapshot, or whose paging section stopped.
    EXPECT_TRUE(read_capture(text).dropped_snapshot.empty());
    // Each entry is a complete line with its newline, so erasing it leaves no blank line behind.
    // HUGEPAGES and VM vanish from the middle of the snapshot, with later sections still
    // following, and that tells a stopped section from a cut.
    for (const char *gone : {"HUGEPAGES,T0002,100,20,2.0\n", "VM,T0002,111,5\n", "DGXFER,T0002,11.0,7.0\n"}) {
        std::string without = text;
        without.erase(without.find(gone), strlen(gone));
        capture_data d = read_capture(without);
        // rfind with position 0 can match only at the start, so this asks whether the line begins
        // with DGXFER.
        if (std::string(gone).rfind("DGXFER", 0) == 0) {
            // Nothing is written after the last disk-group line but TOP: a cut.
            EXPECT_EQ(d.dropped_snapshot, "T0002");
            continue;
        }
        EXPECT_TRUE(d.dropped_snapshot.empty()) << gone;
        EXPECT_EQ(d.snapshots.size(), 2u);
    }
}

// Spoils four places of a good file in different ways and expects exactly four problems, each at
// its own line, with the values around them still read.
TEST(capture_reader, damaged_lines_are_named_and_the_rest_kept)
{
    std::string text = every_section;
    // Changes the first place where the text occurs, so the search text has to be long enough to
    // be unique up to there. A failed ASSERT leaves only the lambda, and the test continues with
    // the text unchanged.
    auto replace = [&](const std::string &from, const std::string &to) {
        size_t at_ = text.find(from);
        ASSERT_NE(at_, std::string::npos) << from;
        text.replace(at_, from.size(), to);
    };
    replace("MEM,T0001,7954.1,", "MEM,T0001,79x4.1,");
    // Adds a line of its own before the PROC line, which stays whole; its values are checked
    // further down.
    replace("PROC,T0002,3.0,", "\x01\x02garbage without separators\nPROC,T0002,3.0,");
    // Takes out one value, leaving 13 fields. With one missing there is no telling which, so the
    // whole process line is given up and not just a value.
    replace("TOP,0000042,T0002,5.0,", "TOP,0000042,T0002,");
    // The second time line has the same tag and a clock one second later, which lets the check on
    // the clock show which of the two was kept.
    replace("ZZZZ,T0002,00:00:01,01-JAN-2025", "ZZZZ,T0002,00:00:01,01-JAN-2025\nZZZZ,T0002,00:00:02,01-JAN-2025");
    capture_data d = read_capture(text);
    // Split after the last change, because two of the changes insert lines and move the numbers of
    // those that follow.
    std::vector<std::string> lines = split_lines(text);
    // Gives the number of the first line with this prefix, counted from 1 as the reader counts, or
    // 0 if there is none. The cast makes both returns an int, which the lambda needs to have a
    // single return type.
    auto line_of = [&](const std::string &prefix) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0)
                return int(i + 1);
        return 0;
    };
    struct want {
        const char *prefix;
        const char *text;
    };
    std::vector<want> wants = {
        {"MEM,T0001", "MEM line with a value that is not a number"},
        {"ZZZZ,T0002,00:00:02", "second time line for T0002; the first is kept"},
        {"\x01\x02", "not a capture line"},
        {"TOP,0000042", "TOP line with 13 of 14 fields"},
    };
    ASSERT_EQ(d.problems.size(), wants.size());
    for (const want &w : wants) {
        int n = line_of(w.prefix);
        // Matched by line number, so the test does not fix the order in which problems are listed.
        auto it = std::find_if(d.problems.begin(), d.problems.end(), [&](const capture_problem &p) { return p.line == n; });
        ASSERT_NE(it, d.problems.end()) << w.prefix;
        // Only the beginning is compared; a message may go on after it, for instance to quote the
        // line.
        EXPECT_EQ(it->text.substr(0, strlen(w.text)), w.text);
    }
    // The damaged value alone is missing; the rest of the file is intact.
    EXPECT_TRUE(std::isnan(at(d, "MEM", 0, "memtotal")));
    EXPECT_EQ(at(d, "MEM", 0, "memfree"), 1404.0);
    EXPECT_EQ(at(d, "PROC", 1, "pswitch"), 1600.5);
    EXPECT_EQ(d.snapshots[1].clock, "00:00:01");
    // Three process lines less the one that was damaged.
    EXPECT_EQ(d.top.size(), 2u);
    // A damaged line inside the last snapshot must not make it look cut short.
    EXPECT_TRUE(d.dropped_snapshot.empty());
}

TEST(capture_reader, not_a_capture_file)
{
    // Commas alone do not make a capture, as the third text shows. The last literal is in two
    // pieces because E is a hex digit: written together, "\x7fE" would be read as one longer
    // escape.
    for (const char *text : {"", "hello\nworld\n", "a,b,c\nd,e,f\n", "\x7f" "ELF\x02\x01"}) {
        capture_data d = read_capture(text);
        EXPECT_FALSE(d.recognised) << text;
        EXPECT_TRUE(d.snapshots.empty());
    }
}

// In this form no ZZZZ lines exist and each data line carries seconds since 1970 in place of a
// tag, so the snapshots have to be gathered from those times. Headers, HUGEPAGES and TOP keep
// their comma form and are mixed with the update lines; the empty line before the DISKBUSY header
// must do no harm.
TEST(capture_reader, rrd_form)
{
    const char *text = "CPU01,CPU 1 r,User%,Sys%,Wait%,Idle%\n"
                       "CPU_ALL,CPU Total r,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                       "MEM,Memory MB r,memtotal,memfree\n"
                       "NET,Network I/O r,eth0-read-KB/s,eth0-write-KB/s,\n"
                       "\nDISKBUSY,Disk %Busy r,sda\nDISKBUSY1,Disk %Busy r,sdb\n"
                       "JFSFILE,JFS Filespace %Used h,/\n"
                       "DGSIZE,Disk Group Block Size KB h,g\n"
                       "BBBP,000,/proc/version\n"
                       "rrdtool update cpu00.rrd 1709633708:1.0:2.0:3.0:94.0\n"
                       "rrdtool update cpu.rrd 1709633708:1.0:2.0:3.0:94.0\n"
                       "rrdtool update mem.rrd 1709633708:100.0:50.0\n"
                       "HUGEPAGES,Huge Page Use r,HugeTotal,HugeFree,HugeSizeMB\n"
                       "HUGEPAGES,1709633708,10,5,2.0\n"
                       "rrdtool update net.rrd 1709633708:1.5:0.3\n"
                       "rrdtool update jfsfile.rrd 1709633708:U\n"
                       "rrdtool update diskbusy.rrd 1709633708:5.0\n"
                       "rrdtool update diskbusy1.rrd 1709633708:U\n"
                       "rrdtool update dgbsize.rdd 1709633708:4.0\n"
                       "TOP,0000007,1709633708,50.0,40.0,10.0,1,2,3,4,5,6,7,init\n"
                       "rrdtool update cpu00.rrd 1709633768:2.0:2.0:3.0:93.0\n"
                       "rrdtool update cpu.rrd 1709633768:2.0:2.0:3.0:93.0\n"
                       "rrdtool update mem.rrd 1709633768:100.0:40.0\n"
                       "HUGEPAGES,1709633768,10,4,2.0\n"
                       "rrdtool update net.rrd 1709633768:2.5:0.3\n"
                       "rrdtool update jfsfile.rrd 1709633768:20.0\n"
                       "rrdtool update diskbusy.rrd 1709633768:6.0\n"
                       "rrdtool update diskbusy1.rrd 1709633768:7.0\n"
                       "rrdtool update dgbsize.rdd 1709633768:4.5\n";
    capture_data d = read_capture(text);
    EXPECT_TRUE(d.problems.empty()) << d.problems[0].text;
    EXPECT_EQ(d.form, capture_form::rrd);
    // Two distinct times occur, 1709633708 and 1709633768, a minute apart.
    ASSERT_EQ(d.snapshots.size(), 2u);
    EXPECT_EQ(d.snapshots[1].seconds, 1709633768);
    // Eight update lines for each of the two times. The HUGEPAGES and TOP lines are not among
    // them.
    EXPECT_EQ(d.rrd.size(), 16u);
    EXPECT_EQ(d.rrd[0].file, "cpu00.rrd");
    // The files count processors from 0 and the sections from 1, so cpu00.rrd fills CPU01.
    EXPECT_EQ(at(d, "CPU01", 1, "User%"), 2.0);
    EXPECT_EQ(at(d, "CPU_ALL", 0, "Idle%"), 94.0);
    // The update line has four values for six columns; those at the end that got nothing are NaN.
    EXPECT_TRUE(std::isnan(at(d, "CPU_ALL", 0, "CPUs")));
    EXPECT_EQ(at(d, "MEM", 1, "memfree"), 40.0);
    EXPECT_EQ(at(d, "NET", 1, "eth0-read-KB/s"), 2.5);
    // "U" is how rrdtool writes an unknown value. It reads as NaN and is no damage.
    EXPECT_TRUE(std::isnan(at(d, "JFSFILE", 0, "/")));
    // diskbusy1.rrd is the second block, so its single value goes to sdb, the second of the joined
    // columns.
    EXPECT_EQ(at(d, "DISKBUSY", 1, "sdb"), 7.0);
    // The file name ends in .rdd, not .rrd, and the reader has to accept it in just that spelling.
    EXPECT_EQ(at(d, "DGSIZE", 1, "g"), 4.5);
    EXPECT_EQ(at(d, "HUGEPAGES", 1, "HugeFree"), 4);
    ASSERT_EQ(d.top.size(), 1u);
    EXPECT_EQ(d.top[0].command, "init");
}

// The mapping is not a plain change to capitals: cpu.rrd is the total, the numbered cpu files are
// one behind their sections (cpu99 gives CPU100), and the nfsvriv2 and dgbsize names follow no
// pattern. A name that maps to nothing gives an empty string, as do a block number with a leading
// zero and a name without its ending.
TEST(capture_reader, rrd_file_names)
{
    struct c {
        const char *file, *section;
    };
    for (auto [file, sec] : std::vector<c>{{"cpu.rrd", "CPU_ALL"},
                                           {"cpu00.rrd", "CPU01"},
                                           {"cpu99.rrd", "CPU100"},
                                           {"diskbusy.rrd", "DISKBUSY"},
                                           {"diskxfer15.rrd", "DISKXFER15"},
                                           {"diskbsizeToo-Many-Disks.rrd", "DISKBSIZEToo-Many-Disks"},
                                           {"nfsvriv2.rrd", "NFSSVRV2"},
                                           {"dgbsize.rdd", "DGSIZE"},
                                           {"netpacket.rrd", "NETPACKET"},
                                           {"diskbusy16.rrd", "DISKBUSY16"},
                                           {"diskbusy016.rrd", ""},
                                           {"other.rrd", ""},
                                           {"mem", ""}})
        EXPECT_EQ(rrd_section(file), sec) << file;
}

// Builds 18 blocks of one disk each, named d0 to d17, once for each way of naming blocks. The
// value written for a disk equals its block number, so a column and its value can be checked
// against the same index.
TEST(capture_reader, blocks_of_disks_join_in_block_order)
{
    // disks_per_line 1 and 18 disks. Earlier recorders named blocks 16 and
    // 17 both "Too-Many-Disks"; now every block has its number.
    auto old_suffix = [](int b) { return b == 0 ? std::string() : b < 16 ? std::to_string(b) : "Too-Many-Disks"; };
    auto new_suffix = [](int b) { return b == 0 ? std::string() : std::to_string(b); };
    // Two lambdas have two different types, so both are wrapped in std::function to share one
    // list.
    for (auto suffix : {std::function<std::string(int)>(old_suffix), std::function<std::string(int)>(new_suffix)}) {
        std::string text = "AAA,progname,pelk\n";
        // Numbered headers in an order of their own; the blocks that share
        // a name can only keep the order they were written in.
        for (int b = 17; b >= 0; --b) {
            // Headers run from 17 down to 0. In the old naming 16 and 17 look alike, so 33 - b
            // swaps the two: b = 17 writes block 16 and b = 16 writes block 17. They then stand in
            // their true order while the numbered ones stay reversed.
            int block = suffix(17) == "Too-Many-Disks" && b >= 16 ? 33 - b : b;
            text += "DISKBUSY" + suffix(block) + ",Disk %Busy r,d" + std::to_string(block) + "\n";
        }
        text += "ZZZZ,T0001,10:00:00,05-MAR-2024\n";
        for (int b = 0; b < 18; ++b)
            text += "DISKBUSY" + suffix(b) + ",T0001," + std::to_string(b) + ".0\n";
        capture_data d = read_capture(text);
        EXPECT_TRUE(d.problems.empty()) << suffix(17);
        const capture_section &s = section(d, "DISKBUSY");
        ASSERT_EQ(s.columns.size(), 18u);
        EXPECT_EQ(s.blocks, 18);
        ASSERT_EQ(s.column_blocks.size(), 18u);
        for (int b = 0; b < 18; ++b) {
            EXPECT_EQ(s.columns[size_t(b)], "d" + std::to_string(b)) << suffix(17);
            // The data lines were written in rising order and the headers were not, so this also
            // shows that values are matched to their block and not to the order of the headers.
            EXPECT_EQ(s.rows[0][size_t(b)], b);
            // Each block as written, with its place among the joined columns.
            EXPECT_EQ(s.column_blocks[size_t(b)].name, "DISKBUSY" + suffix(b));
            EXPECT_EQ(s.column_blocks[size_t(b)].offset, size_t(b));
            EXPECT_EQ(s.column_blocks[size_t(b)].width, 1u);
        }
    }
    // A block number has no upper limit of two digits, and the name without a number must sort
    // after any numbered block tried here. "07" is not a number a block can have, so that name is
    // left whole as its own base.
    EXPECT_EQ(disk_block("DISKREAD16").block, 16);
    EXPECT_EQ(disk_block("DISKREAD1234").block, 1234);
    EXPECT_GT(disk_block("DISKREADToo-Many-Disks").block, 1234);
    EXPECT_EQ(disk_block("DISKREAD07").base, "DISKREAD07");
}

// The network header keeps the interfaces of start-up; an interface that
// appears later adds values past the header's columns.
TEST(capture_reader, more_values_than_columns)
{
    capture_data d = read_capture("AAA,progname,pelk\n"
                                  "NET,Network I/O r,eth0-read-KB/s,eth0-write-KB/s,\n"
                                  "ZZZZ,T0001,10:00:00,05-MAR-2024\n"
                                  "NET,T0001,1.0,2.0,\n"
                                  "ZZZZ,T0002,10:01:00,05-MAR-2024\n"
                                  "NET,T0002,1.0,5.0,2.0,6.0,\n");
    // Extra values alone are no damage.
    EXPECT_TRUE(d.problems.empty());
    const capture_section &net = section(d, "NET");
    // The added columns are named by their position counted from 1, so the first one after two
    // real names is "3".
    EXPECT_EQ(net.columns, (std::vector<std::string>{"eth0-read-KB/s", "eth0-write-KB/s", "3", "4"}));
    // The first row was two values wide when it was read. It must be widened with NaN once the
    // later line adds columns, so that all rows of a section have the same width.
    EXPECT_EQ(net.rows[0].size(), 4u);
    EXPECT_TRUE(std::isnan(net.rows[0][2]));
    EXPECT_EQ(net.rows[1], (std::vector<double>{1.0, 5.0, 2.0, 6.0}));
}

// Data is kept even where the lines that should describe it are absent: columns get numbers for
// names, and a snapshot exists as soon as a data line carries its tag.
TEST(capture_reader, data_without_header_or_time_line)
{
    capture_data d = read_capture("AAA,progname,pelk\n"
                                  "ZZZZ,T0001,10:00:00,05-MAR-2024\n"
                                  "NEWAREA,T0001,1.0,2.0\n"
                                  "MEM,T0002,3.0\n"
                                  "NEWAREA,T0002,3.0,4.0\n");
    ASSERT_EQ(d.problems.size(), 3u);
    EXPECT_EQ(d.problems[0].line, 3);
    EXPECT_EQ(d.problems[0].text, "no header line for NEWAREA; its columns are numbered");
    EXPECT_EQ(d.problems[1].line, 4);
    EXPECT_EQ(d.problems[1].text, "no time line for snapshot T0002");
    EXPECT_EQ(section(d, "NEWAREA").columns, (std::vector<std::string>{"1", "2"}));
    ASSERT_EQ(d.snapshots.size(), 2u);
    // Without a time line the time is unknown, which is marked by -1; a real time is counted from
    // 1970.
    EXPECT_EQ(d.snapshots[1].seconds, -1);
}

// Tags are numbers whatever their width: the old four digits that widen
// past T9999, and one width for the whole run (T00001); the configuration
// copy likewise (BBBP,100 / BBBP,1000 / BBBP,0001).
TEST(capture_reader, tags_of_any_width_in_the_order_of_their_numbers)
{
    struct width_case {
        const char *what;
        std::vector<std::string> tags;       // as written, in snapshot order
        std::vector<std::string> bbbp;       // the numbers as written, in line order
    };
    // As text, T10000 sorts before T9999, and BBBP,1000 falls between 100 and 999. In the first
    // case the sorted copy is therefore out of order, and only comparing tags as numbers brings it
    // back.
    const std::vector<width_case> cases = {
        {"four digits widening", {"T0001", "T0002", "T9999", "T10000", "T10001"}, {"000", "001", "100", "999", "1000"}},
        {"one width", {"T00001", "T00002", "T09999", "T10000", "T10001"}, {"0000", "0001", "0100", "0999", "1000"}},
    };
    for (const width_case &c : cases) {
        std::string text = "AAA,progname,pelk\nMEM,Memory MB h,memfree\n";
        for (size_t i = 0; i < c.bbbp.size(); ++i)
            text += "BBBP," + c.bbbp[i] + ",/proc/version,\"line " + std::to_string(i) + "\"\n";
        // The index goes into the clock and the value, so each snapshot can be recognised after
        // reading. It is a single digit here, since five tags give seconds 00 to 04.
        for (size_t i = 0; i < c.tags.size(); ++i)
            text += "ZZZZ," + c.tags[i] + ",10:00:0" + std::to_string(i) + ",05-MAR-2024\nMEM," + c.tags[i] + "," +
                    std::to_string(i) + ".0\n";
        for (const std::string &t : {text, sorted_text(text)}) {
            // Adds the case and the form of the text to any failure in this pass of the loop,
            // which the checks inside do not name themselves.
            SCOPED_TRACE(std::string(c.what) + (t == text ? "" : ", sorted"));
            capture_data d = read_capture(t);
            EXPECT_TRUE(d.problems.empty()) << d.problems[0].text;
            ASSERT_EQ(d.snapshots.size(), c.tags.size());
            for (size_t i = 0; i < c.tags.size(); ++i) {
                // Order goes by number, but the tag is given back with its zeros, because T00001
                // and T0001 would be the same number.
                EXPECT_EQ(d.snapshots[i].tag_text, c.tags[i]);
                EXPECT_EQ(d.snapshots[i].clock, "10:00:0" + std::to_string(i));
                EXPECT_EQ(at(d, "MEM", i, "memfree"), double(i));
            }
            ASSERT_EQ(d.config.size(), c.bbbp.size());
            for (size_t i = 0; i < c.bbbp.size(); ++i)
                EXPECT_EQ(d.config[i].text, "line " + std::to_string(i));
        }
    }
    // A snapshot without a time line keeps its tag as written too.
    capture_data d = read_capture("AAA,progname,pelk\nMEM,Memory MB h,memfree\nMEM,T00007,1.0\n");
    ASSERT_EQ(d.snapshots.size(), 1u);
    EXPECT_EQ(d.snapshots[0].tag_text, "T00007");
    EXPECT_EQ(d.problems[0].text, "no time line for snapshot T00007");
}

// The function has three kinds of answer: the number from 1 to 99999, 0 for a name that is not a
// numbered CPU section at all, and -1 for one that looks numbered but is not written properly.
// Numbers have at least two digits and no zeros beyond that, so CPU1 and CPU007 are both refused.
// 2147483648 is one more than a 32-bit int holds and must not wrap round.
TEST(capture_reader, cpu_section_numbers_out_of_range_are_damaged_lines)
{
    struct number_case {
        const char *name;
        int number;
    };
    for (auto [name, number] : std::vector<number_case>{{"CPU01", 1},
                                                        {"CPU99", 99},
                                                        {"CPU100", 100},
                                                        {"CPU99999", 99999},
                                                        {"CPUTICKS07", 7},
                                                        {"CPU_ALL", 0},
                                                        {"CPUTICKS_ALL", 0},
                                                        {"MEM", 0},
                                                        {"CPU", 0},
                                                        {"CPU00", -1},
                                                        {"CPU1", -1},
                                                        {"CPU007", -1},
                                                        {"CPU100000", -1},
                                                        {"CPU2147483648", -1},
                                                        {"CPUTICKS99999999999", -1},
                                                        {"CPUTICKS00", -1}})
        EXPECT_EQ(cpu_section_number(name), number) << name;

    std::string text = "AAA,progname,pelk\nZZZZ,T0001,10:00:00,05-MAR-2024\n";
    // Each bad name gets a header and a data line, which makes six damaged lines, 3 to 8. Both
    // kinds are reported, and neither may create a section.
    for (const char *bad : {"CPU2147483648", "CPUTICKS99999999999", "CPU00"})
        text += std::string(bad) + ",CPU x,User%,Sys%\n" + bad + ",T0001,1.0,2.0\n";
    text += "CPU01,CPU 1 h,User%,Sys%\nCPU01,T0001,3.0,4.0\n";
    capture_data d = read_capture(text);
    ASSERT_EQ(d.problems.size(), 6u);
    EXPECT_EQ(d.problems[0].line, 3);
    EXPECT_EQ(d.problems[0].text, "CPU2147483648 is no CPU section (CPU01 to CPU99999); line left out");
    EXPECT_EQ(d.problems[5].line, 8);
    // Only CPU01 is left, whose two lines follow the bad ones.
    ASSERT_EQ(d.sections.size(), 1u);
    EXPECT_EQ(at(d, "CPU01", 0, "Sys%"), 4.0);
}

// Damaged lines are quoted with their control characters escaped, so that
// a message on a terminal cannot retitle it, clear it or pass for a line.
TEST(capture_reader, messages_quote_damaged_text_escaped)
{
    // The first sequence sets a terminal's window title and ends with the bell character; the
    // second clears the screen.
    const std::string esc = "\x1b]2;PWNED\x07\x1b[2J";
    std::string text = "AAA,progname,pelk\n"
                       "ZZZZ,T0001,10:00:00,05-MAR-2024\n" +
                       esc + "\n" +                                        // not a capture line
                       "X" + esc + ",T0001,1.0\n" +                        // a section without a header
                       "X" + esc + ",T0001,2.0\n" +                        // its second line
                       "MEM\x1b[2J,Memory,a\nMEM\x1b[2J,T0001,q\n" +       // a value that is no number
                       "rrdtool update " + esc + ".rrd 1709633708:1.0\n";  // not an rrd file name
    capture_data d = read_capture(text);
    ASSERT_EQ(d.problems.size(), 5u);
    EXPECT_EQ(d.problems[0].text, "not a capture line: \"\\x1b]2;PWNED\\x07\\x1b[2J\"");
    for (const capture_problem &p : d.problems) {
        // The cast matters where char is signed: a byte above 0x7f would be negative and be
        // counted as a control character.
        EXPECT_EQ(std::count_if(p.text.begin(), p.text.end(), [](char c) { return (unsigned char)c < 0x20; }), 0)
            << p.line << ": " << p.text;
        // Escaped and not dropped: the message must still show that the character was there.
        EXPECT_NE(p.text.find("\\x1b"), std::string::npos) << p.line << ": " << p.text;
    }
}

// Values past a header's columns become numbered columns only for the
// section's last block and up to max_added_columns; a longer line is
// damaged, and the section keeps its size.
TEST(capture_reader, lines_longer_than_their_header_are_damaged)
{
    // Returns n copies of v, each with a comma in front, so the result can be put straight after a
    // tag.
    auto values = [](size_t n, const char *v) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += std::string(",") + v;
        return s;
    };
    // These are five lines, so the NET lines added to them are numbers 6, 7 and 8.
    std::string head = "AAA,progname,pelk\n"
                       "NET,Network I/O r,eth0-read-KB/s,eth0-write-KB/s,\n"
                       "ZZZZ,T0001,10:00:00,05-MAR-2024\nZZZZ,T0002,10:01:00,05-MAR-2024\n"
                       "ZZZZ,T0003,10:02:00,05-MAR-2024\n";
    // One line a million values long: damaged, its first values kept.
    capture_data d = read_capture(head + "NET,T0001,1.0,2.0,\nNET,T0002" + values(1000000, "7.5") +
                                  "\nNET,T0003,3.0,4.0,\n");
    ASSERT_EQ(d.problems.size(), 1u);
    EXPECT_EQ(d.problems[0].line, 7);
    EXPECT_EQ(d.problems[0].text, "NET line with 1000000 values for 2 columns; the rest are left out");
    const capture_section &net = section(d, "NET");
    // The width has to stay at 2 in all rows. Had the long line been allowed to add columns, the
    // other two rows would have been widened to a million values as well.
    EXPECT_EQ(net.columns.size(), 2u);
    for (const auto &row : net.rows)
        EXPECT_EQ(row.size(), 2u);
    EXPECT_EQ(net.rows[1], (std::vector<double>{7.5, 7.5}));
    EXPECT_EQ(at(d, "NET", 2, "eth0-write-KB/s"), 4.0);

    // Interfaces that appeared later: numbered columns, up to the bound.
    d = read_capture(head + "NET,T0001,1.0,2.0,\nNET,T0002" + values(2 + max_added_columns, "1.0") + "\nNET,T0003" +
                     values(3 + max_added_columns, "1.0") + "\n");
    ASSERT_EQ(d.problems.size(), 1u);
    EXPECT_EQ(d.problems[0].line, 8);
    EXPECT_EQ(section(d, "NET").columns.size(), 2 + max_added_columns);
    EXPECT_EQ(section(d, "NET").columns.back(), std::to_string(2 + max_added_columns));

    // A header of many columns over many snapshots and short lines costs
    // more than the file can back: that section is left out, the rest kept.
    std::string wide = "AAA,progname,pelk\nMEM,Memory MB h,memfree\nDISKBUSY,Disk %Busy h";
    // 300000 columns over 60 snapshots would be 18 million cells, about 144 MB as doubles, while
    // the data lines hold only 60 values.
    for (int i = 0; i < 300000; ++i)
        wide += ",d" + std::to_string(i);
    wide += "\n";
    for (int s = 1; s <= 60; ++s) {
        char tag[16];
        snprintf(tag, sizeof tag, "T%04d", s);
        wide += std::string("ZZZZ,") + tag + ",10:00:00,05-MAR-2024\nDISKBUSY," + tag + ",1.0\nMEM," + tag + ",2.0\n";
    }
    d = read_capture(wide);
    ASSERT_EQ(d.problems.size(), 1u);
    EXPECT_EQ(d.problems[0].line, 3);
    EXPECT_EQ(d.problems[0].text,
              "DISKBUSY left out: its 300000 columns over 60 snapshots are far more than its 60 data lines hold");
    EXPECT_EQ(find_section(d, "DISKBUSY"), nullptr);
    // MEM shares the 60 snapshots with the refused section, so its last row shows that the
    // snapshots themselves were kept.
    EXPECT_EQ(at(d, "MEM", 59, "memfree"), 2.0);
}

// Update lines are what the recorder writes or damaged: a shell runs them
// as they are, so another file name or any other text is refused.
TEST(capture_reader, rrd_update_lines_other_than_the_recorders_are_damaged)
{
    // The first three have a file name that is not accepted, the next three have text that does
    // not fit the form of the line, and the last has a proper form with one value that is no
    // number.
    const std::vector<std::string> damaged = {
        "rrdtool update /abs/path/victim 1709633708:1.0",
        "rrdtool update --no-overwrite 1709633708:1.0",
        "rrdtool update ../cpu.rrd 1709633708:1.0",
        "rrdtool update cpu.rrd 1709633708:1.0 ; rm -rf x",
        "rrdtool update cpu.rrd 1709633708:1.0:$(reboot)",
        "rrdtool update;rm -rf x",
        "rrdtool update cpu.rrd 1709633708:1.0:1.2.3",
    };
    std::string text = "CPU_ALL,CPU Total r,User%,Sys%\nrrdtool update cpu.rrd 1709633648:1.0:2.0\n";
    // Added at the very end, so the headers come after the update lines that need them.
    std::string headers = "DISKBUSYToo-Many-Disks,Disk %Busy r,sdq\nDGSIZE,Disk Group Block Size KB r,g\n";
    for (const std::string &l : damaged)
        text += l + "\n";
    text += "rrdtool update diskbusyToo-Many-Disks.rrd 1709633708:U\nrrdtool update dgbsize.rdd 1709633708:4.0\n" + headers;
    capture_data d = read_capture(text);
    EXPECT_EQ(d.rrd_damaged, (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
    ASSERT_EQ(d.problems.size(), damaged.size());
    EXPECT_EQ(d.problems[0].text, "\"/abs/path/victim\" is not an rrd file name pelk writes (a plain NAME.rrd)");
    // 42 is the length of this opening; the quoted line that follows it is not compared.
    EXPECT_EQ(d.problems[3].text.substr(0, 42), "not an rrd update line as pelk writes it: ");
    // The value that is no number is left out of a line otherwise whole.
    ASSERT_EQ(d.rrd.size(), 4u);
    EXPECT_EQ(d.rrd[1].file, "cpu.rrd");
    // "1.0:1.2.3" gives 1.0 and then NaN, so the bad value still holds its place.
    EXPECT_TRUE(std::isnan(d.rrd[1].values[1]));
    EXPECT_EQ(d.rrd[2].file, "diskbusyToo-Many-Disks.rrd");

    // The check looks at the shape of the name and not at a list, as a_b-c.d.rrd shows. A dash or
    // dot is fine inside a name but not at its start, where a dash would make rrdtool take it for
    // an option.
    for (const char *name : {"cpu.rrd", "cpu00.rrd", "dgbsize.rdd", "diskbusyToo-Many-Disks.rrd", "a_b-c.d.rrd"})
        EXPECT_TRUE(rrd_file_name(name)) << name;
    for (const char *name : {"", ".rrd", "-x.rrd", ".hidden.rrd", "a/b.rrd", "/abs.rrd", "cpu", "cpu.rrd.sh", "a b.rrd",
                             "a;b.rrd", "a\x1b.rrd"})
        EXPECT_FALSE(rrd_file_name(name)) << name;
}
