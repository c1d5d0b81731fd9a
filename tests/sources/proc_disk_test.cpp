#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "sources/disk_reading.h"
#include "sources/proc_disk.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// The disks of a root as the run reads them at start-up.
struct root_reading {
    sources src;
    disk_reader rd;
    disk_table t;
    explicit root_reading(const std::string &root, int cap = 0)
    {
        proc_init(src, root);
        disk_reader_init(src, rd, cap);
        proc_read(src, PROC_STAT);
        proc_disk(src, rd, src.proc[PROC_STAT], t);
    }
    const dsk_stat *named(const char *name) const
    {
        int hint = 0;
        int i = find_disk(t, name, hint);
        return i < 0 ? nullptr : &t.dk[static_cast<size_t>(i)];
    }
};

} // namespace

// Every source on real files: diskstats of 14, 18 and 20 fields (discard and
// flush columns ignored), 2.6 partition lines of four numbers, partitions
// with statistics columns and the 2.4 negative sector counts, partitions
// without statistics, and the disk_io line of a 2.4 /proc/stat.
TEST(proc_disk, fixture_roots_of_every_source)
{
    struct root_case {
        const char *root;
        int mode;
        int disks;
        const char *first;
        want_disk disk;
    };
    const root_case cases[] = {
        {"node_exporter-fixtures", DISK_STATS, 26, "sda",
         {"sdc", 126552, 141, 828889, 14, 11822, 1895, 86452, 1007, 138374, 6144, 1073, 0, 0}},
        {"procfs-fixtures", DISK_STATS, 27, "sda",
         {"sdc", 14202, 71, 289582, 21861, 2995, 1589, 90250, 40875, 17197, 22528, 1162, 0, 0}},
        {"pcp-bigsys-480cpu", DISK_STATS, 83, "sdb",
         {"dm-12", 954, 0, 3813, 521, 5, 0, 12, 2, 959, 3072, 16, 0, 0}},
        {"pcp-scsimap-001", DISK_STATS, 13, "nvme0n1",
         {"nvme0n1", 2501871, 74600, 57633984, 1334911, 8043838, 566577, 147305977, 62971864, 10545709, 19456,
          913848, 0, 0}},
        {"scout-rhel5-lvm", DISK_STATS, 8, "sda",
         {"sda1", 1466, 0, 1471, 0, 22, 0, 22, 0, 1488, 1024, 0, 0, 1}},
        {"lkml-2.4.23-raid", DISK_PARTITIONS, 13, "md0",
         {"hdi", 240438349, 1318355451, 1940229465, 16504630, 101146331, 1132637971, 640768790, 24939164,
          341584680, 7168, 0, 0, 0}},
        {"lkml-2.4.3-smp", DISK_PARTITIONS, 15, "sda", {"sda2", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const root_case &c : cases) {
        SCOPED_TRACE(c.root);
        root_reading r(fixture_root(c.root));
        EXPECT_EQ(r.rd.disk_mode, c.mode);
        ASSERT_EQ(r.t.disks, c.disks);
        EXPECT_STREQ(r.t.dk[0].dk_name, c.first);
        const dsk_stat *d = r.named(c.disk.name);
        ASSERT_NE(d, nullptr);
        expect_disk(*d, c.disk);
        EXPECT_EQ(std::string(r.src.errorstr).find("sscanf"), std::string::npos) << r.src.errorstr;
    }

    // The 2.4 partitions: size, the use and aveq columns, and a negative
    // count of requests in flight (-3) taken as none.
    root_reading raid(fixture_root("lkml-2.4.23-raid"));
    const dsk_stat *hdi = raid.named("hdi");
    ASSERT_NE(hdi, nullptr);
    EXPECT_EQ(hdi->dk_blocks, 160086528u);
    EXPECT_EQ(hdi->dk_use, 18108868u);
    EXPECT_EQ(hdi->dk_aveq, 28693926u);

    // The disk_io line, on a root that has only /proc/stat.
    kernel_text k;
    k.put("stat", read_file(fixture_root("lkml-2.4.3-smp") + "/proc/stat"));
    root_reading io(k.root.path);
    EXPECT_EQ(io.rd.disk_mode, DISK_IO);
    ASSERT_EQ(io.t.disks, 3);
    // (8,0):(56156,13468,485280,42688,407216)
    expect_disk(io.t.dk[0], {"dev-8-0", 13468, 0, 242640, 0, 42688, 0, 203608, 0, 56156, 7168, 28078, 0, 0});
    EXPECT_EQ(io.t.dk[0].dk_noinfo, 56156);
    EXPECT_STREQ(io.t.dk[2].dk_name, "dev-8-2");
}

// A missing file gives no disks and its message through the error path,
// and is opened again at the next reading; a refused line is reported the
// same way and never on standard error unless PELKERROR asks for it.
TEST(proc_disk, failures_go_through_the_error_path)
{
    kernel_text k;
    k.put("diskstats", "8 0 sda 1 0 2 0 0 0 0 0 0 0 0\n");
    root_reading r(k.root.path);
    ASSERT_EQ(r.t.disks, 1);

    std::remove((k.root.path + "/proc/diskstats").c_str());
    r.rd.diskstats.fd >= 0 ? (void)close(r.rd.diskstats.fd) : (void)0;
    r.rd.diskstats.fd = -1;   // as after a failed read: the next refresh opens the file
    proc_disk(r.src, r.rd, r.src.proc[PROC_STAT], r.t);
    EXPECT_EQ(r.t.disks, 0);
    EXPECT_EQ(std::string(r.src.errorstr).rfind("failed to open - ", 0), 0u) << r.src.errorstr;
    EXPECT_EQ(r.rd.disk_mode, DISK_STATS);   // the source is not chosen again

    write_file(k.root.path + "/proc/diskstats", "8 0 sdq 5 6\n8 16 sdb 1 0 2 0 0 0 0 0 0 0 0\n");
    testing::internal::CaptureStderr();
    proc_disk(r.src, r.rd, r.src.proc[PROC_STAT], r.t);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.t.disks, 1);
    EXPECT_STREQ(r.src.errorstr, "disk sscanf wanted 14 but returned=5 line=8 0 sdq 5 6");

    r.src.error_on = 1;
    testing::internal::CaptureStderr();
    proc_disk(r.src, r.rd, r.src.proc[PROC_STAT], r.t);
    proc_disk(r.src, r.rd, r.src.proc[PROC_STAT], r.t);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pelk: disk sscanf wanted 14 but returned=5 line=8 0 sdq 5 6\n");

    // The kernel's text is quoted with its control characters escaped: a
    // line cannot retitle or clear the terminal.
    write_file(k.root.path + "/proc/diskstats", "8 16 sdb 1 0 2 0 0 0 0 0 0 0 0\n");
    proc_disk(r.src, r.rd, r.src.proc[PROC_STAT], r.t);   // clean again
    write_file(k.root.path + "/proc/diskstats", "8 0 sd\x1b]2;x\x07\x1b[2J 5 6\n8 16 sdb 1 0 2 0 0 0 0 0 0 0 0\n");
    testing::internal::CaptureStderr();
    proc_disk(r.src, r.rd, r.src.proc[PROC_STAT], r.t);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pelk: disk sscanf wanted 14 but returned=5 line=8 0 sd\\x1b]2;x\\x07\\x1b[2J 5 6\n");
}

TEST(proc_disk, find_disk_follows_shifts)
{
    disk_table t = parse(parse_diskstats, "8 0 sda 1 0 2 0 0 0 0 0 0 0 0\n8 16 sdb 1 0 2 0 0 0 0 0 0 0 0\n"
                                          "8 32 sdc 1 0 2 0 0 0 0 0 0 0 0\n");
    int hint = 1;   // expected where sda was, one further on
    EXPECT_EQ(find_disk(t, "sdb", hint), 1);
    EXPECT_EQ(hint, 2);
    EXPECT_EQ(find_disk(t, "sda", hint), 0);   // found by wrapping round
    EXPECT_EQ(find_disk(t, "sdx", hint), -1);
    disk_table empty;
    EXPECT_EQ(find_disk(empty, "sda", hint), -1);
}
