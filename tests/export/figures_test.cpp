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
#include "export/units.h"
#include "capture_reader/zone.h"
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

// The file's figures in base units: shares / 100, KB and MB as bytes.
double in_base(const std::string &section, double v, figure_unit unit)
{
    return in_base_unit(export_value(section, v), unit);
}

TEST(export_figures, every_section_under_its_name_in_base_units)
{
    capture_data d = read_capture(synth::synth_capture(small_shape()));
    ASSERT_TRUE(d.problems.empty());
    capture_zone utc;
    std::string error;
    ASSERT_TRUE(parse_zone("UTC", utc, error));
    const std::vector<int64_t> times = snapshot_epochs(d, utc);
    std::vector<export_series> all = capture_series(d, times).series;

    struct want {
        std::string family;
        labels l;
        std::string section, column;
        figure_unit unit;
        bool rate;   // a count per interval, exported per second and left out of T0001
    };
    const figure_unit as_is = figure_unit::as_is, pct = figure_unit::percent, kb = figure_unit::kilobytes,
                      mb = figure_unit::megabytes;
    const std::vector<want> table = {
        {"pelk_cpu_ratio", {{"cpu", "0"}, {"mode", "user"}}, "CPU01", "User%", pct, false},
        {"pelk_cpu_ratio", {{"cpu", "3"}, {"mode", "iowait"}}, "CPU04", "Wait%", pct, false},
        {"pelk_cpu_total_ratio", {{"mode", "idle"}}, "CPU_ALL", "Idle%", pct, false},
        {"pelk_cpu_total_ratio", {{"mode", "system"}}, "CPU_ALL", "Sys%", pct, false},
        {"pelk_cpus", {}, "CPU_ALL", "CPUs", as_is, false},
        {"pelk_cpu_total_ticks_per_second", {{"mode", "user"}}, "CPUTICKS_ALL", "user", as_is, true},
        {"pelk_cpu_total_ticks_per_second", {{"mode", "softirq"}}, "CPUTICKS_ALL", "softirq", as_is, true},
        {"pelk_memory_free_bytes", {}, "MEM", "memfree", mb, false},
        {"pelk_memory_swap_free_bytes", {}, "MEM", "swapfree", mb, false},
        {"pelk_proc_runnable", {}, "PROC", "Runnable", as_is, false},
        {"pelk_vm_dirty_pages", {}, "VM", "nr_dirty", as_is, false},
        {"pelk_vm_page_table_pages", {}, "VM", "nr_page_table_pages", as_is, false},
        {"pelk_vm_pgpgin_per_second", {}, "VM", "pgpgin", as_is, true},
        {"pelk_hugepages_free", {}, "HUGEPAGES", "HugeFree", as_is, false},
        {"pelk_hugepage_size_bytes", {}, "HUGEPAGES", "HugeSizeMB", mb, false},
        {"pelk_network_receive_bytes_per_second", {{"device", "lo"}}, "NET", "lo-read-KB/s", kb, false},
        {"pelk_network_transmit_packets_per_second", {{"device", "eth0"}}, "NETPACKET", "eth0-write/s", as_is, false},
        {"pelk_disk_busy_ratio", {{"device", "sdc"}}, "DISKBUSY", "sdc", pct, false},
        {"pelk_disk_read_bytes_per_second", {{"device", "sdb"}}, "DISKREAD", "sdb", kb, false},
        {"pelk_disk_transfer_size_bytes", {{"device", "sdh"}}, "DISKBSIZE", "sdh", kb, false},
        {"pelk_disk_group_busy_ratio", {{"group", "group1"}}, "DGBUSY", "group1", pct, false},
        {"pelk_filesystem_used_ratio", {{"mountpoint", "/boot"}}, "JFSFILE", "/boot", pct, false},
    };
    for (const want &w : table) {
        SCOPED_TRACE(w.family + " " + w.column);
        const export_series *s = find_series(all, w.family, w.l);
        ASSERT_NE(s, nullptr);
        const capture_section *sec = find_section(d, w.section);
        ASSERT_NE(sec, nullptr);
        int col = column_index(*sec, w.column);
        ASSERT_GE(col, 0);
        ASSERT_EQ(s->values.size(), d.snapshots.size());
        for (size_t i = 0; i < d.snapshots.size(); ++i) {
            double v = in_base(w.section, sec->rows[i][size_t(col)], w.unit);
            if (w.rate)
                v = i == 0 ? capture_missing : v / double(times[i] - times[i - 1]);
            EXPECT_TRUE(same(s->values[i], v)) << i << ": " << s->values[i] << " vs " << v;
        }
    }

    // Rates measured against a previous reading (context switches, forks,
    // NFS) have none in T0001; the rest of PROC does.
    for (const char *family : {"pelk_proc_context_switches_per_second", "pelk_proc_forks_per_second"}) {
        const export_series *s = find_series(all, family, {});
        ASSERT_NE(s, nullptr) << family;
        EXPECT_TRUE(std::isnan(s->values[0])) << family;
        EXPECT_FALSE(std::isnan(s->values[1])) << family;
    }
    const export_series *nfs = find_series(all, "pelk_nfs_client_v3_operations_per_second", {{"operation", "read"}});
    ASSERT_NE(nfs, nullptr);
    EXPECT_TRUE(std::isnan(nfs->values[0]));
    EXPECT_EQ(nfs->values[1], find_section(d, "NFSCLIV3")->rows[1][size_t(column_index(*find_section(d, "NFSCLIV3"), "read"))]);
    EXPECT_FALSE(std::isnan(find_series(all, "pelk_proc_runnable", {})->values[0]));

    // Busy is user + sys, per CPU and for all of them, as a ratio.
    const capture_section *cpu4 = find_section(d, "CPU04");
    const export_series *busy = find_series(all, "pelk_cpu_busy_ratio", {{"cpu", "3"}});
    ASSERT_TRUE(busy && cpu4);
    for (size_t i = 0; i < d.snapshots.size(); ++i)
        EXPECT_DOUBLE_EQ(busy->values[i], (cpu4->rows[i][0] + cpu4->rows[i][1]) / 100);
    EXPECT_NE(find_series(all, "pelk_cpu_total_busy_ratio", {}), nullptr);

    // The recorder's marks: -1 (bigfree), -0.0 (hightotal) and a busy
    // figure out of range (disk sdh at the burst) are no values.
    EXPECT_EQ(find_series(all, "pelk_memory_big_free_bytes", {}), nullptr);
    EXPECT_EQ(find_series(all, "pelk_memory_high_total_bytes", {}), nullptr);
    const capture_section *dbusy = find_section(d, "DISKBUSY");
    const export_series *sdh = find_series(all, "pelk_disk_busy_ratio", {{"device", "sdh"}});
    ASSERT_TRUE(dbusy && sdh);
    int marked = 0;
    for (size_t i = 0; i < d.snapshots.size(); ++i) {
        if (dbusy->rows[i][7] > 100) {
            ++marked;
            EXPECT_TRUE(std::isnan(sdh->values[i]));
        } else {
            EXPECT_EQ(sdh->values[i], in_base_unit(dbusy->rows[i][7], figure_unit::percent));
        }
    }
    EXPECT_EQ(marked, 1);

    // Top processes only when asked for: one series per process, values
    // where it was listed.
    for (const export_series &s : all)
        EXPECT_NE(s.family.rfind("pelk_process_", 0), 0u) << s.family;
    std::vector<export_series> with = capture_series(d, times, {.processes = true}).series;
    const export_series *pg = find_series(with, "pelk_process_cpu_ratio", {{"pid", "1000"}, {"command", "postgres"}});
    ASSERT_NE(pg, nullptr);
    size_t listed = 0;
    for (const capture_top &t : d.top) {
        if (t.pid == 1000) {
            EXPECT_EQ(value_at(*pg, t.snapshot), in_base_unit(t.cpu, figure_unit::percent));
            ++listed;
        }
    }
    EXPECT_EQ(pg->values.size(), listed);   // only where it was listed
    EXPECT_NE(find_series(with, "pelk_process_resident_bytes", {{"pid", "1014"}, {"command", "worker,a"}}), nullptr);

    // Names in the ecosystem's form, each series once, no unit twice.
    std::regex name("pelk_[a-z0-9_]*[a-z0-9]");
    std::set<std::string> seen;
    for (const export_series &s : with) {
        EXPECT_TRUE(std::regex_match(s.family, name)) << s.family;
        for (const char *twice : {"_pages_pages", "_bytes_bytes", "_percent", "_kilobytes", "_megabytes",
                                  "_per_interval"})
            EXPECT_EQ(s.family.find(twice), std::string::npos) << s.family;
        std::string key = s.family;
        for (auto &[k, v] : s.labels)
            key += "," + k + "=" + v;
        EXPECT_TRUE(seen.insert(key).second) << key;
    }
}

// The run's first snapshot holds no rates measured against a previous
// reading and no counts per interval, whether the file is in spreadsheet
// or rrd form; a file that does not hold T0001 keeps its first line.
TEST(export_figures, what_the_first_snapshot_cannot_measure_is_left_out)
{
    const std::string head = "AAA,host,h\nAAA,interval,60\n"
                             "PROC,Processes h,Runnable,Swap-in,pswitch,syscall,read,write,fork,exec,sem,msg\n"
                             "VM,Paging and Virtual Memory,nr_dirty,pgfault\n";
    auto snapshot = [](int n, const char *clock) {
        std::string tag = "T000" + std::to_string(n);
        return "ZZZZ," + tag + "," + clock + ",05-MAR-2024\nPROC," + tag + ",2.0,-1.0,120.0,-1.0,-1.0,-1.0,3.0,-1.0,-1.0,-1.0\nVM," +
               tag + ",50,600\n";
    };
    struct start_case {
        const char *what;
        std::string text;
        bool first_left_out;
    };
    const std::vector<start_case> cases = {
        {"from T0001", head + snapshot(1, "10:00:00") + snapshot(2, "10:01:00"), true},
        {"from T0002", head + snapshot(2, "10:01:00") + snapshot(3, "10:02:00"), false},
        {"rrd form", "VM,Paging and Virtual Memory,nr_dirty,pgfault\n"
                     "PROC,Processes h,Runnable,Swap-in,pswitch,syscall,read,write,fork,exec,sem,msg\n"
                     "rrdtool update proc.rrd 1709632800:2.0:-1.0:120.0:-1.0:-1.0:-1.0:3.0:-1.0:-1.0:-1.0\n"
                     "rrdtool update vm.rrd 1709632800:50:600\n"
                     "rrdtool update proc.rrd 1709632860:2.0:-1.0:120.0:-1.0:-1.0:-1.0:3.0:-1.0:-1.0:-1.0\n"
                     "rrdtool update vm.rrd 1709632860:50:600\n",
         true},
    };
    for (const start_case &c : cases) {
        SCOPED_TRACE(c.what);
        capture_data d = read_capture(c.text);
        ASSERT_TRUE(d.problems.empty()) << d.problems[0].text;
        ASSERT_EQ(d.snapshots.size(), 2u);
        std::vector<export_series> all = capture_series(d, {1709632800, 1709632860}).series;
        struct figure {
            const char *family;
            double first, second;   // the first is NaN when left out
        };
        const double gone = capture_missing;
        for (const figure &f : std::vector<figure>{
                 {"pelk_proc_runnable", 2.0, 2.0},
                 {"pelk_proc_context_switches_per_second", c.first_left_out ? gone : 120.0, 120.0},
                 {"pelk_proc_forks_per_second", c.first_left_out ? gone : 3.0, 3.0},
                 {"pelk_vm_dirty_pages", 50, 50},
                 // Without T0001 the interval before the first line is the run's.
                 {"pelk_vm_pgfault_per_second", c.first_left_out ? gone : 10.0, 10.0},
             }) {
            const export_series *s = find_series(all, f.family, {});
            ASSERT_NE(s, nullptr) << f.family;
            EXPECT_TRUE(same(s->values[0], f.first)) << f.family << " " << s->values[0];
            EXPECT_TRUE(same(s->values[1], f.second)) << f.family << " " << s->values[1];
        }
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
