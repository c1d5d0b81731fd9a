// Each kind of line of a capture file: damaged lines named and quoted
// escaped, CPU section numbers the recorder never writes, and the rrd
// form's update lines, taken only as the recorder writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "capture_reader/capture_reader.h"
#include "capture_reader/reader_support.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

// Damages a copy of every_section in four places, reads it, and checks that each damaged line
// gives one problem with its line number, while the values around it still come through.
TEST(capture_lines, damaged_lines_are_named_and_the_rest_kept)
{
    std::string text = every_section;
    // Changes the first occurrence only, so from must be long enough to hit the line meant.
    // ASSERT_NE leaves just the lambda when from is missing; the test itself then runs on with the
    // text unchanged at that place.
    auto replace = [&](const std::string &from, const std::string &to) {
        size_t at_ = text.find(from);
        ASSERT_NE(at_, std::string::npos) << from;
        text.replace(at_, from.size(), to);
    };
    replace("MEM,T0001,7954.1,", "MEM,T0001,79x4.1,");
    // The garbage is a line of its own ahead of an intact PROC line, whose value is checked below.
    // The letter g ends the escape \x02, as it is no hex digit.
    replace("PROC,T0002,3.0,", "\x01\x02garbage without separators\nPROC,T0002,3.0,");
    replace("TOP,0000042,T0002,5.0,", "TOP,0000042,T0002,");
    replace("ZZZZ,T0002,00:00:01,01-JAN-2025", "ZZZZ,T0002,00:00:01,01-JAN-2025\nZZZZ,T0002,00:00:02,01-JAN-2025");
    capture_data d = read_capture(text);
    // Split after the edits, because the two inserted lines shift the numbers of those that
    // follow.
    std::vector<std::string> lines = split_lines(text);
    // Gives the 1-based number of the first line that starts with prefix, or 0 when there is none;
    // rfind with position 0 looks at the line's start alone.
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
    // Exactly four: sample lines such as "ret was 12" and "sleep got interrupted" must not be
    // reported.
    ASSERT_EQ(d.problems.size(), wants.size());
    for (const want &w : wants) {
        int n = line_of(w.prefix);
        auto it = std::find_if(d.problems.begin(), d.problems.end(), [&](const capture_problem &p) { return p.line == n; });
        ASSERT_NE(it, d.problems.end()) << w.prefix;
        EXPECT_EQ(it->text.substr(0, strlen(w.text)), w.text);
    }
    // The damaged value alone is missing; the rest of the file is intact.
    EXPECT_TRUE(std::isnan(at(d, "MEM", 0, "memtotal")));
    EXPECT_EQ(at(d, "MEM", 0, "memfree"), 1404.0);
    EXPECT_EQ(at(d, "PROC", 1, "pswitch"), 1600.5);
    EXPECT_EQ(d.snapshots[1].clock, "00:00:01");
    // every_section has three TOP process lines; the one shortened to 13 fields is left out.
    EXPECT_EQ(d.top.size(), 2u);
    EXPECT_TRUE(d.dropped_snapshot.empty());
}

// Damaged lines are quoted with their control characters escaped, so that
// a message on a terminal cannot retitle it, clear it or pass for a line.
TEST(capture_lines, messages_quote_damaged_text_escaped)
{
    // ESC ]2; up to BEL sets a terminal's title, and ESC [2J clears its screen.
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
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // count as control characters.
        EXPECT_EQ(std::count_if(p.text.begin(), p.text.end(), [](char c) { return (unsigned char)c < 0x20; }), 0)
            << p.line << ": " << p.text;
        // Each message must still show the escape as text, so dropping the control characters
        // would not do.
        EXPECT_NE(p.text.find("\\x1b"), std::string::npos) << p.line << ": " << p.text;
    }
}

TEST(capture_lines, cpu_section_numbers_out_of_range_are_damaged_lines)
{
    struct number_case {
        const char *name;
        int number;
    };
    // The number comes back for a numbered CPU section, 0 for a name that is none, and -1 for
    // digits the recorder would not write. Numbers have at least two digits, a zero only pads a
    // single one, and 99999 is the highest: CPU01 gives 1 and CPU100 gives 100, but CPU1, CPU00
    // and CPU007 give -1. The longest cases do not fit a 32-bit int, so overflow must not turn
    // them into a valid number.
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
    for (const char *bad : {"CPU2147483648", "CPUTICKS99999999999", "CPU00"})
        text += std::string(bad) + ",CPU x,User%,Sys%\n" + bad + ",T0001,1.0,2.0\n";
    text += "CPU01,CPU 1 h,User%,Sys%\nCPU01,T0001,3.0,4.0\n";
    capture_data d = read_capture(text);
    ASSERT_EQ(d.problems.size(), 6u);
    EXPECT_EQ(d.problems[0].line, 3);
    EXPECT_EQ(d.problems[0].text, "CPU2147483648 is no CPU section (CPU01 to CPU99999); line left out");
    EXPECT_EQ(d.problems[5].line, 8);
    ASSERT_EQ(d.sections.size(), 1u);
    EXPECT_EQ(at(d, "CPU01", 0, "Sys%"), 4.0);
}

// Reads a file without time lines: the snapshots come from the epoch seconds in the update lines,
// and the file name picks the section. Values are placed by position: cpu00.rrd fills CPU01,
// counting from 0, cpu.rrd fills CPU_ALL and dgbsize.rdd fills DGSIZE. HUGEPAGES and TOP lines
// carry the same seconds in place of a T tag.
TEST(capture_lines, rrd_update_lines_fill_their_sections)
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
    // The message is evaluated on failure alone, so problems[0] is not touched when the list is
    // empty.
    EXPECT_TRUE(d.problems.empty()) << d.problems[0].text;
    EXPECT_EQ(d.form, capture_form::rrd);
    ASSERT_EQ(d.snapshots.size(), 2u);
    EXPECT_EQ(d.snapshots[1].seconds, 1709633768);
    // Eight update lines for each of two snapshots; HUGEPAGES and TOP lines are not counted.
    EXPECT_EQ(d.rrd.size(), 16u);
    EXPECT_EQ(d.rrd[0].file, "cpu00.rrd");
    EXPECT_EQ(at(d, "CPU01", 1, "User%"), 2.0);
    EXPECT_EQ(at(d, "CPU_ALL", 0, "Idle%"), 94.0);
    // cpu.rrd carries four values for six columns, so Busy and CPUs stay missing.
    EXPECT_TRUE(std::isnan(at(d, "CPU_ALL", 0, "CPUs")));
    EXPECT_EQ(at(d, "MEM", 1, "memfree"), 40.0);
    EXPECT_EQ(at(d, "NET", 1, "eth0-read-KB/s"), 2.5);
    EXPECT_TRUE(std::isnan(at(d, "JFSFILE", 0, "/")));
    // sdb is declared by DISKBUSY1 and filled by diskbusy1.rrd, yet found under DISKBUSY: the
    // numbered blocks are joined into one section.
    EXPECT_EQ(at(d, "DISKBUSY", 1, "sdb"), 7.0);
    EXPECT_EQ(at(d, "DGSIZE", 1, "g"), 4.5);
    EXPECT_EQ(at(d, "HUGEPAGES", 1, "HugeFree"), 4);
    ASSERT_EQ(d.top.size(), 1u);
    EXPECT_EQ(d.top[0].command, "init");
}

// Update lines are what the recorder writes or damaged: a shell runs them
// as they are, so another file name or any other text is refused.
TEST(capture_lines, rrd_update_lines_other_than_the_recorders_are_damaged)
{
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
    std::string headers = "DISKBUSYToo-Many-Disks,Disk %Busy r,sdq\nDGSIZE,Disk Group Block Size KB r,g\n";
    for (const std::string &l : damaged)
        text += l + "\n";
    // These two updates stand before the headers of their sections and must still be accepted.
    text += "rrdtool update diskbusyToo-Many-Disks.rrd 1709633708:U\nrrdtool update dgbsize.rdd 1709633708:4.0\n" + headers;
    capture_data d = read_capture(text);
    EXPECT_EQ(d.rrd_damaged, (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
    ASSERT_EQ(d.problems.size(), damaged.size());
    EXPECT_EQ(d.problems[0].text, "\"/abs/path/victim\" is not an rrd file name pelk writes (a plain NAME.rrd)");
    EXPECT_EQ(d.problems[3].text.substr(0, 42), "not an rrd update line as pelk writes it: ");
    // The value that is no number is left out of a line otherwise whole.
    ASSERT_EQ(d.rrd.size(), 4u);
    EXPECT_EQ(d.rrd[1].file, "cpu.rrd");
    EXPECT_TRUE(std::isnan(d.rrd[1].values[1]));
    EXPECT_EQ(d.rrd[2].file, "diskbusyToo-Many-Disks.rrd");

    for (const char *name : {"cpu.rrd", "cpu00.rrd", "dgbsize.rdd", "diskbusyToo-Many-Disks.rrd", "a_b-c.d.rrd"})
        EXPECT_TRUE(rrd_file_name(name)) << name;
    for (const char *name : {"", ".rrd", "-x.rrd", ".hidden.rrd", "a/b.rrd", "/abs.rrd", "cpu", "cpu.rrd.sh", "a b.rrd",
                             "a;b.rrd", "a\x1b.rrd"})
        EXPECT_FALSE(rrd_file_name(name)) << name;
}
