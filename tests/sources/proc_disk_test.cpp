#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include "sources/proc_disk.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// The fields a test checks, in record order.
struct want_disk {
    const char *name;
    uint64_t reads, rmerge, rkb, rmsec, writes, wmerge, wkb, wmsec, xfers, bsize, time, inflight;
    uint32_t partition;
};

void expect_disk(const dsk_stat &d, const want_disk &w)
{
    SCOPED_TRACE(w.name);
    EXPECT_STREQ(d.dk_name, w.name);
    EXPECT_EQ(d.dk_reads, w.reads);
    EXPECT_EQ(d.dk_rmerge, w.rmerge);
    EXPECT_EQ(d.dk_rkb, w.rkb);
    EXPECT_EQ(d.dk_rmsec, w.rmsec);
    EXPECT_EQ(d.dk_writes, w.writes);
    EXPECT_EQ(d.dk_wmerge, w.wmerge);
    EXPECT_EQ(d.dk_wkb, w.wkb);
    EXPECT_EQ(d.dk_wmsec, w.wmsec);
    EXPECT_EQ(d.dk_xfers, w.xfers);
    EXPECT_EQ(d.dk_bsize, w.bsize);
    EXPECT_EQ(d.dk_time, w.time);
    EXPECT_EQ(d.dk_inflight, w.inflight);
    EXPECT_EQ(d.dk_partition, w.partition);
}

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

disk_table parse(disk_issue (*parser)(const proc_file &, int, disk_table &), const std::string &text,
                 int cap = 0, disk_issue *issue = nullptr)
{
    proc_file f;
    proc_set_text(f, text.data(), text.size());
    disk_table t;
    disk_issue i = parser(f, cap, t);
    if (issue)
        *issue = i;
    return t;
}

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

// The reader's rules line by line, and lines no kernel writes.
TEST(proc_disk, line_rules_and_bad_lines)
{
    using parser = disk_issue (*)(const proc_file &, int, disk_table &);
    struct line_case {
        const char *what;
        parser parse;
        std::string text;
        int cap;
        int disks;
        int issues;
        want_disk first;      // checked when disks > 0
    };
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

// Without a cap no disk is dropped: the table is sized from the first file
// and grows when more devices appear, and only then.
TEST(proc_disk, tables_grow_without_a_cap)
{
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
    size_t room = t.dk.size();
    EXPECT_GE(room, 256u);
    const dsk_stat *before = t.dk.data();
    parse_diskstats(f, 0, t);
    EXPECT_EQ(t.dk.data(), before);   // no allocation once warm

    text = many(3000);
    proc_set_text(f, text.data(), text.size());
    parse_diskstats(f, 0, t);
    EXPECT_EQ(t.disks, 3000);
    EXPECT_STREQ(t.dk[2999].dk_name, "sd2999");

    disk_table capped;
    parse_diskstats(f, 500, capped);
    EXPECT_EQ(capped.disks, 500);
    EXPECT_EQ(capped.dk.size(), 500u);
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
