// The table of capture sections: names and database names taken apart and
// made again, and the write rank.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "capture/sections.h"

using namespace pelk;

// Each accepted name goes through parse_section_name and back through section_line_name, so both
// directions must agree on padding. CPU numbers take at least two digits, so 1 is CPU01 and 100 is
// CPU100, while CPU1 and CPU007 are refused. Disk block numbers take no padding, and the first
// block has no number at all: DISKBUSY gives 0, DISKBUSY0 is refused.
TEST(sections, line_names_are_parsed_as_they_are_written)
{
    // A null def marks a name that must be refused; the number in such a row is never compared.
    struct name_case {
        const char *name;
        const section_def *def;
        int64_t number;
    } cases[] = {
        {"CPU01", &section::cpu, 1},
        {"CPU100", &section::cpu, 100},
        {"CPU_ALL", &section::cpu_all, 0},
        {"CPUTICKS07", &section::cpu_ticks, 7},
        {"CPUTICKS_ALL", &section::cpu_ticks_all, 0},
        {"NETPACKET", &section::net_packets, 0},
        {"DISKBUSY", &section::disk_busy, 0},
        {"DISKBUSY16", &section::disk_busy, 16},
        {"DISKREADToo-Many-Disks", &section::disk_read, too_many_blocks},
        {"DGSIZE", &section::group_size, 0},
        {"CPU00", nullptr, 0},
        {"CPU1", nullptr, 0},
        {"CPU007", nullptr, 0},
        {"CPU2147483648", nullptr, 0},
        {"DISKBUSY07", nullptr, 0},
        {"DISKBUSY0", nullptr, 0},
        {"MEMX", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const name_case &c : cases) {
        section_name got = parse_section_name(c.name);
        EXPECT_EQ(got.def, c.def) << c.name;
        if (c.def) {
            EXPECT_EQ(got.number, c.number) << c.name;
            EXPECT_EQ(section_line_name(*c.def, got.number), c.name);
        }
    }
}

// Database files count CPUs from zero but the parsed number counts from one: cpu00.rrd gives 1 and
// cpu99.rrd gives 100. The group size file ends in .rdd, and the same name with .rrd must not be
// found.
TEST(sections, database_names_name_their_sections)
{
    struct file_case {
        const char *file;
        const section_def *def;
        int64_t number;
    } cases[] = {
        {"cpu.rrd", &section::cpu_all, 0},     {"cpu00.rrd", &section::cpu, 1},
        {"cpu99.rrd", &section::cpu, 100},     {"mem.rrd", &section::mem, 0},
        {"diskbusy.rrd", &section::disk_busy, 0}, {"diskxfer15.rrd", &section::disk_xfer, 15},
        {"nfsvriv3.rrd", &section::nfs_server_v3, 0}, {"dgbsize.rdd", &section::group_size, 0},
        {"netpacket.rrd", &section::net_packets, 0},  {"dgbsize.rrd", nullptr, 0},
        {"diskbsizeToo-Many-Disks.rrd", &section::disk_bsize, too_many_blocks},
        {"cpu0.rrd", nullptr, 0},              {"other.rrd", nullptr, 0},
        {"mem", nullptr, 0},
    };
    for (const file_case &c : cases) {
        section_name got = parse_rrd_file(c.file);
        // Definitions are compared by address, so the parser has to return the section object
        // itself, not a copy.
        EXPECT_EQ(got.def, c.def) << c.file;
        if (c.def) {
            EXPECT_EQ(got.number, c.number) << c.file;
            EXPECT_EQ(section_rrd_file(*c.def, got.number), c.file);
        }
    }
}

TEST(sections, every_section_once_with_its_rank)
{
    std::set<std::string_view> tags;
    for (size_t i = 0; i < capture_sections.size(); i++) {
        EXPECT_TRUE(tags.insert(capture_sections[i]->tag).second) << capture_sections[i]->tag;
        // A section's rank is its index in capture_sections, so moving an entry there changes its
        // rank.
        EXPECT_EQ(section_rank(*capture_sections[i]), static_cast<int>(i));
    }
    // These two orders are checked while compiling, which needs section_rank to stay constexpr.
    static_assert(section_rank(section::cpu) < section_rank(section::cpu_all));
    static_assert(section_rank(section::filesystems) < section_rank(section::disk_busy));
}

// The forms that write into a buffer give the same names, or "" when the
// name does not fit whole (never a name cut short, which would name
// another section: "DISKBUSY1" for "DISKBUSY12").
TEST(sections, names_into_a_buffer_are_whole_or_empty)
{
    // Ten bytes hold nine characters and the terminator: DISKBUSY1 just fits, DISKBUSY12 needs
    // eleven.
    char name[10];
    volatile size_t room = sizeof name;   // as a caller's buffer, unknown to the compiler
    // The buffer is still uninitialised here, so the call must write the terminator even when the
    // name does not fit.
    section_line_name(section::disk_busy, 12, name, room);
    EXPECT_STREQ(name, "");
    section_line_name(section::disk_busy, 1, name, room);
    EXPECT_STREQ(name, "DISKBUSY1");
    section_rrd_file(section::cpu, 7, name, room);
    EXPECT_STREQ(name, "cpu06.rrd");
    // The buffer still holds cpu06.rrd, so an empty result shows that the old name was cleared.
    section_rrd_file(section::top, 0, name, room);
    EXPECT_STREQ(name, "");

    char wide[64];
    section_rrd_file(section::disk_read, too_many_blocks, wide, sizeof wide);
    EXPECT_STREQ(wide, "diskreadToo-Many-Disks.rrd");
    section_line_name(section::cpu_ticks_all, 0, wide, sizeof wide);
    EXPECT_STREQ(wide, "CPUTICKS_ALL");
}
