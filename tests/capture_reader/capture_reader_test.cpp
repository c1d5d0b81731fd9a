// The capture reader as a whole: real files the program writes, sorted and
// unsorted, text that is no capture file, and the section names it gives
// the report and the export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "capture_reader/capture_reader.h"
#include "capture_reader/reader_support.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

void check_every_section(const capture_data &d)
{
    EXPECT_TRUE(d.recognised);
    EXPECT_EQ(d.form, capture_form::spreadsheet);
    EXPECT_EQ(d.run.host, "box");
    EXPECT_EQ(d.run.runname, "nightly");
    EXPECT_EQ(d.run.os_release, "6.1.0-9-amd64");
    EXPECT_EQ(d.run.command, "pelk -f -t -N -g groups -l 2");
    EXPECT_EQ(d.run.interval, 30);
    EXPECT_EQ(d.run.cpus, 2);
    EXPECT_EQ(d.run.disks, 3);

    ASSERT_EQ(d.snapshots.size(), 2u);
    EXPECT_EQ(d.run.start_seconds, d.snapshots[0].seconds - 1);   // 23:59.30, the first snapshot at 23:59:31
    EXPECT_EQ(d.snapshots[0].tag_text, "T0001");
    EXPECT_EQ(d.snapshots[0].clock, "23:59:31");
    // Across midnight and the year's end, 30 seconds apart.
    EXPECT_EQ(d.snapshots[1].seconds - d.snapshots[0].seconds, 30);
    EXPECT_EQ(d.snapshots[0].seconds, 1735689571);

    EXPECT_EQ(at(d, "CPU_ALL", 1, "User%"), 16.0);
    EXPECT_TRUE(std::isnan(at(d, "CPU_ALL", 0, "Busy")));
    EXPECT_EQ(at(d, "CPU_ALL", 0, "CPUs"), 2);
    EXPECT_EQ(at(d, "CPU02", 0, "Idle%"), 75.0);
    EXPECT_EQ(at(d, "CPUTICKS_ALL", 1, "user"), 110);
    EXPECT_EQ(at(d, "MEM", 1, "memfree"), 1400.0);
    EXPECT_EQ(at(d, "HUGEPAGES", 1, "HugeFree"), 20);
    EXPECT_EQ(at(d, "VM", 0, "pgpgin"), 2685938);
    EXPECT_EQ(at(d, "PROC", 0, "pswitch"), 1500.5);
    EXPECT_EQ(at(d, "NFSCLIV3", 1, "getattr"), 9);
    EXPECT_EQ(at(d, "JFSFILE", 1, "/"), 50.1);
    EXPECT_EQ(at(d, "DGBUSY", 1, "logs"), 31.0);

    // The trailing separator of NET lines is no column.
    const capture_section &net = section(d, "NET");
    EXPECT_EQ(net.columns.size(), 4u);
    EXPECT_EQ(at(d, "NET", 1, "eth0-read-KB/s"), 210.0);
    EXPECT_EQ(at(d, "NETPACKET", 0, "eth0-write/s"), 40.0);

    // Disk blocks joined in block order; the out-of-range marker read as written.
    const capture_section &busy = section(d, "DISKBUSY");
    EXPECT_EQ(busy.columns, (std::vector<std::string>{"sda", "sdb", "sdc"}));
    EXPECT_EQ(busy.blocks, 2);
    EXPECT_EQ(busy.rows[0], (std::vector<double>{10.0, 101.0, 30.0}));
    EXPECT_EQ(at(d, "DISKREAD", 1, "sdc"), 310.0);
    EXPECT_EQ(find_section(d, "DISKBUSY1"), nullptr);

    ASSERT_EQ(d.groups.size(), 2u);
    EXPECT_EQ(d.groups[0].name, "data");
    EXPECT_EQ(d.groups[0].disks, (std::vector<std::string>{"sda", "sdb"}));

    ASSERT_EQ(d.config.size(), 3u);
    EXPECT_TRUE(d.config[0].title);
    EXPECT_EQ(d.config[1].text, "Linux version 6.1, \"quoted\", x");
    EXPECT_EQ(d.config[2].item, "ifconfig");

    ASSERT_EQ(d.top.size(), 3u);
    EXPECT_EQ(d.top[0].pid, 1234);
    EXPECT_EQ(d.top[0].command, "worker,a");
    EXPECT_EQ(d.top[0].cpu, 95.5);
    EXPECT_EQ(d.top[0].major_fault, 0);
    EXPECT_EQ(d.top[0].minor_fault, 12);
    auto sshd = std::find_if(d.top.begin(), d.top.end(), [](const capture_top &t) { return t.pid == 42; });
    ASSERT_NE(sshd, d.top.end());
    EXPECT_EQ(sshd->snapshot, 1u);
    EXPECT_EQ(sshd->command, "sshd");
    EXPECT_EQ(d.top[0].snapshot, 0u);
    ASSERT_EQ(d.uargs.size(), 1u);
    EXPECT_EQ(d.uargs[0].pid, 1234);
    // The comma of the program name is told from the TOP lines of the process.
    EXPECT_EQ(d.uargs[0].progname, "worker,a");
    EXPECT_EQ(d.uargs[0].args, "/usr/bin/worker --opt=a,b --flag");

    ASSERT_EQ(d.events.size(), 4u);
    EXPECT_TRUE(d.dropped_snapshot.empty());
}

} // namespace

TEST(capture_reader, every_section_unsorted_and_sorted)
{
    capture_data d = read_capture(every_section);
    check_every_section(d);
    // Comma inside a program name of TOP and UARG is read from the known field
    // count, so nothing is a problem.
    EXPECT_TRUE(d.problems.empty()) << d.problems[0].line << ": " << d.problems[0].text;
    EXPECT_EQ(d.events[3].tag_text, "T0002");

    // The sorted file reads the same.
    capture_data s = read_capture(sorted_text(every_section));
    check_every_section(s);
    EXPECT_TRUE(s.problems.empty());
}

TEST(capture_reader, golden_replay_reads_whole_sorted_or_not)
{
    std::string text = read_file(fixture_path("golden/sysstat-replay.golden"));
    for (const std::string &t : {text, sorted_text(text)}) {
        capture_data d = read_capture(t);
        EXPECT_TRUE(d.problems.empty());
        EXPECT_EQ(d.run.version, "12a");
        EXPECT_EQ(d.run.cpus, 9);
        ASSERT_EQ(d.snapshots.size(), 3u);
        EXPECT_EQ(d.snapshots[2].seconds - d.snapshots[0].seconds, 120);
        EXPECT_EQ(at(d, "CPU04", 0, "User%"), 99.9);
        EXPECT_EQ(at(d, "PROC", 1, "pswitch"), 24100.5);
        // VM's header comes after the first time line in the unsorted file.
        EXPECT_EQ(section(d, "VM").columns.size(), 37u);
        EXPECT_EQ(section(d, "CPU_ALL").rows.size(), 3u);
    }
}

TEST(capture_reader, text_without_capture_lines_is_not_recognised)
{
    for (const char *text : {"", "hello\nworld\n", "a,b,c\nd,e,f\n", "\x7f" "ELF\x02\x01"}) {
        capture_data d = read_capture(text);
        EXPECT_FALSE(d.recognised) << text;
        EXPECT_TRUE(d.snapshots.empty());
    }
}

TEST(capture_reader, rrd_file_names_map_to_their_sections)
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

// A file is read whole however long; a failure gives the system's reason.
TEST(capture_reader, files_are_read_whole_or_the_reason_given)
{
    temp_dir dir;
    std::string text = every_section;
    while (text.size() < 300000)
        text += "AAA,filler," + std::string(100, 'x') + "\n";
    write_file(dir.file("run.pelk"), text);
    capture_data d;
    std::string error;
    ASSERT_TRUE(read_capture_file(dir.file("run.pelk"), d, error)) << error;
    check_every_section(d);
    EXPECT_EQ(d.lines, int(split_lines(text).size()));

    EXPECT_FALSE(read_capture_file(dir.file("missing.pelk"), d, error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(read_capture_file(dir.path, d, error));
    EXPECT_EQ(error, "Is a directory");
}

// A file without an AAA host line (the rrd form writes none) takes its host
// from the names its section titles end in; an AAA line stands over them.
TEST(capture_reader, host_of_a_file_without_aaa_lines_from_its_section_titles)
{
    struct host_case {
        const char *what;
        std::string text;
        const char *host;
        bool from_titles;
    };
    const std::string rrd_lines = "rrdtool update cpu.rrd 1709633708:1.0:2.0:3.0:94.0\n";
    const std::vector<host_case> cases = {
        {"rrd form", "CPU01,CPU 1 db-7,User%,Sys%,Wait%,Idle%\nCPU_ALL,CPU Total db-7,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                     "MEM,Memory MB db-7,memtotal\n" + rrd_lines, "db-7", true},
        // Titles that name no host (raw ticks, paging, NFS) or a run of
        // another name in one section: the most of them win.
        {"most titles", "CPUTICKS_ALL,AAA,user\nVM,Paging and Virtual Memory,nr_dirty\nNFSCLIV3,NFS Client v3,null\n"
                        "NET,Network I/O other,a-read-KB/s,a-write-KB/s,\nMEM,Memory MB db,memtotal\n"
                        "DISKBUSY,Disk %Busy db,sda\n" + rrd_lines, "db", true},
        {"an AAA host", "AAA,host,box\nCPU_ALL,CPU Total nightly,User%,Sys%,Wait%,Idle%,Busy,CPUs\n" + rrd_lines, "box",
         false},
        {"no title names one", "CPUTICKS_ALL,AAA,user\nCPU01,CPU 1,User%\nCPU_ALL,CPU Total,User%\n" + rrd_lines, "",
         false},
    };
    for (const host_case &c : cases) {
        SCOPED_TRACE(c.what);
        capture_data d = read_capture(c.text);
        EXPECT_EQ(d.run.host, c.host);
        EXPECT_EQ(d.run.host_from_titles, c.from_titles);
    }

    // A real run in rrd form; its titles carry the run's name (-r), the
    // host's unless another is given.
    temp_dir dir;
    run_result rec = run_pelk({"-F", dir.file("run.pelk"), "-R", "-r", "db-7", "-s", "1", "-c", "2"},
                              {{"PELKDEBUG", "1"}, {"PELK_ROOT", fixture_root("sysstat-root1")}});
    ASSERT_EQ(rec.status, 0) << rec.err;
    capture_data d = read_capture(read_file(dir.file("run.pelk")));
    EXPECT_EQ(d.form, capture_form::rrd);
    EXPECT_TRUE(d.problems.empty()) << d.problems[0].text;
    EXPECT_EQ(d.run.host, "db-7");
    EXPECT_TRUE(d.run.host_from_titles);
}

TEST(capture_reader, markers_are_told_from_figures)
{
    struct marker_case {
        const char *section;
        double value;
        bool marker;
    };
    for (const marker_case &c : std::vector<marker_case>{{"CPU_ALL", -1.0, true},
                                                          {"CPU07", -1.0, true},
                                                          {"MEM", -0.0, true},
                                                          {"MEM", 0.0, false},
                                                          {"DISKBUSY", 101.0, true},
                                                          {"DISKBUSY3", 101.0, true},
                                                          {"DISKBUSY", 100.0, false},
                                                          {"DGBUSY", 100.5, true},
                                                          {"DISKREAD", 101.0, false},
                                                          {"CPU_ALL", 100.0, false},
                                                          {"NEWAREA", 250.0, false}})
        EXPECT_EQ(capture_marker(c.section, c.value), c.marker) << c.section << " " << c.value;
}
