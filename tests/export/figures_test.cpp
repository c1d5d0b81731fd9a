// The figures of a capture file as named series: every section under its
// metric name with the file's values, and the recorder's marks for figures
// it could not read left out.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

#include "capture_reader/capture_reader.h"
#include "capture_synth.h"
#include "export/figures.h"
#include "export_support.h"

namespace pelk::test {
namespace {

using labels = std::vector<std::pair<std::string, std::string>>;

const export_series *find_series(const std::vector<export_series> &all, const std::string &family, const labels &l)
{
    for (const export_series &s : all)
        if (s.family == family && s.labels == l)
            return &s;
    return nullptr;
}

bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

TEST(export_figures, every_section_under_its_name_with_the_file_values)
{
    capture_data d = read_capture(synth::synth_capture(small_shape()));
    ASSERT_TRUE(d.problems.empty());
    std::vector<export_series> all = capture_series(d);

    struct want {
        std::string family;
        labels l;
        std::string section, column;
    };
    const std::vector<want> table = {
        {"pelk_cpu_user_percent", {{"cpu", "0"}}, "CPU01", "User%"},
        {"pelk_cpu_wait_percent", {{"cpu", "3"}}, "CPU04", "Wait%"},
        {"pelk_cpu_total_idle_percent", {}, "CPU_ALL", "Idle%"},
        {"pelk_cpus", {}, "CPU_ALL", "CPUs"},
        {"pelk_cpu_total_user_ticks", {}, "CPUTICKS_ALL", "user"},
        {"pelk_memory_free_megabytes", {}, "MEM", "memfree"},
        {"pelk_memory_swap_free_megabytes", {}, "MEM", "swapfree"},
        {"pelk_proc_context_switches_per_second", {}, "PROC", "pswitch"},
        {"pelk_vm_nr_dirty_pages", {}, "VM", "nr_dirty"},
        {"pelk_vm_pgpgin_per_interval", {}, "VM", "pgpgin"},
        {"pelk_hugepages_free_pages", {}, "HUGEPAGES", "HugeFree"},
        {"pelk_network_read_kilobytes_per_second", {{"interface", "lo"}}, "NET", "lo-read-KB/s"},
        {"pelk_network_write_packets_per_second", {{"interface", "eth0"}}, "NETPACKET", "eth0-write/s"},
        {"pelk_disk_read_kilobytes_per_second", {{"disk", "sdb"}}, "DISKREAD", "sdb"},
        {"pelk_disk_block_size_kilobytes", {{"disk", "sdh"}}, "DISKBSIZE", "sdh"},
        {"pelk_disk_group_busy_percent", {{"group", "group1"}}, "DGBUSY", "group1"},
        {"pelk_filesystem_used_percent", {{"mount", "/boot"}}, "JFSFILE", "/boot"},
        {"pelk_nfs_client_v3_operations_per_second", {{"op", "read"}}, "NFSCLIV3", "read"},
        {"pelk_nfs_server_v2_operations_per_second", {{"op", "getattr"}}, "NFSSVRV2", "getattr"},
    };
    for (const want &w : table) {
        SCOPED_TRACE(w.family);
        const export_series *s = find_series(all, w.family, w.l);
        ASSERT_NE(s, nullptr);
        const capture_section *sec = find_section(d, w.section);
        ASSERT_NE(sec, nullptr);
        int col = column_index(*sec, w.column);
        ASSERT_GE(col, 0);
        ASSERT_EQ(s->values.size(), d.snapshots.size());
        for (size_t i = 0; i < d.snapshots.size(); ++i)
            EXPECT_TRUE(same(s->values[i], sec->rows[i][size_t(col)])) << i;
    }

    // Busy is user + sys, per CPU and for all of them.
    const capture_section *cpu4 = find_section(d, "CPU04");
    const export_series *busy = find_series(all, "pelk_cpu_busy_percent", {{"cpu", "3"}});
    ASSERT_TRUE(busy && cpu4);
    for (size_t i = 0; i < d.snapshots.size(); ++i)
        EXPECT_DOUBLE_EQ(busy->values[i], cpu4->rows[i][0] + cpu4->rows[i][1]);
    EXPECT_NE(find_series(all, "pelk_cpu_total_busy_percent", {}), nullptr);

    // The recorder's marks: -1 (bigfree), -0.0 (hightotal) and a busy
    // figure out of range (disk sdh at the burst) are no values.
    EXPECT_EQ(find_series(all, "pelk_memory_big_free_megabytes", {}), nullptr);
    EXPECT_EQ(find_series(all, "pelk_memory_high_total_megabytes", {}), nullptr);
    const capture_section *dbusy = find_section(d, "DISKBUSY");
    const export_series *sdh = find_series(all, "pelk_disk_busy_percent", {{"disk", "sdh"}});
    ASSERT_TRUE(dbusy && sdh);
    int marked = 0;
    for (size_t i = 0; i < d.snapshots.size(); ++i) {
        if (dbusy->rows[i][7] > 100) {
            ++marked;
            EXPECT_TRUE(std::isnan(sdh->values[i]));
        } else {
            EXPECT_EQ(sdh->values[i], dbusy->rows[i][7]);
        }
    }
    EXPECT_EQ(marked, 1);

    // Top processes: one series per process, values where it was listed.
    const export_series *pg =
        find_series(all, "pelk_process_cpu_percent", {{"pid", "1000"}, {"command", "postgres"}});
    ASSERT_NE(pg, nullptr);
    size_t listed = 0;
    for (const capture_top &t : d.top) {
        if (t.pid == 1000) {
            EXPECT_EQ(value_at(*pg, t.snapshot), t.cpu);
            ++listed;
        }
    }
    EXPECT_EQ(pg->values.size(), listed);   // only where it was listed
    EXPECT_NE(find_series(all, "pelk_process_resident_kilobytes", {{"pid", "1014"}, {"command", "worker,a"}}),
              nullptr);

    // Names in the ecosystem's form, each series once.
    std::regex name("pelk_[a-z0-9_]*[a-z0-9]");
    std::set<std::string> seen;
    for (const export_series &s : all) {
        EXPECT_TRUE(std::regex_match(s.family, name)) << s.family;
        std::string key = s.family;
        for (auto &[k, v] : s.labels)
            key += "," + k + "=" + v;
        EXPECT_TRUE(seen.insert(key).second) << key;
    }
}

// Values the recorder marks as unknown are left out: -1, and the busy
// shares' out-of-range marker; a fully busy disk is a value.
TEST(export_figures, markers_are_gaps_and_full_busy_is_a_value)
{
    struct value_case {
        const char *section;
        double in;
        bool missing;
    } cases[] = {
        {"DISKBUSY", 101.0, true}, {"DGBUSY", 101.0, true},   {"DISKBUSY", 100.0, false},
        {"DGBUSY", 100.0, false},  {"DISKREAD", 101.0, false}, {"CPU_ALL", -1.0, true},
        {"MEM", 0.0, false},
    };
    for (const value_case &c : cases) {
        double v = export_value(c.section, c.in);
        EXPECT_EQ(std::isnan(v), c.missing) << c.section << " " << c.in;
        if (!c.missing) {
            EXPECT_EQ(v, c.in);
        }
    }
}

} // namespace
} // namespace pelk::test
