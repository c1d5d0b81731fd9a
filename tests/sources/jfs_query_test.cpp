#include <chrono>
#include <string>
#include <sys/vfs.h>

#include <gtest/gtest.h>

#include "sources/jfs.h"
#include "sources/jfs_query.h"
#include "sources/jfs_reading.h"
#include "support/fuse.h"
#include "support/program.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;
using namespace std::chrono_literals;

TEST(jfs_query, sizes_come_from_the_fragment_size)
{
    struct statfs fs {};
    fs.f_bsize = 4096;
    fs.f_frsize = 1024;
    fs.f_blocks = 512;
    fs.f_bfree = 128;
    jfs_space s = jfs_space_of(fs);
    EXPECT_EQ(s.status, jfs_status::answered);
    EXPECT_EQ(s.f_frsize, 1024u);
    EXPECT_EQ(s.f_blocks, 512u);
    EXPECT_EQ(s.f_bfree, 128u);
    fs.f_frsize = 0;   // a filesystem that leaves it out: the block size serves
    EXPECT_EQ(jfs_space_of(fs).f_frsize, 4096u);
}

// A filesystem that never answers holds one helper and one descriptor at
// most, the interval waits only its deadline (and only once), the other
// mount points keep answering, and once the filesystem goes away its helper
// ends and the mount point is asked again.
TEST(jfs_query, a_filesystem_that_never_answers_never_holds_the_interval)
{
    PELK_NEED_TEST_FUSE();
    // A daemon that takes the request and never answers it, and one that
    // takes no request at all.
    for (const char *hang : {"statfs", "all"}) {
        SCOPED_TRACE(hang);
        test_fuse dead({"--hang", hang});
        ASSERT_TRUE(dead.ready);
        test_fuse alive({"--blocks", "100", "--bfree", "50"});
        ASSERT_TRUE(alive.ready);
        int fds_before = open_descriptors();
        {
            table_reader t({entry(dead.mountpoint, "fuse.pel"), entry(alive.mountpoint, "fuse.pel"), entry("/")});
            std::vector<jfs_space> space;
            // The first interval waits its deadline for the dead one, no more.
            double first = seconds_of([&] { jfs_query(t.src, t.rd, space); });
            EXPECT_LT(first, 4.0);
            EXPECT_EQ(space[0].status, jfs_status::not_responding);
            EXPECT_EQ(space[1].status, jfs_status::answered);
            EXPECT_EQ(space[1].f_blocks, 100u);
            EXPECT_EQ(space[2].status, jfs_status::answered);

            for (int round = 0; round < 6; round++) {
                double took = seconds_of([&] { jfs_query(t.src, t.rd, space); });
                // The dead one is not asked again while its query hangs, so
                // the interval does not wait for it.
                EXPECT_LT(took, 1.0) << round;   // half the deadline
                EXPECT_EQ(space[0].status, jfs_status::not_responding);
                EXPECT_EQ(space[1].status, jfs_status::answered);
                EXPECT_EQ(space[2].status, jfs_status::answered);
                jfs_helpers h = jfs_helper_count(t.rd);
                EXPECT_LE(h.alive, 2) << round;
                EXPECT_EQ(h.given_up, 1) << round;
                // One socket per helper: the working one and the one left to the dead filesystem.
                EXPECT_LE(open_descriptors(), fds_before + 2) << round;
            }

            // The filesystem ends: its hung query fails and that helper
            // comes back; the mount point is asked again (it is no longer
            // mounted) and one idle helper is enough.
            dead.stop();
            EXPECT_TRUE(wait_until([&] { return jfs_helper_count(t.rd).given_up == 0; }, 10s));
            jfs_query(t.src, t.rd, space);
            EXPECT_EQ(space[0].status, jfs_status::not_mounted);
            EXPECT_EQ(space[1].status, jfs_status::answered);
            EXPECT_TRUE(wait_until([&] { return jfs_helper_count(t.rd).alive == 1; }, 10s));
            jfs_load(t.src, t.rd, 0);
            EXPECT_TRUE(wait_until([&] { return jfs_helper_count(t.rd).alive == 0; }, 10s));
        }
        EXPECT_EQ(open_descriptors(), fds_before);
    }
}

// A helper left to one dead filesystem does not go on to the next mount
// points of its batch once that filesystem answers: they went to another
// helper, and a second dead one there is asked once, not twice.
TEST(jfs_query, a_helper_given_up_does_not_ask_its_batch_again)
{
    PELK_NEED_TEST_FUSE();
    temp_dir dir;
    test_fuse first({"--hang", "statfs", "--count", dir.file("first")});
    test_fuse second({"--hang", "statfs", "--count", dir.file("second")});
    ASSERT_TRUE(first.ready && second.ready);
    table_reader t({entry(first.mountpoint), entry(second.mountpoint), entry("/")}, 3.0);
    std::vector<jfs_space> space;
    jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[2].status, jfs_status::answered);
    EXPECT_EQ(jfs_helper_count(t.rd).given_up, 2);

    first.stop();   // its query fails now; the second stays dead
    EXPECT_TRUE(wait_until([&] { return jfs_helper_count(t.rd).given_up == 1; }, 10s));
    for (int round = 0; round < 3; round++)
        jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[1].status, jfs_status::not_responding);
    EXPECT_EQ(space[2].status, jfs_status::answered);
    // A helper that wrongly went on would reach the filesystem within this
    // deadline (the test passes the same way on a slow machine; it could
    // only miss the fault there).
    EXPECT_FALSE(wait_until([&] { return read_file(dir.file("second")) != "1\n"; }, 500ms))
        << read_file(dir.file("second"));
}
