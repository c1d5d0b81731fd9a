// Putting a capture file's lines together: cut-short runs, disk blocks
// joined, lines that do not fit their header, snapshots by their tags' numbers
// and sections bounded by what the file backs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "capture_reader/capture_reader.h"
#include "capture_reader/reader_support.h"

using namespace pelk;
using namespace pelk::test;

TEST(capture_assembly, run_cut_short_leaves_out_the_last_snapshot)
{
    std::string text = every_section;
    struct cut_case {
        const char *what;
        std::string text;
    };
    // Where the last snapshot begins.
    size_t second = text.find("ZZZZ,T0002");
    size_t mid = text.find("DISKREAD1,T0002");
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
        EXPECT_EQ(section(d, "CPU_ALL").rows.size(), 1u) << c.what;
        EXPECT_EQ(d.top.size(), 1u) << c.what;
        EXPECT_TRUE(d.problems.empty()) << c.what << ": " << d.problems[0].text;
    }
    // A whole file keeps both; so does one whose huge pages were released
    // before the last snapshot, or whose paging section stopped.
    EXPECT_TRUE(read_capture(text).dropped_snapshot.empty());
    for (const char *gone : {"HUGEPAGES,T0002,100,20,2.0\n", "VM,T0002,111,5\n", "DGXFER,T0002,11.0,7.0\n"}) {
        std::string without = text;
        without.erase(without.find(gone), strlen(gone));
        capture_data d = read_capture(without);
        if (std::string(gone).rfind("DGXFER", 0) == 0) {
            // Nothing is written after the last disk-group line but TOP: a cut.
            EXPECT_EQ(d.dropped_snapshot, "T0002");
            continue;
        }
        EXPECT_TRUE(d.dropped_snapshot.empty()) << gone;
        EXPECT_EQ(d.snapshots.size(), 2u);
    }
}

TEST(capture_assembly, blocks_of_disks_join_in_block_order)
{
    // disks_per_line 1 and 18 disks. Earlier recorders named blocks 16 and
    // 17 both "Too-Many-Disks"; now every block has its number.
    auto old_suffix = [](int b) { return b == 0 ? std::string() : b < 16 ? std::to_string(b) : "Too-Many-Disks"; };
    auto new_suffix = [](int b) { return b == 0 ? std::string() : std::to_string(b); };
    for (auto suffix : {std::function<std::string(int)>(old_suffix), std::function<std::string(int)>(new_suffix)}) {
        std::string text = "AAA,progname,pelk\n";
        // Numbered headers in an order of their own; the blocks that share
        // a name can only keep the order they were written in.
        for (int b = 17; b >= 0; --b) {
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
            EXPECT_EQ(s.rows[0][size_t(b)], b);
            // Each block as written, with its place among the joined columns.
            EXPECT_EQ(s.column_blocks[size_t(b)].name, "DISKBUSY" + suffix(b));
            EXPECT_EQ(s.column_blocks[size_t(b)].offset, size_t(b));
            EXPECT_EQ(s.column_blocks[size_t(b)].width, 1u);
        }
    }
    EXPECT_EQ(disk_block("DISKREAD16").block, 16);
    EXPECT_EQ(disk_block("DISKREAD1234").block, 1234);
    EXPECT_GT(disk_block("DISKREADToo-Many-Disks").block, 1234);
    EXPECT_EQ(disk_block("DISKREAD07").base, "DISKREAD07");
}

TEST(capture_assembly, data_without_header_or_time_line_is_kept_and_named)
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
    EXPECT_EQ(d.snapshots[1].seconds, -1);
}

// Tags are numbers whatever their width: the old four digits that widen
// past T9999, and one width for the whole run (T00001); the configuration
// copy likewise (BBBP,100 / BBBP,1000 / BBBP,0001).
TEST(capture_assembly, tags_of_any_width_in_the_order_of_their_numbers)
{
    struct width_case {
        const char *what;
        std::vector<std::string> tags;       // as written, in snapshot order
        std::vector<std::string> bbbp;       // the numbers as written, in line order
    };
    const std::vector<width_case> cases = {
        {"four digits widening", {"T0001", "T0002", "T9999", "T10000", "T10001"}, {"000", "001", "100", "999", "1000"}},
        {"one width", {"T00001", "T00002", "T09999", "T10000", "T10001"}, {"0000", "0001", "0100", "0999", "1000"}},
    };
    for (const width_case &c : cases) {
        std::string text = "AAA,progname,pelk\nMEM,Memory MB h,memfree\n";
        for (size_t i = 0; i < c.bbbp.size(); ++i)
            text += "BBBP," + c.bbbp[i] + ",/proc/version,\"line " + std::to_string(i) + "\"\n";
        for (size_t i = 0; i < c.tags.size(); ++i)
            text += "ZZZZ," + c.tags[i] + ",10:00:0" + std::to_string(i) + ",05-MAR-2024\nMEM," + c.tags[i] + "," +
                    std::to_string(i) + ".0\n";
        for (const std::string &t : {text, sorted_text(text)}) {
            SCOPED_TRACE(std::string(c.what) + (t == text ? "" : ", sorted"));
            capture_data d = read_capture(t);
            EXPECT_TRUE(d.problems.empty()) << d.problems[0].text;
            ASSERT_EQ(d.snapshots.size(), c.tags.size());
            for (size_t i = 0; i < c.tags.size(); ++i) {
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

// A data line holds one value per column of its block's header: one with
// more or fewer is named by its line and left out whole, and the snapshot
// keeps the section's other lines. The table's lines go in at T0002 of a
// file whose T0001 and T0003 are whole.
TEST(capture_assembly, lines_whose_values_differ_from_their_header_are_left_out)
{
    const std::string head = "AAA,progname,pelk\n"
                             "NET,Network I/O r,a-read-KB/s,b-read-KB/s,a-write-KB/s,b-write-KB/s,\n"
                             "DISKBUSY,Disk %Busy r,sda,sdb\nDISKBUSY1,Disk %Busy r,sdc\n";
    auto snapshot = [](int n, const std::string &net, const std::string &busy, const std::string &busy1) {
        std::string tag = "T000" + std::to_string(n);
        return "ZZZZ," + tag + ",10:0" + std::to_string(n) + ":00,05-MAR-2024\nNET," + tag + net + "\nDISKBUSY," +
               tag + busy + "\nDISKBUSY1," + tag + busy1 + "\n";
    };
    const std::string whole_net = ",1.0,2.0,3.0,4.0,", whole_busy = ",10.0,20.0", whole_busy1 = ",30.0";
    std::string many;
    for (int i = 0; i < 1000000; ++i)
        many += ",7.5";
    struct misfit_case {
        const char *what;
        std::string net, busy, busy1;
        const char *problem;   // "" when every line fits
        const char *section;   // the section whose T0002 is left out
        int line;              // of the damaged line
    };
    const std::vector<misfit_case> cases = {
        {"as written, separators at the end", whole_net, whole_busy, whole_busy1, "", "", 0},
        {"interfaces of a later reading", ",1.0,2.0,9.0,3.0,4.0,9.0,", whole_busy, whole_busy1,
         "NET line with 6 values for 4 columns; line left out", "NET", 10},
        {"a value short", whole_net, ",5.0", whole_busy1, "DISKBUSY line with 1 value for 2 columns; line left out",
         "DISKBUSY", 11},
        {"the second block's line is read against its own header", whole_net, whole_busy, ",30.0,40.0",
         "DISKBUSY1 line with 2 values for 1 columns; line left out", "", 12},
        {"a line end lost", whole_net + "NET,T0002,1.0,2.0,3.0,4.0,", whole_busy, whole_busy1,
         "NET line with 10 values for 4 columns; line left out", "NET", 10},
        {"a million values", many, whole_busy, whole_busy1, "NET line with 1000000 values for 4 columns; line left out",
         "NET", 10},
    };
    for (const misfit_case &c : cases) {
        SCOPED_TRACE(c.what);
        capture_data d = read_capture(head + snapshot(1, whole_net, whole_busy, whole_busy1) +
                                      snapshot(2, c.net, c.busy, c.busy1) +
                                      snapshot(3, whole_net, whole_busy, whole_busy1));
        ASSERT_EQ(d.snapshots.size(), 3u);   // no snapshot taken for one cut short
        if (!*c.problem) {
            EXPECT_TRUE(d.problems.empty()) << d.problems[0].text;
            EXPECT_EQ(at(d, "NET", 1, "b-write-KB/s"), 4.0);
            continue;
        }
        ASSERT_EQ(d.problems.size(), 1u);
        EXPECT_NE(d.problems[0].text.find(c.problem), std::string::npos) << d.problems[0].text;
        EXPECT_EQ(d.problems[0].line, c.line);
        for (const char *name : {"NET", "DISKBUSY"}) {
            const capture_section &sec = section(d, name);
            EXPECT_EQ(sec.rows[0].size(), sec.columns.size()) << name;
            EXPECT_EQ(sec.rows[2].size(), sec.columns.size()) << name;
        }
        EXPECT_EQ(section(d, "NET").columns.size(), 4u);
        EXPECT_EQ(section(d, "DISKBUSY").columns.size(), 3u);
        // The left-out line gives no value; a value short never lands on the first disk.
        if (std::string(c.section) == "NET") {
            EXPECT_TRUE(section(d, "NET").rows[1].empty());
        } else if (std::string(c.section) == "DISKBUSY") {
            EXPECT_TRUE(std::isnan(at(d, "DISKBUSY", 1, "sda")));
            EXPECT_EQ(at(d, "DISKBUSY", 1, "sdc"), 30.0);
        } else {
            EXPECT_TRUE(std::isnan(at(d, "DISKBUSY", 1, "sdc")));
            EXPECT_EQ(at(d, "DISKBUSY", 1, "sdb"), 20.0);
        }
    }

    // A section without a header grows numbered columns for longer lines,
    // up to the bound; past it the line is left out.
    auto values = [](size_t n) {
        std::string v;
        for (size_t i = 0; i < n; ++i)
            v += ",1.0";
        return v;
    };
    capture_data d = read_capture("AAA,progname,pelk\nZZZZ,T0001,10:00:00,05-MAR-2024\nZZZZ,T0002,10:01:00,05-MAR-2024\n"
                                  "ZZZZ,T0003,10:02:00,05-MAR-2024\nNEW,T0001,1.0,2.0\nNEW,T0002" +
                                  values(2 + max_added_columns) + "\nNEW,T0003" + values(3 + max_added_columns) + "\n");
    ASSERT_EQ(d.problems.size(), 2u);
    EXPECT_EQ(d.problems[0].text, "no header line for NEW; its columns are numbered");
    EXPECT_EQ(d.problems[1].line, 7);
    EXPECT_EQ(section(d, "NEW").columns.size(), 2 + max_added_columns);
    EXPECT_EQ(section(d, "NEW").columns.back(), std::to_string(2 + max_added_columns));
    EXPECT_TRUE(section(d, "NEW").rows[2].empty());

    // A header of many columns over many snapshots costs more than the
    // file can back: that section is left out, the rest kept (its short
    // lines are damaged as well).
    std::string wide = "AAA,progname,pelk\nMEM,Memory MB h,memfree\nDISKBUSY,Disk %Busy h";
    for (int i = 0; i < 300000; ++i)
        wide += ",d" + std::to_string(i);
    wide += "\n";
    for (int s = 1; s <= 60; ++s) {
        char tag[16];
        snprintf(tag, sizeof tag, "T%04d", s);
        wide += std::string("ZZZZ,") + tag + ",10:00:00,05-MAR-2024\nDISKBUSY," + tag + ",1.0\nMEM," + tag + ",2.0\n";
    }
    d = read_capture(wide);
    ASSERT_EQ(d.problems.size(), 61u);
    EXPECT_EQ(d.problems[0].line, 3);
    EXPECT_EQ(d.problems[0].text,
              "DISKBUSY left out: its 300000 columns over 60 snapshots are far more than its 60 data lines hold");
    EXPECT_EQ(find_section(d, "DISKBUSY"), nullptr);
    EXPECT_EQ(at(d, "MEM", 59, "memfree"), 2.0);
}

// A raw run in rrd form writes each CPU's tick line and its share update one
// after the other, CPU by CPU: the write order of the sections does not
// hold between those two, and a run cut between them is still cut short.
TEST(capture_assembly, raw_rrd_run_cut_between_a_cpus_two_lines_is_cut_short)
{
    std::string text = "CPU01,CPU 1 r,User%,Sys%,Wait%,Idle%\nCPU02,CPU 2 r,User%,Sys%,Wait%,Idle%\n"
                       "CPU_ALL,CPU Total r,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                       "CPUTICKS_ALL,AAA,user,sys\nCPUTICKS01,AAA,user,sys\nCPUTICKS02,AAA,user,sys\n";
    for (const char *t : {"1709633708", "1709633768"})
        text += std::string("CPUTICKS01,") + t + ",1,2\nrrdtool update cpu00.rrd " + t + ":1.0:2.0:3.0:94.0\n" +
                "CPUTICKS02," + t + ",3,4\nrrdtool update cpu01.rrd " + t + ":2.0:2.0:3.0:93.0\n" +
                "rrdtool update cpu.rrd " + t + ":1.5:2.0:3.0:93.5\nCPUTICKS_ALL," + t + ",4,6\n";
    capture_data whole = read_capture(text);
    EXPECT_TRUE(whole.problems.empty()) << whole.problems[0].text;
    EXPECT_EQ(whole.form, capture_form::rrd);
    EXPECT_TRUE(whole.dropped_snapshot.empty());
    ASSERT_EQ(whole.snapshots.size(), 2u);
    EXPECT_EQ(at(whole, "CPUTICKS02", 1, "sys"), 4);
    EXPECT_EQ(at(whole, "CPU02", 1, "User%"), 2.0);

    size_t last = text.find("CPUTICKS01,1709633768");
    for (const char *next : {"rrdtool update cpu00.rrd 1709633768", "rrdtool update cpu01.rrd 1709633768",
                             "CPUTICKS02,1709633768"}) {
        capture_data d = read_capture(text.substr(0, text.find(next, last)));
        EXPECT_EQ(d.dropped_snapshot, "1709633768") << next;
        EXPECT_EQ(d.snapshots.size(), 1u) << next;
    }
}
