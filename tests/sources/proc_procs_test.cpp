#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sources/proc_procs.h"
#include "sources/procs_reading.h"
#include "support/program.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

// Real stat files of several kernels: 2.6-era 32-bit (proftpd with 4294967295
// as the rlimit), current x86-64 with 52 fields, a kernel thread with the
// extreme signed values of an unset child time, names with blanks and
// parentheses. The table comes out in pid order whatever the listing's.
TEST(proc_procs, fixture_roots_of_several_kernels)
{
    {
        reader_on r(fixture_root("goprocinfo"));
        ASSERT_EQ(r.read(), 3);
        for (int i = 1; i < r.t.filled; i++)
            EXPECT_LT(r.t.rec[static_cast<size_t>(i) - 1].pi_pid, r.t.rec[static_cast<size_t>(i)].pi_pid);
        const procsinfo *pam = r.find(4854);
        ASSERT_TRUE(pam);
        EXPECT_STREQ(pam->pi_comm, "(sd-pam)");
        EXPECT_EQ(pam->pi_state, 'S');
        EXPECT_EQ(pam->pi_flags, 1077944640u);
        EXPECT_EQ(pam->pi_start_time, 4912u);
        const procsinfo *rs = r.find(884);
        ASSERT_TRUE(rs);
        EXPECT_STREQ(rs->pi_comm, "rs:main Q:Reg");
        EXPECT_EQ(rs->junk, 4);
        const procsinfo *ftp = r.find(3323);
        ASSERT_TRUE(ftp);
        EXPECT_EQ(ftp->pi_minflt, 1311u);
        EXPECT_EQ(ftp->pi_utime, 23u);
        EXPECT_EQ(ftp->pi_stime, 58u);
        EXPECT_EQ(ftp->pi_rss, 522);
        EXPECT_EQ(r.rd.failures, 0u);
    }
    {
        reader_on r(fixture_root("procfs-fixtures"));
        // Its kernel thread sample holds 64-bit extremes in fields the
        // kernel prints as 32-bit ("%d"): that line is refused, counted.
        ASSERT_EQ(r.read(), 3);
        EXPECT_EQ(r.rd.failures, 1u);
        EXPECT_FALSE(r.find(33));
        const procsinfo *odd = r.find(1020);
        ASSERT_TRUE(odd);
        EXPECT_STREQ(odd->pi_comm, "(a b ) ( c d) ");
        EXPECT_EQ(odd->pi_state, 'R');
        EXPECT_EQ(odd->pi_ppid, 28378);
        EXPECT_EQ(odd->pi_start_time, 10839175u);
        EXPECT_EQ(odd->pi_rss, 155);
        std::string ata = read_file(fixture_root("procfs-fixtures") + "/proc/26232/stat");
        size_t cut = 0;
        for (int blanks = 0; blanks < 37; cut++)
            blanks += ata[cut] == ' ';
        ata = ata.substr(0, cut) + "17 0\n";   // fields 38 and 39 as a kernel prints them
        bool ok = false;
        procsinfo t = parsed(ata, &ok);
        ASSERT_TRUE(ok) << ata;
        // The children's times at the ends of the 64-bit range, the
        // limit and the wait channel at 2^64 - 1: the fields after them
        // are still found in place.
        EXPECT_EQ(t.pi_nice, -20);
        EXPECT_EQ(t.junk, 1);
        EXPECT_EQ(t.pi_start_time, 5u);
        EXPECT_EQ(t.pi_rss, 0);
        const procsinfo *vim = r.find(26231);
        ASSERT_TRUE(vim);
        EXPECT_EQ(vim->pi_rss, 1981);
    }
    for (const char *root : {"sysstat-root1", "sysstat-root5", "node_exporter-fixtures", "gopsutil-misc",
                             "gopsutil-lxbrandz"}) {
        reader_on r(fixture_root(root));
        EXPECT_GT(r.read(), 0) << root;
        EXPECT_EQ(r.rd.failures, 0u) << root;
    }
    reader_on sys(fixture_root("sysstat-root1"));
    sys.read();
    const procsinfo *ff = sys.find(8741);
    ASSERT_TRUE(ff);
    EXPECT_STREQ(ff->pi_comm, "firefox");
    EXPECT_EQ(ff->pi_utime, 6962u);
    EXPECT_EQ(ff->pi_stime, 2001u);
    EXPECT_EQ(ff->junk, 67);
    EXPECT_EQ(ff->pi_rss, 83951);   // after a virtual size past 2^31
    reader_on misc(fixture_root("gopsutil-misc"));
    misc.read();
    ASSERT_TRUE(misc.find(68927));
    EXPECT_STREQ(misc.find(68927)->pi_comm, "test(cmd).sh");
}

// A root whose processes vanish between listing and reading, whose files
// are garbled, and whose listing outgrows the table: the bad ones are
// counted and left out without taking an index, nothing is printed, and
// the table grows to hold the rest.
TEST(proc_procs, failures_counted_and_table_grows)
{
    temp_dir root;
    for (int pid = 100; pid < 110; pid++)
        write_file(root.file("proc/" + std::to_string(pid) + "/stat"),
                   stat_line(std::to_string(pid) + " (p" + std::to_string(pid) + ")"));
    std::filesystem::create_directories(root.file("proc/200"));                             // ended: no files
    write_file(root.file("proc/201/stat"), "201 (half) S 1 2\n");   // truncated
    write_file(root.file("proc/self/stat"), stat_line("1 (self)")); // not a process directory
    write_file(root.file("proc/12a/stat"), stat_line("12 (x)"));
    reader_on r(root.path);
    procs_size(r.t, 2);
    ASSERT_EQ(r.t.rec.size(), 130u);
    r.t.rec.resize(3);    // a table smaller than the listing
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.read(), 10);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_GE(r.t.rec.size(), 10u);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(r.t.rec[static_cast<size_t>(i)].pi_pid, 100 + i);
    EXPECT_EQ(r.rd.interval_failures, 2);
    EXPECT_EQ(r.rd.failures, 2u);
    EXPECT_NE(std::string(r.src.errorstr).find("2 process files unreadable"), std::string::npos) << r.src.errorstr;
    // A second reading counts again; the run's total adds up. With
    // PELKERROR (error_on) the count is shown on standard error.
    r.src.error_on = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.read(), 10);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown.rfind("pelk: 2 process files unreadable, e.g. /proc/20", 0), 0u) << shown;
    EXPECT_EQ(r.rd.failures, 4u);
}

// In re-open mode (PELKBUG1) nothing stays open between readings, /proc
// included: a root whose proc link is switched to another tree between
// readings is read from the new tree, statm and command lines too. By
// default /proc stays open, as the kernel's does.
TEST(proc_procs, reopen_mode_follows_a_switched_proc_link)
{
    temp_dir root;
    for (int pid : {100, 101})
        write_file(root.file("a/proc/" + std::to_string(pid) + "/stat"), stat_line(std::to_string(pid) + " (a)"));
    write_file(root.file("b/proc/200/stat"), stat_line("200 (b)"));
    write_file(root.file("b/proc/200/statm"), "900 300 200 50 0 400 0\n");
    write_file(root.file("b/proc/200/cmdline"), std::string("/bin/b\0-x\0", 9));
    auto point_at = [&](const std::string &tree) {
        std::filesystem::create_symlink(tree + "/proc", root.file("next"));
        std::filesystem::rename(root.file("next"), root.file("proc"));
    };
    for (int reread : {1, 0}) {
        point_at("a");
        reader_on r(root.path);
        r.src.reread = reread;
        ASSERT_EQ(r.read(), 2);
        point_at("b");
        if (!reread) {
            EXPECT_EQ(r.read(), 2);   // the tree opened first
            continue;
        }
        ASSERT_EQ(r.read(), 1);
        EXPECT_TRUE(r.find(200));
        proc_detail d = r.details_of(200);
        EXPECT_TRUE(d.statm_ok);
        EXPECT_EQ(d.statm.statm_resident, 300u);
        EXPECT_EQ(r.cmdline(d), "/bin/b -x");
        EXPECT_EQ(r.rd.dirfd, -1);   // nothing left open
    }
}

TEST(proc_procs, unlistable_proc_gives_no_processes)
{
    temp_dir root;
    reader_on r(root.path + "/missing");
    r.t.filled = 5;
    EXPECT_EQ(r.read(), 0);
    EXPECT_EQ(r.t.filled, 0);
    EXPECT_STREQ(r.src.errorstr, "opendir(/proc) failed");
    EXPECT_EQ(procs_count(r.src, r.rd), 0);
}

// This machine: our own process is listed with the name the kernel gives
// it, start-up facts come from the system.
TEST(proc_procs, this_machine_lists_our_own_process)
{
    reader_on r("");
    EXPECT_EQ(r.rd.page_kb, sysconf(_SC_PAGESIZE) / 1024);
    EXPECT_EQ(r.rd.ticks, sysconf(_SC_CLK_TCK));
    int counted = procs_count(r.src, r.rd);
    EXPECT_GT(counted, 1);
    r.rd.want_io = 1;
    EXPECT_GT(r.read(), 1);
    const procsinfo *me = r.find(getpid());
    ASSERT_TRUE(me);
    EXPECT_EQ(me->pi_ppid, getppid());
    EXPECT_GE(me->io_bytes, 0);   // our own io is readable
    proc_detail d = r.details_of(getpid());
    EXPECT_TRUE(d.statm_ok);
    EXPECT_GT(d.statm.statm_resident, 0u);
    EXPECT_NE(r.cmdline(d).find("pelk_tests"), std::string::npos) << r.cmdline(d);
}

namespace {

// A child spinning on the CPU: with threads, its first thread sleeps and
// the others spin.
pid_t start_spinner(int threads)
{
    pid_t pid = fork();
    if (pid == 0) {
        auto spin = [] {
            volatile bool stop = false;
            while (!stop) {
            }
        };
        if (threads == 0)
            spin();
        for (int k = 0; k < threads; k++)
            std::thread(spin).detach();
        pause();
        _exit(0);
    }
    return pid;
}

uint64_t ticks_of(const procsinfo *r)
{
    return r ? r->pi_utime + r->pi_stime : 0;
}

} // namespace

// On procfs, a process whose one thread has not run since the last
// reading is carried from that reading's record instead of having its
// stat read. Processes that run are always read afresh: a busy one, and
// one whose first thread sleeps while another spins. Carrying needs the
// table of the reader's latest reading, and the io of every process when
// io is read.
TEST(proc_procs, sleeping_processes_are_carried_from_the_last_reading)
{
    reader_on r("");
    procs_table other;
    pid_t sleeper = start_child();
    pid_t busy = start_spinner(0);
    pid_t threaded = start_spinner(1);
    // A reading into the table before the latest, from the table given.
    procs_table *now = &r.t, *last = &other;
    auto reading = [&](const procs_table *from) {
        std::swap(now, last);
        proc_procs(r.src, r.rd, *now, from);
        return r.rd.carried;
    };
    auto rec = [&](pid_t pid) -> const procsinfo * {
        for (int i = 0; i < now->filled; i++)
            if (now->rec[static_cast<size_t>(i)].pi_pid == pid)
                return &now->rec[static_cast<size_t>(i)];
        return nullptr;
    };
    EXPECT_EQ(reading(nullptr), 0);
    ASSERT_TRUE(rec(sleeper) && rec(busy) && rec(threaded));
    procsinfo slept = *rec(sleeper);
    uint64_t busy_from = ticks_of(rec(busy)), threaded_from = ticks_of(rec(threaded));
    EXPECT_GT(reading(now), 0);
    ASSERT_TRUE(rec(sleeper));
    EXPECT_EQ(rec(sleeper)->pi_runtime, slept.pi_runtime);
    EXPECT_EQ(rec(sleeper)->pi_start_time, slept.pi_start_time);
    EXPECT_GT(rec(sleeper)->pi_read_at, slept.pi_read_at);
    // The spinners' CPU time grows from reading to reading.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((ticks_of(rec(busy)) < busy_from + 3 || ticks_of(rec(threaded)) < threaded_from + 3) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reading(now);
    }
    EXPECT_GE(ticks_of(rec(busy)), busy_from + 3);
    EXPECT_GE(ticks_of(rec(threaded)), threaded_from + 3);
    EXPECT_EQ(rec(threaded)->junk, 2);

    // Nothing is carried without the latest reading's table: none given,
    // one of an older reading, or carrying switched off.
    EXPECT_EQ(reading(nullptr), 0);
    reading(nullptr);
    EXPECT_EQ(reading(last), 0);   // the table read two readings ago
    EXPECT_GT(reading(now), 0);
    r.rd.carry = 0;
    EXPECT_EQ(reading(now), 0);
    r.rd.carry = 1;
    // Reading io: the first reading with it reads every process.
    r.rd.want_io = 1;
    EXPECT_EQ(reading(now), 0);
    EXPECT_GT(reading(now), 0);
    ASSERT_TRUE(rec(getpid()));
    EXPECT_GE(rec(getpid())->io_bytes, 0);
    for (pid_t pid : {sleeper, busy, threaded})
        end_child(pid);
}
