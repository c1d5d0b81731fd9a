#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "sources/jfs.h"
#include "sources/jfs_reading.h"
#include "support/fuse.h"
#include "support/program.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;
using namespace std::chrono_literals;

TEST(jfs_pool, many_dead_filesystems_hold_one_helper_each)
{
    PELK_NEED_TEST_FUSE();
    std::vector<std::unique_ptr<test_fuse>> dead;
    std::vector<jfs> table;
    for (int i = 0; i < 3; i++) {
        dead.push_back(std::make_unique<test_fuse>(std::vector<std::string>{"--hang", "statfs"}));
        ASSERT_TRUE(dead.back()->ready);
        table.push_back(entry(dead.back()->mountpoint));
    }
    table.push_back(entry("/"));
    table_reader t(table, 3.0);
    std::vector<jfs_space> space;
    // Each stall costs its stall time until every dead one has its helper;
    // from then on the interval is quick.
    for (int round = 0; round < 4; round++)
        jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[3].status, jfs_status::answered);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(space[static_cast<size_t>(i)].status, jfs_status::not_responding);
    jfs_helpers h = jfs_helper_count(t.rd);
    EXPECT_EQ(h.given_up, 3);
    EXPECT_LE(h.alive, 4);
    for (auto &d : dead)
        d->stop();
    EXPECT_TRUE(wait_until([&] { return jfs_helper_count(t.rd).given_up == 0; }, 10s));
}

// Switching the area off ends every helper: at once where the filesystem
// has not taken the request (the wait in the kernel's queue ends on SIGKILL),
// and where it has taken it and never answers, as soon as it answers or ends
// (the helper has SIGKILL pending, and its mount point is not asked again
// before it has ended).
TEST(jfs_pool, helpers_end_with_the_area)
{
    PELK_NEED_TEST_FUSE();
    for (const char *hang : {"all", "statfs"}) {
        SCOPED_TRACE(hang);
        // The dead one is asked first (mount points are asked in the order
        // of their names), so a second helper answers the live one.
        temp_dir dir;
        std::filesystem::create_directory(dir.file("a-dead"));
        std::filesystem::create_directory(dir.file("b-alive"));
        test_fuse dead({"--hang", hang}, dir.file("a-dead"));
        test_fuse alive({}, dir.file("b-alive"));
        ASSERT_TRUE(dead.ready && alive.ready);
        table_reader t({entry(dead.mountpoint), entry(alive.mountpoint)}, 2.0, 0.25);
        std::vector<jfs_space> space;
        jfs_query(t.src, t.rd, space);
        EXPECT_EQ(space[0].status, jfs_status::not_responding);
        EXPECT_EQ(space[1].status, jfs_status::answered);
        EXPECT_EQ(jfs_helper_count(t.rd).alive, 2);

        jfs_load(t.src, t.rd, 0);
        std::vector<pid_t> left;
        for (pid_t pid : children_of(getpid()))
            if (pid != dead.pid && pid != alive.pid)
                left.push_back(pid);
        if (std::string(hang) == "all") {
            EXPECT_EQ(jfs_helper_count(t.rd).alive, 0);
            EXPECT_TRUE(left.empty());
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(kill_pending(left[0]));
        EXPECT_EQ(jfs_helper_count(t.rd).alive, 1);
        // Back on: the dead mount point is not asked again while that
        // helper waits, so no second one is left there.
        jfs_load(t.src, t.rd, 1);
        jfs_query(t.src, t.rd, space);
        EXPECT_EQ(space[0].status, jfs_status::not_responding);
        EXPECT_EQ(space[1].status, jfs_status::answered);
        EXPECT_EQ(jfs_helper_count(t.rd).given_up, 0);
        EXPECT_EQ(jfs_helper_count(t.rd).alive, 2);
        dead.stop();
        EXPECT_TRUE(wait_until([&] { return jfs_helper_count(t.rd).alive == 1; }, 10s));
    }
}

// A helper killed from outside while it waits on a dead filesystem is
// collected, and the mount point is asked again by another.
TEST(jfs_pool, a_helper_killed_from_outside_is_replaced)
{
    PELK_NEED_TEST_FUSE();
    test_fuse dead({"--hang", "all"});
    ASSERT_TRUE(dead.ready);
    table_reader t({entry(dead.mountpoint)}, 1.0, 0.25);
    auto helpers = [&] {
        std::vector<pid_t> out;
        for (pid_t pid : children_of(getpid()))
            if (pid != dead.pid)
                out.push_back(pid);
        return out;
    };
    std::vector<jfs_space> space;
    jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[0].status, jfs_status::not_responding);
    std::vector<pid_t> first = helpers();
    ASSERT_EQ(first.size(), 1u);
    kill(first[0], SIGKILL);
    ASSERT_TRUE(wait_until([&] { return helpers().empty(); }, 10s));
    jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[0].status, jfs_status::not_responding);
    std::vector<pid_t> second = helpers();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
    EXPECT_EQ(jfs_helper_count(t.rd).alive, 1);
}
