#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sources/proc_procs.h"
#include "sources/procs_reading.h"
#include "support/fuse.h"
#include "support/program.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// Runs body in a child process: true when it returned true within the
// deadline. A reading that waits on a FIFO never returns.
bool finishes_within(double seconds, const std::function<bool()> &body)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(body() ? 0 : 1);
    child_end end = wait_child(pid, seconds);
    return !end.timed_out && end.status == 0;
}

} // namespace

// A replayed root whose per-process files are FIFOs (stat, statm, cmdline,
// io) or a device: each is refused like a kernel file that is not a
// regular file, counted, and the reading goes on at once.
TEST(proc_pid_files, per_process_files_that_are_not_regular_are_refused)
{
    temp_dir root;
    for (int pid : {10, 20, 30})
        write_file(root.file("proc/" + std::to_string(pid) + "/stat"), stat_line(std::to_string(pid) + " (p)"));
    std::filesystem::remove(root.file("proc/10/stat"));
    ASSERT_EQ(mkfifo(root.file("proc/10/stat").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(root.file("proc/20/statm").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(root.file("proc/20/cmdline").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(root.file("proc/30/io").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", root.file("proc/30/statm"));
    EXPECT_TRUE(finishes_within(30, [&] {
        reader_on r(root.path);
        r.rd.want_io = 1;
        if (r.read() != 2 || r.find(10) || !r.find(30) || r.find(30)->io_bytes != -1)
            return false;
        proc_detail twenty = r.details_of(20);
        proc_detail thirty = r.details_of(30);
        return !twenty.statm_ok && twenty.cmd_len == -1 && !thirty.statm_ok && r.rd.failures == 3;
    }));
}

// On procfs each stat stays open between readings. A process that ends is
// gone from the next reading (its kept descriptor no longer reads), a new
// one appears, and when descriptors run out the reader opens and closes the
// rest instead of losing processes.
TEST(proc_pid_files, kept_stat_descriptors_on_procfs)
{
    int before = open_descriptors();
    {
        reader_on r("");
        pid_t a = start_child();
        r.read();
        ASSERT_TRUE(r.rd.keep);
        EXPECT_EQ(r.rd.kept.size(), static_cast<size_t>(r.t.filled));
        ASSERT_TRUE(r.find(a));
        end_child(a);
        pid_t b = start_child();
        r.read();
        EXPECT_FALSE(r.find(a));
        EXPECT_TRUE(r.find(b));
        end_child(b);

        rlimit was{};
        getrlimit(RLIMIT_NOFILE, &was);
        rlimit tight = was;
        tight.rlim_cur = static_cast<rlim_t>(open_descriptors() - static_cast<int>(r.rd.held) + 20);
        procs_close(r.rd);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        int full = r.read();
        int again = r.read();
        setrlimit(RLIMIT_NOFILE, &was);
        EXPECT_LE(r.rd.held, 22u);
        // Far more processes than descriptors, and none lost for want of one.
        EXPECT_GT(full, 40);
        EXPECT_GT(again, 40);
        EXPECT_TRUE(r.find(getpid()));
        EXPECT_TRUE(r.find(getppid()));
        EXPECT_TRUE(r.find(1));
    }
    EXPECT_EQ(open_descriptors(), before);
}
