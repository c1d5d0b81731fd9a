/*
 * Runs the reader through its two steps, loading the mount table and asking each entry for its
 * space. The first two tests load a table from files under a root set by proc_init. The others
 * hand the reader a ready table and query real mounts or filesystems started for the test. A query
 * fills one jfs_space per entry at the same index, so results are matched to the table by
 * position. Repeated queries on one reader stand for successive intervals.
 */
#include <filesystem>
#include <string>
#include <sys/statvfs.h>
#include <vector>

#include <gtest/gtest.h>

#include "sources/jfs.h"
#include "sources/jfs_reading.h"
#include "support/fuse.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

TEST(jfs, falls_back_to_the_kernel_lists_under_the_root)
{
    struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string from;       // the file read, relative to the root ("" none)
        size_t entries;
    } cases[] = {
        {"etc/mtab first",
         {{"etc/mtab", "a /a ext4 rw 0 0\n"}, {"proc/self/mounts", "b /b ext4 rw 0 0\nc /c ext4 rw 0 0\n"}},
         "/etc/mtab",
         1},
        {"no etc/mtab: proc/self/mounts",
         {{"proc/self/mounts", "b /b ext4 rw 0 0\nc /c ext4 rw 0 0\n"}, {"proc/mounts", "d /d ext4 rw 0 0\n"}},
         "/proc/self/mounts",
         2},
        {"then proc/mounts", {{"proc/mounts", "d /d ext4 rw 0 0\n"}}, "/proc/mounts", 1},
        {"an etc/mtab that is a directory is passed over",
         {{"etc/mtab/x", ""}, {"proc/mounts", "d /d ext4 rw 0 0\n"}},
         "/proc/mounts",
         1},
        {"none: no entries", {}, "", 0},
    };
    for (const auto &c : cases) {
        temp_dir root;
        for (const auto &[name, text] : c.files) {
            std::string path = root.file(name);
            // Everything before the last slash is the directory to create. For etc/mtab/x that is
            // etc/mtab itself, which puts a directory where the table file would be.
            std::string cmd = path.substr(0, path.rfind('/'));
            std::filesystem::create_directories(cmd);
            write_file(path, text);
        }
        sources src;
        proc_init(src, root.path);
        jfs_reader rd;
        jfs_load(src, rd, 1);
        // This holds for the case without files too: a table that was not found still counts as
        // read, so the loads further down leave it empty even though etc/mtab exists by then.
        EXPECT_TRUE(rd.read) << c.what;
        EXPECT_EQ(rd.table.size(), c.entries) << c.what;
        if (c.from.empty()) {
            EXPECT_EQ(rd.table_file, "") << c.what;
            EXPECT_NE(std::string(src.errorstr).find("mount table"), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(rd.table_file, root.path + c.from) << c.what;
        }
        // Read once: a later load does not read the table again.
        if (!std::filesystem::is_directory(root.file("etc/mtab")))
            write_file(root.file("etc/mtab"), "x /x ext4 rw 0 0\ny /y ext4 rw 0 0\nz /z ext4 rw 0 0\n");
        // The file just written has three lines, a count no case expects, so reading it would show
        // at once. The table has to survive a load with 0 as well as the load with 1 after it.
        jfs_load(src, rd, 0);
        jfs_load(src, rd, 1);
        EXPECT_EQ(rd.table.size(), c.entries) << c.what;
    }
}

TEST(jfs, fixture_root_replays_its_own_table)
{
    sources src;
    proc_init(src, fixture_root("sysstat-root1"));
    jfs_reader rd;
    jfs_load(src, rd, 1);
    // Stops the test before the first entry is used if the table came out empty or nearly so.
    ASSERT_GT(rd.table.size(), 5u);
    EXPECT_EQ(rd.table[0].name, "/sys");
    EXPECT_EQ(rd.table[0].type, "sysfs");
    // Mount points are looked up under the root too: the fixture has no
    // /run directory, so that entry is not mounted there.
    std::vector<jfs_space> space;
    jfs_query(src, rd, space);
    ASSERT_EQ(space.size(), rd.table.size());
    // Counts the /run entries met. Without the count, a table lacking /run would pass the loop
    // with nothing checked.
    int runs = 0;
    for (size_t i = 0; i < rd.table.size(); i++) {
        if (rd.table[i].name == "/run") {
            EXPECT_EQ(space[i].status, jfs_status::not_mounted);
            runs++;
        }
    }
    EXPECT_EQ(runs, 1);
}

TEST(jfs, answers_real_mount_points_and_missing_ones)
{
    PELK_NEED_PRIVATE_MOUNTS();
    temp_dir dir;
    test_tmpfs tmp(dir.path, "size=2m");
    ASSERT_TRUE(tmp.mounted);
    // One entry for each outcome: a filesystem of known size, the root, and a path that does not
    // exist.
    table_reader t({entry(dir.path, "tmpfs"), entry("/"), entry("/no/such/mount/point")});
    std::vector<jfs_space> space;
    jfs_query(t.src, t.rd, space);
    ASSERT_EQ(space.size(), 3u);

    struct statvfs sv {};
    ASSERT_EQ(statvfs(dir.path.c_str(), &sv), 0);
    EXPECT_EQ(space[0].status, jfs_status::answered);
    // Blocks are counted in fragments, so the product is the size in bytes. With fragments of 4096
    // bytes, for example, 2 MB is 512 blocks.
    EXPECT_EQ(space[0].f_blocks * space[0].f_frsize, 2u * 1024 * 1024);
    EXPECT_EQ(space[0].f_blocks, sv.f_blocks);
    EXPECT_EQ(space[1].status, jfs_status::answered);
    EXPECT_EQ(space[2].status, jfs_status::not_mounted);
}

TEST(jfs, block_sizes_of_a_filesystem_made_for_the_test)
{
    PELK_NEED_TEST_FUSE();
    struct {
        const char *bsize, *frsize;
        uint64_t want_frsize;
    } cases[] = {
        {"1024", "1024", 1024},
        {"65536", "65536", 65536},
        {"65536", "4096", 4096},   // sizes count fragments, not the preferred block size
    };
    for (const auto &c : cases) {
        test_fuse fs({"--bsize", c.bsize, "--frsize", c.frsize, "--blocks", "512", "--bfree", "128"});
        ASSERT_TRUE(fs.ready);
        table_reader t({entry(fs.mountpoint, "fuse.pel")});
        std::vector<jfs_space> space;
        jfs_query(t.src, t.rd, space);
        ASSERT_EQ(space.size(), 1u);
        EXPECT_EQ(space[0].status, jfs_status::answered) << c.bsize;
        // In the last case 512 blocks of 4096 bytes make 2 MB. Taking the preferred size of 65536
        // instead would make the same filesystem look like 32 MB.
        EXPECT_EQ(space[0].f_frsize, c.want_frsize) << c.bsize;
        EXPECT_EQ(space[0].f_blocks, 512u);
        EXPECT_EQ(space[0].f_bfree, 128u);
    }
}

// Whether a mount point is mounted follows the machine's mounts from one
// interval to the next: unmounted it reads not_mounted, mounted again it
// answers again.
TEST(jfs, follows_mounts_and_unmounts)
{
    PELK_NEED_PRIVATE_MOUNTS();
    temp_dir dir;
    test_tmpfs outer(dir.path, "size=2m");
    ASSERT_TRUE(outer.mounted);
    std::string inner_dir = dir.file("inner");
    table_reader t({entry(dir.path, "tmpfs"), entry(inner_dir, "tmpfs")});
    std::vector<jfs_space> space;
    jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[0].status, jfs_status::answered);
    // The directory has not been created yet, so a path that is missing altogether reads as not
    // mounted and does not disturb the entry before it.
    EXPECT_EQ(space[1].status, jfs_status::not_mounted);

    // Created only once the outer filesystem is mounted, so the directory lies on it. Made
    // earlier, it would be hidden beneath that mount.
    std::filesystem::create_directory(inner_dir);
    {
        test_tmpfs inner(inner_dir, "size=1m");
        ASSERT_TRUE(inner.mounted);
        jfs_query(t.src, t.rd, space);
        EXPECT_EQ(space[1].status, jfs_status::answered);
        // The inner mount is 1 MB and the outer one 2 MB, so the size tells which of the two gave
        // the answer.
        EXPECT_EQ(space[1].f_blocks * space[1].f_frsize, 1024u * 1024);
        // A directory beneath is not a mount point: it never reports the
        // filesystem it lies on.
        jfs_query(t.src, t.rd, space);
        EXPECT_EQ(space[0].f_blocks * space[0].f_frsize, 2u * 1024 * 1024);
    }
    jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[0].status, jfs_status::answered);
    // The directory is still there, now a plain one on the outer filesystem. An answer here would
    // be the outer filesystem's 2 MB under the wrong name.
    EXPECT_EQ(space[1].status, jfs_status::not_mounted);
    outer.unmount();
    jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[0].status, jfs_status::not_mounted);
}

// A query is one statfs of the mount point: a filesystem whose open or
// lookup would never answer gives its space, each interval asks it exactly
// once (also when it is listed twice), and an entry whose space nothing
// shows is never asked.
TEST(jfs, one_space_query_per_mount_and_interval)
{
    PELK_NEED_TEST_FUSE();
    for (const char *hang : {"open", "stat"}) {
        SCOPED_TRACE(hang);
        temp_dir dir;
        // The directory with the count files is declared before both filesystems, so it is
        // destroyed after them.
        test_fuse fs({"--hang", hang, "--count", dir.file("asked"), "--blocks", "100", "--bfree", "40"});
        test_fuse unshown({"--count", dir.file("unshown")});
        ASSERT_TRUE(fs.ready && unshown.ready);
        table_reader t({entry(fs.mountpoint), entry(fs.mountpoint), entry(unshown.mountpoint)});
        // One flag per table entry, in table order. The third entry is switched off, so it reports
        // mounted and gets no space figures.
        t.rd.wanted = {1, 1, 0};
        std::vector<jfs_space> space;
        for (int round = 1; round <= 4; round++) {
            jfs_query(t.src, t.rd, space);
            ASSERT_EQ(space.size(), 3u);
            EXPECT_EQ(space[0].status, jfs_status::answered) << round;
            EXPECT_EQ(space[0].f_blocks, 100u);
            EXPECT_EQ(space[1].status, jfs_status::answered) << round;
            EXPECT_EQ(space[1].f_bfree, 40u);
            EXPECT_EQ(space[2].status, jfs_status::mounted) << round;
            // Rounds start at 1 to match the running count. After round 3 the file must read 3;
            // asking once per listing would have made it 6.
            EXPECT_EQ(read_file(dir.file("asked")), std::to_string(round) + "\n");
        }
        EXPECT_EQ(read_file(dir.file("unshown")), "");
        // Four rounds leave a single helper alive, so helpers do not pile up from one interval to
        // the next.
        EXPECT_EQ(jfs_helper_count(t.rd).alive, 1);
    }
}
