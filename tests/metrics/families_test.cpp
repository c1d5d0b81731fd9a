// The families of a scrape from one reading: whole texts of fixture roots
// against golden files, and the rules that a fixture does not show (a
// filesystem that does not answer, files that cannot be read, processes
// with odd names).
#include <gtest/gtest.h>

#include <cstdlib>

#include "metrics/families.h"
#include "metrics/reading.h"
#include "support/program.h"
#include "support/support.h"

namespace pelk::test {
namespace {

// The text of the first scrape of an endpoint on a fixture root.
std::string scrape_of(const std::string &root_name, metrics_format f)
{
    settings set;
    host_facts host = fixed_host();
    metrics_reading m;
    metrics_reading_start(m, root_from(fixture_root(root_name).c_str()), set, host);
    metrics_read(m, set);
    exposition x;
    metrics_text(x, metrics_input_of(m), f);
    metrics_reading_end(m);
    return x.out;
}

// To regenerate after a deliberate change of a family, run with
// PELK_WRITE_GOLDEN=1 and review the difference line by line.
TEST(metrics_families, fixture_roots_match_golden)
{
    // A machine of 2019 with NFS client and server counters, and one of a
    // 2.4 kernel: no vmstat, no diskstats, the disks of /proc/partitions.
    for (const char *root : {"sysstat-root1", "lkml-2.4.23-raid"}) {
        SCOPED_TRACE(root);
        std::string text = scrape_of(root, metrics_format::text);
        std::string golden = fixture_path(std::string("golden/metrics-") + root + ".txt");
        if (std::getenv("PELK_WRITE_GOLDEN")) {
            write_file(golden, text);
            continue;
        }
        std::vector<std::string> got = split_lines(text), want = split_lines(read_file(golden));
        ASSERT_FALSE(want.empty()) << golden;
        for (size_t i = 0; i < std::max(got.size(), want.size()); i++)
            ASSERT_EQ(i < got.size() ? got[i] : "<none>", i < want.size() ? want[i] : "<none>")
                << "first difference at line " << i + 1;
    }
}

TEST(metrics_families, openmetrics_names_families_without_their_suffix)
{
    std::string om = scrape_of("sysstat-root1", metrics_format::openmetrics);
    std::string text = scrape_of("sysstat-root1", metrics_format::text);
    EXPECT_TRUE(contains(om, "# TYPE pelk_cpu_seconds counter\n# HELP pelk_cpu_seconds ")) << om.substr(0, 400);
    EXPECT_TRUE(contains(om, "# TYPE pelk_build info\n"));
    EXPECT_EQ(om.substr(om.size() - 6), "# EOF\n");
    // The samples are the same in both.
    auto samples = [](const std::string &t) {
        std::string out;
        for (const std::string &l : split_lines(t))
            if (!l.empty() && l[0] != '#')
                out += l + "\n";
        return out;
    };
    EXPECT_EQ(samples(om), samples(text));
}

std::string families_of(const metrics_input &in)
{
    exposition x;
    metrics_text(x, in, metrics_format::text);
    return x.out;
}

TEST(metrics_families, a_filesystem_that_does_not_answer_is_down_not_empty)
{
    data p;
    std::vector<int> ids;
    std::vector<jfs> table = {{"/", "/dev/sda1", "ext4"},          {"/mnt/share", "srv:/x", "nfs"},
                              {"/mnt/odd", "fuse", "fuse"},         {"/mnt/gone", "/dev/sdb1", "xfs"},
                              {"/proc", "proc", "proc"},            {"/", "/dev/sda1", "ext4"}};
    auto answered = [](uint64_t blocks, uint64_t bfree, uint64_t bavail) {
        jfs_space s;
        s.status = jfs_status::answered;
        s.f_blocks = blocks, s.f_bfree = bfree, s.f_bavail = bavail, s.f_frsize = 4096;
        return s;
    };
    jfs_space down, failed, gone, proc;
    down.status = jfs_status::not_responding;
    failed.status = jfs_status::statfs_failed;
    gone.status = jfs_status::not_mounted;
    proc.status = jfs_status::answered;
    p.jfs = {answered(100, 40, 30), down, failed, gone, proc, answered(1, 1, 1)};
    std::string t = families_of(metrics_input{p, ids, table, nullptr, 100, {}});
    EXPECT_TRUE(contains(t, "pelk_filesystem_up{mountpoint=\"/\",fstype=\"ext4\"} 1\n")) << t;
    EXPECT_TRUE(contains(t, "pelk_filesystem_up{mountpoint=\"/mnt/share\",fstype=\"nfs\"} 0\n")) << t;
    EXPECT_TRUE(contains(t, "pelk_filesystem_up{mountpoint=\"/mnt/odd\",fstype=\"fuse\"} 0\n")) << t;
    EXPECT_TRUE(contains(t, "pelk_filesystem_size_bytes{mountpoint=\"/\",fstype=\"ext4\"} 409600\n")) << t;
    EXPECT_TRUE(contains(t, "pelk_filesystem_free_bytes{mountpoint=\"/\",fstype=\"ext4\"} 163840\n")) << t;
    EXPECT_TRUE(contains(t, "pelk_filesystem_avail_bytes{mountpoint=\"/\",fstype=\"ext4\"} 122880\n")) << t;
    // No size for the ones down, nothing at all for one not mounted or
    // under /proc, and the second entry of "/" left out.
    EXPECT_EQ(lines_starting(t, "pelk_filesystem_size_bytes{").size(), 1u) << t;
    EXPECT_EQ(lines_starting(t, "pelk_filesystem_up{").size(), 3u) << t;
    EXPECT_FALSE(contains(t, "/mnt/gone")) << t;
    EXPECT_FALSE(contains(t, "\"/proc\"")) << t;
}

TEST(metrics_families, what_could_not_be_read_is_left_out)
{
    data p;
    p.cpuN.resize(2);
    p.cpuN[0].online = 1;
    p.cpuN[0].user = 500, p.cpuN[0].nice = 200, p.cpuN[0].idle = 1000;
    p.cpuN[1].online = 0;   // offline: no series
    p.cpu_total.ctxt = -1;  // a line the kernel did not print
    p.cpu_total.intr = 42;
    p.mem.memtotal = 1000;
    p.mem.memfree = -1;     // a key the kernel did not print
    std::vector<int> ids = {3, 7};
    std::vector<jfs> none;
    source_health ok;
    ok.stat = ok.mem = true;
    std::string t = families_of(metrics_input{p, ids, none, nullptr, 100, ok});
    // The kernel's user ticks hold the nice ones: apart here.
    EXPECT_TRUE(contains(t, "pelk_cpu_seconds_total{cpu=\"3\",mode=\"user\"} 3\n")) << t;
    EXPECT_TRUE(contains(t, "pelk_cpu_seconds_total{cpu=\"3\",mode=\"nice\"} 2\n")) << t;
    EXPECT_TRUE(contains(t, "pelk_cpu_seconds_total{cpu=\"3\",mode=\"idle\"} 10\n")) << t;
    EXPECT_FALSE(contains(t, "cpu=\"7\"")) << t;
    EXPECT_TRUE(contains(t, "pelk_cpus_online 1\n")) << t;
    EXPECT_TRUE(contains(t, "pelk_interrupts_total 42\n")) << t;
    EXPECT_FALSE(contains(t, "pelk_context_switches")) << t;
    EXPECT_TRUE(contains(t, "pelk_memory_total_bytes 1024000\n")) << t;
    EXPECT_FALSE(contains(t, "pelk_memory_free_bytes")) << t;

    // The same reading, its files unreadable: the figures of an older text
    // are not served.
    std::string none_read = families_of(metrics_input{p, ids, none, nullptr, 100, {}});
    EXPECT_FALSE(contains(none_read, "pelk_cpu")) << none_read;
    EXPECT_FALSE(contains(none_read, "pelk_memory")) << none_read;
    EXPECT_FALSE(contains(none_read, "pelk_load1")) << none_read;
    EXPECT_FALSE(contains(none_read, "pelk_vm_")) << none_read;
}

TEST(metrics_families, process_labels_are_sanitised_and_escaped)
{
    data p;
    p.procs.rec.resize(2);
    p.procs.page_kb = 4;
    procsinfo &a = p.procs.rec[0];
    a.pi_pid = 42;
    std::snprintf(a.pi_comm, sizeof a.pi_comm, "%s", "ev\x1b[2Jil\"q\\ \xff");
    a.pi_utime = 150, a.pi_stime = 50, a.pi_rss = 10, a.pi_majflt = 3;
    p.procs.rec[1].pi_pid = 7;
    std::snprintf(p.procs.rec[1].pi_comm, sizeof p.procs.rec[1].pi_comm, "%s", "plain");
    std::vector<top_row> listed(1);
    listed[0].index = 0;   // only the first is listed
    std::vector<int> ids;
    std::vector<jfs> none;
    std::string t = families_of(metrics_input{p, ids, none, &listed, 100, {}});
    // shown_text: the escape and the stray byte as \xHH, the backslash
    // doubled; then the label rule escapes backslashes and the quote.
    const std::string cmd = "command=\"ev\\\\x1b[2Jil\\\"q\\\\\\\\ \\\\xff\"";
    EXPECT_TRUE(contains(t, "pelk_process_cpu_seconds_total{pid=\"42\"," + cmd + ",mode=\"user\"} 1.5\n")) << t;
    EXPECT_TRUE(contains(t, "pelk_process_cpu_seconds_total{pid=\"42\"," + cmd + ",mode=\"system\"} 0.5\n")) << t;
    EXPECT_TRUE(contains(t, "pelk_process_resident_memory_bytes{pid=\"42\"," + cmd + "} 40960\n")) << t;
    EXPECT_TRUE(contains(t, "pelk_process_major_page_faults_total{pid=\"42\"," + cmd + "} 3\n")) << t;
    EXPECT_FALSE(contains(t, "plain")) << t;
    for (char c : t)
        EXPECT_FALSE(c == '\x1b' || c == '\xff');
}

} // namespace
} // namespace pelk::test
