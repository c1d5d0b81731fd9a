/*
 * Hand-written text goes straight into the three disk parsers here, and the resulting table is
 * compared record by record. The first test is a case table run through one loop, covering
 * ordinary lines, idle devices, caps and refused lines. The second feeds one set of columns to two
 * parsers to show where their results agree and differ. The last keeps a single table across
 * several parses, because its subject is what happens to storage that already exists.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sources/disk_reading.h"
#include "sources/proc_disk.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

// The reader's rules line by line, and lines no kernel writes.
TEST(proc_disk_parse, lines_of_each_source_and_lines_no_kernel_writes)
{
    using parser = disk_issue (*)(const proc_file &, int, disk_table &);
    // One text for one parser, with the outcome expected of it; the function pointer lets a single
    // loop drive all three parsers.
    struct line_case {
        const char *what;
        parser parse;
        std::string text;
        // 0 means no limit; otherwise parsing stops adding disks at this count.
        int cap;
        int disks;
        // Refused lines or entries. Blank lines, the partitions heading and a stat text without
        // disk_io add nothing here.
        int issues;
        want_disk first;      // checked when disks > 0
    };
    // Expected kilobytes are half the sectors, and the transfer size is whole kilobytes per
    // transfer times 1024. For hda, 800 and 400 sectors give 400 and 200 KB; 600 KB over 150
    // transfers is 4 KB, so 4096, and 70 ms busy becomes 7. For sdz, 3 KB over 2 transfers is cut
    // to 1 KB, so 1024 and not 1536.
    const line_case cases[] = {
        {"whole-disk line", parse_diskstats, "3 0 hda 100 5 800 40 50 6 400 30 0 70 90\n", 0, 1, 0,
         {"hda", 100, 5, 400, 40, 50, 6, 200, 30, 150, 4096, 7, 0, 0}},
        {"partition line", parse_diskstats, "3 1 hda1 20 160 10 80\n", 0, 1, 0,
         {"hda1", 20, 0, 80, 0, 10, 0, 40, 0, 30, 4096, 0, 0, 1}},
        {"idle device leaves its place to the next", parse_diskstats,
         "1 0 ram0 0 0 0 0 0 0 0 0 0 0 0\n253 0 dm-0 0 0 0 0 5 0 40 0 0 0 0\n", 0, 1, 0,
         {"dm-0", 0, 0, 0, 0, 5, 0, 20, 0, 5, 4096, 0, 0, 0}},
        {"fraction of a kilobyte dropped before multiplying", parse_diskstats,
         "8 0 sdz 2 0 6 0 0 0 0 0 0 0 0\n", 0, 1, 0, {"sdz", 2, 0, 3, 0, 0, 0, 0, 0, 2, 1024, 0, 0, 0}},
        {"cap of two among five active disks", parse_diskstats,
         "8 0 sda 1 0 2 0 0 0 0 0 0 0 0\n8 16 sdb 1 0 2 0 0 0 0 0 0 0 0\n8 32 sdc 1 0 2 0 0 0 0 0 0 0 0\n"
         "8 48 sdd 1 0 2 0 0 0 0 0 0 0 0\n8 64 sde 1 0 2 0 0 0 0 0 0 0 0\n",
         2, 2, 0, {"sda", 1, 0, 1, 0, 0, 0, 0, 0, 1, 1024, 0, 0, 0}},
        {"truncated line refused, the next taken", parse_diskstats,
         "8 0 sdq 5 6\n8 16 sdb 1 0 2 0 0 0 0 0 0 0 0\n", 0, 1, 1,
         {"sdb", 1, 0, 1, 0, 0, 0, 0, 0, 1, 1024, 0, 0, 0}},
        {"garbage and a blank line", parse_diskstats, "x y z\n\n   \n", 0, 0, 1, {}},
        {"name longer than 31 characters cut", parse_diskstats,
         "8 0 abcdefghijklmnopqrstuvwxyz0123456789 1 0 2 0 0 0 0 0 0 0 0\n", 0, 1, 0,
         {"abcdefghijklmnopqrstuvwxyz01234", 1, 0, 1, 0, 0, 0, 0, 0, 1, 1024, 0, 0, 0}},
        {"counter past 2^32", parse_diskstats, "8 0 sda 1 0 17179869184 0 0 0 0 0 0 0 0\n", 0, 1, 0,
         {"sda", 1, 0, 8589934592, 0, 0, 0, 0, 0, 1, 8589934592ULL * 1024, 0, 0, 0}},
        {"partitions with four columns keep every device", parse_partitions,
         "major minor  #blocks  name\n\n   8     0    8886750 sda\n   8     1      66544 sda1\n", 0, 2, 0,
         {"sda", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"partitions line without a name refused", parse_partitions,
         "major minor  #blocks  name\n\n 8 0\n 8 1 100 sda1 4 0 8 1 0 0 0 0 0 0 0\n", 0, 1, 1,
         {"sda1", 4, 0, 4, 1, 0, 0, 0, 0, 4, 1024, 0, 0, 0}},
        {"disk_io entries", parse_disk_io,
         "cpu 1 2 3 4\ndisk_io: (3,0):(100,60,480,40,320) (3,1):(10,5,40,5,40)\n", 0, 2, 0,
         {"dev-3-0", 60, 0, 240, 0, 40, 0, 160, 0, 100, 4096, 50, 0, 0}},
        {"stat without disk_io", parse_disk_io, "cpu 1 2 3 4\nintr 5\n", 0, 0, 0, {}},
        {"malformed disk_io entry keeps the disks before it", parse_disk_io,
         "disk_io: (3,0):(100,60,480,40,320) (3,1):(10,5,x) (3,2):(1,1,2,0,0)\n", 0, 1, 1,
         {"dev-3-0", 60, 0, 240, 0, 40, 0, 160, 0, 100, 4096, 50, 0, 0}},
        {"disk_io without its values", parse_disk_io, "disk_io: (3,0):\n", 0, 0, 1, {}},
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.what);
        disk_issue issue;
        disk_table t = parse(c.parse, c.text, c.cap, &issue);
        EXPECT_EQ(t.disks, c.disks);
        EXPECT_EQ(issue.count, c.issues);
        if (c.disks > 0)
            expect_disk(t.dk[0], c.first);
    }
}

// diskstats and partitions with statistics print the same eleven columns
// after the name: both take them into the same fields, and each adds its
// own (busy time and weighted time; use and aveq, and no busy time).
TEST(proc_disk_parse, both_sources_take_the_eleven_columns_alike)
{
    // All eleven values differ, so a swapped column shows up as a wrong field. Both sector counts
    // are even, so halving loses nothing: 2006 gives 1003 and 4010 gives 2005.
    const std::string columns = " 101 102 2006 104 105 106 4010 108 109 1100 111\n";
    disk_table stats = parse(parse_diskstats, "8 0 sda" + columns);
    disk_table parts = parse(parse_partitions, "major minor  #blocks  name\n\n 8 0 5000 sda" + columns);
    // Asserted, since the checks below index the first record.
    ASSERT_EQ(stats.disks, 1);
    ASSERT_EQ(parts.disks, 1);
    // 3008 KB over 206 transfers: 14 whole KB each.
    expect_disk(stats.dk[0], {"sda", 101, 102, 1003, 104, 105, 106, 2005, 108, 206, 14336, 110, 109, 0});
    // The eleventh column lands in dk_11 for diskstats but in dk_aveq for partitions. The tenth,
    // 1100, is divided by ten into busy time by the former and kept whole in dk_use by the latter.
    EXPECT_EQ(stats.dk[0].dk_11, 111u);
    EXPECT_EQ(stats.dk[0].dk_use, 0u);
    EXPECT_EQ(stats.dk[0].dk_aveq, 0u);
    expect_disk(parts.dk[0], {"sda", 101, 102, 1003, 104, 105, 106, 2005, 108, 206, 14336, 0, 109, 0});
    EXPECT_EQ(parts.dk[0].dk_use, 1100u);
    EXPECT_EQ(parts.dk[0].dk_aveq, 111u);
    EXPECT_EQ(parts.dk[0].dk_11, 0u);
    // The size comes from the column before the name, which diskstats does not have.
    EXPECT_EQ(parts.dk[0].dk_blocks, 5000u);
}

// Without a cap no disk is dropped: the table is sized from the first file
// and grows when more devices appear, and only then.
TEST(proc_disk_parse, tables_grow_without_a_cap)
{
    // One read of two sectors per device keeps each line from being dropped as idle.
    auto many = [](int n) {
        std::string text;
        for (int i = 0; i < n; i++)
            text += "8 " + std::to_string(i) + " sd" + std::to_string(i) + " 1 0 2 0 0 0 0 0 0 0 0\n";
        return text;
    };
    proc_file f;
    disk_table t;
    std::string text = many(10);
    proc_set_text(f, text.data(), text.size());
    parse_diskstats(f, 0, t);
    EXPECT_EQ(t.disks, 10);
    // The vector's size is the room available, not the number of disks: 10 are in use while at
    // least 256 records exist.
    size_t room = t.dk.size();
    EXPECT_GE(room, 256u);
    // An unchanged address after a second parse of the same text shows the records were not moved.
    const dsk_stat *before = t.dk.data();
    parse_diskstats(f, 0, t);
    EXPECT_EQ(t.dk.data(), before);   // no allocation once warm

    text = many(3000);
    proc_set_text(f, text.data(), text.size());
    parse_diskstats(f, 0, t);
    EXPECT_EQ(t.disks, 3000);
    // The last name in the last slot shows that growth kept all 3000 devices in file order.
    EXPECT_STREQ(t.dk[2999].dk_name, "sd2999");

    // A fresh table, since the earlier one already has room for 3000. The text still lists 3000
    // devices, so both the count and the storage must come from the cap.
    disk_table capped;
    parse_diskstats(f, 500, capped);
    EXPECT_EQ(capped.disks, 500);
    EXPECT_EQ(capped.dk.size(), 500u);
}
