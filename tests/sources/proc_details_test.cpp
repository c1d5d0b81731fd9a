#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "sources/proc_procs.h"
#include "sources/procs_reading.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

// statm of real processes: the kernel's order (the sixth value is data and
// stack), a 64-bit value, and a process whose sample has no statm (counted
// as a failure like an unreadable stat).
TEST(proc_details, statm_of_fixture_processes)
{
    reader_on r(fixture_root("goprocinfo"));
    ASSERT_EQ(r.read(), 3);
    proc_detail d = r.details_of(3323);
    ASSERT_TRUE(d.statm_ok);
    const statm_info &m = d.statm;
    EXPECT_EQ(m.statm_size, 4053u);
    EXPECT_EQ(m.statm_resident, 522u);
    EXPECT_EQ(m.statm_share, 174u);
    EXPECT_EQ(m.statm_trs, 174u);
    EXPECT_EQ(m.statm_lrs, 0u);
    EXPECT_EQ(m.statm_drs, 286u);   // the sixth value: data and stack
    EXPECT_EQ(m.statm_dt, 0u);
    EXPECT_EQ(r.rd.failures, 0u);
    EXPECT_FALSE(r.details_of(884).statm_ok);   // no statm in the sample
    EXPECT_EQ(r.rd.failures, 1u);

    reader_on k(fixture_root("procfs-fixtures"));
    ASSERT_EQ(k.read(), 3);
    proc_detail vim = k.details_of(26231);
    ASSERT_TRUE(vim.statm_ok);
    EXPECT_EQ(vim.statm.statm_share, UINT64_MAX);
}

// The view asks for several processes at once: each gets only the files it
// asked for, every command line has a place of its own in the table's
// buffer and is cut to cmd_room; an index outside the table, or a process
// that ended since the listing, gets none (its statm counts as a failure).
TEST(proc_details, each_listed_process_gets_the_files_it_asked_for)
{
    temp_dir root;
    for (int pid : {100, 101, 102}) {
        std::string dir = "proc/" + std::to_string(pid) + "/";
        write_file(root.file(dir + "stat"), stat_line(std::to_string(pid) + " (p)"));
        write_file(root.file(dir + "statm"), std::to_string(pid) + " 2 3 4 0 6 0\n");
        write_file(root.file(dir + "cmdline"), "/bin/p" + std::to_string(pid) + std::string("\0--long-argument\0", 17));
    }
    reader_on r(root.path);
    ASSERT_EQ(r.read(), 3);
    std::filesystem::remove_all(root.file("proc/101"));   // ended after the listing
    auto ask = [](int index, bool statm, bool cmdline) {
        proc_detail d;
        d.index = index;
        d.want_statm = statm;
        d.want_cmdline = cmdline;
        return d;
    };
    r.t.details = {ask(2, true, true), ask(0, false, true), ask(1, true, true),
                   ask(7, true, true), ask(-1, true, false), ask(0, true, false)};
    r.t.cmd_room = 12;
    proc_details(r.src, r.rd, r.t);
    const std::vector<proc_detail> &d = r.t.details;

    EXPECT_TRUE(d[0].statm_ok);
    EXPECT_EQ(d[0].statm.statm_size, 102u);
    EXPECT_EQ(r.cmdline(d[0]), "/bin/p102 -");   // 11 characters and the NUL
    EXPECT_FALSE(d[1].statm_ok);                  // not asked for
    EXPECT_EQ(r.cmdline(d[1]), "/bin/p100 -");
    EXPECT_EQ(d[1].cmd_at, d[0].cmd_at + 12);
    EXPECT_FALSE(d[2].statm_ok);                  // 101 ended
    EXPECT_EQ(d[2].cmd_len, -1);
    for (size_t i : {3u, 4u}) {                   // outside the table
        EXPECT_FALSE(d[i].statm_ok) << i;
        EXPECT_EQ(d[i].cmd_len, -1) << i;
    }
    EXPECT_TRUE(d[5].statm_ok);
    EXPECT_EQ(d[5].statm.statm_size, 100u);
    EXPECT_EQ(d[5].cmd_len, -1);                  // not asked for
    EXPECT_EQ(r.rd.failures, 1u);
    EXPECT_EQ(r.rd.last_failed, std::string("101/statm"));
}
