#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sources/proc_cpu.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

using ticks = std::array<int64_t, 8>;   // user nice sys idle iowait irq softirq steal

// What a /proc/stat text says, taken apart independently of the reader:
// the first eight values of the total line and of every cpuN line.
struct stat_text {
    ticks total{};
    std::map<int, ticks> cpu;   // by kernel CPU number
};

stat_text take_apart(const std::string &text)
{
    stat_text st;
    for (const std::string &line : split_lines(text)) {
        std::istringstream in(line);
        std::string label;
        in >> label;
        if (label.rfind("cpu", 0) != 0)
            continue;
        ticks v{};
        for (size_t i = 0; i < v.size() && in >> v[i]; i++) {
        }
        if (label == "cpu")
            st.total = v;
        else
            st.cpu[std::stoi(label.substr(3))] = v;
    }
    return st;
}

void expect_ticks(const cpu_stat &c, const ticks &v)
{
    EXPECT_EQ(c.user, v[0] + v[1]);
    EXPECT_EQ(c.nice, v[1]);
    EXPECT_EQ(c.sys, v[2]);
    EXPECT_EQ(c.idle, v[3]);
    EXPECT_EQ(c.wait, v[4]);
    EXPECT_EQ(c.irq, v[5]);
    EXPECT_EQ(c.softirq, v[6]);
    EXPECT_EQ(c.steal, v[7]);
}

// The CPU reader as the program drives it: count the CPUs on a first
// reading, size the records, then read and parse.
struct cpu_run {
    sources src;
    cpu_reader rd;
    cpu_stat total;
    std::vector<cpu_stat> cpuN;

    void start()
    {
        proc_read(src, PROC_STAT);
        count_cpus(src.proc[PROC_STAT], rd);
        cpuN.assign(static_cast<size_t>(std::max(rd.cpus, 1)), cpu_stat{});
        next();
    }
    void next()
    {
        proc_read(src, PROC_STAT);
        proc_cpu(src.proc[PROC_STAT], rd, total, cpuN);
    }
};

// Every record holds the line of its own CPU, or is offline when the text
// has no line for that CPU.
void expect_records_match(const cpu_run &r, const std::string &text)
{
    stat_text st = take_apart(text);
    ASSERT_EQ(r.cpuN.size(), r.rd.cpu_ids.size());
    for (size_t j = 0; j < r.cpuN.size(); j++) {
        int id = r.rd.cpu_ids[j];
        SCOPED_TRACE("record " + std::to_string(j) + " cpu" + std::to_string(id));
        auto it = st.cpu.find(id);
        if (it == st.cpu.end()) {
            EXPECT_EQ(r.cpuN[j].online, 0);
            expect_ticks(r.cpuN[j], ticks{});
        } else {
            EXPECT_EQ(r.cpuN[j].online, 1);
            expect_ticks(r.cpuN[j], it->second);
        }
    }
}

} // namespace

// Real /proc/stat files of every layout: 4, 7, 8, 9 and 10 tick values, the
// older layout with page/swap/disk_io lines, 480 CPUs, a 132 KB file, files
// without a final newline, and a zero-byte file.
TEST(proc_cpu, real_stat_files_of_every_layout)
{
    struct row {
        const char *root;
        int cpus;
        int stat8;
        ticks total;
        int64_t intr, ctxt, btime, procs, running, blocked;
    };
    const row rows[] = {
        {"lkml-2.4.3-smp", 2, 4, {507632, 52, 743914, 18426156, 0, 0, 0, 0},
         67795405, 109250500, 986998484, 146411, -1, -1},
        {"lkml-2.4.23-raid", 1, 4, {73561013, 1160924, 31161337, 40771206, 0, 0, 0, 0},
         1291475450, 2665965022, 1071282031, 889037, -1, -1},
        {"sysstat-root6", 10, 7, {94891, 2581673, 52704, 2909475, 58343, 27927, 25855, 0},
         95105080, 130465866, 1555568347, 46972, 2, 0},
        {"sysstat-root7", 10, 7, {95624, 2586777, 53361, 2932065, 58572, 28211, 25969, 0},
         96212396, 132598184, 1555568347, 47083, 2, 0},
        {"scout-16cpu", 16, 8, {1720592, 41239, 97999, 1688335633, 262229, 4974, 11617, 0},
         1143482039, 3146035657, 1322770566, 329759, 1, 0},
        {"sysstat-root1", 9, 8, {96005, 2578701, 53845, 3617879, 60648, 27891, 25853, 0},
         95105080, 130465866, 1555568347, 46972, 2, 0},
        {"sysstat-root5", 9, 8, {99497, 2590985, 56814, 2987296, 58317, 28246, 26106, 100},
         99525101, 138969137, 1555568347, 47493, 5, 0},
        {"goprocinfo", 8, 8, {10301, 0, 4212, 2473164, 7484, 1, 51, 6932},
         734550, 544064, 1384677090, 11873, 1, 0},
        {"gopsutil-misc", 4, 8, {23644, 6695, 4764, 134931750, 22115, 0, 473, 5892},
         32552791, 41317767, 1505515383, 41562, 1, 0},
        {"pcp-bigsys-480cpu", 480, 8, {17330, 3269, 120465, 869208946, 2311, 1, 1144, 0},
         112101525, 18908765, 1417651544, 75118, 2, 0},
        {"procfs-fixtures", 8, 8, {301854, 612, 111922, 8979004, 3552, 2, 3944, 0},
         73777505, 38014093, 1418183276, 26442, 2, 1},
        {"gopsutil-empty", 1, -1, {}, -1, -1, -1, -1, -1, -1},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(w.root);
        cpu_run r;
        proc_init(r.src, fixture_root(w.root));
        r.start();
        EXPECT_EQ(r.rd.cpus, w.cpus);
        EXPECT_EQ(r.rd.max_cpus, w.cpus);
        EXPECT_EQ(r.rd.stat8, w.stat8);
        expect_ticks(r.total, w.total);
        EXPECT_EQ(r.total.intr, w.intr);
        EXPECT_EQ(r.total.ctxt, w.ctxt);
        EXPECT_EQ(r.total.btime, w.btime);
        EXPECT_EQ(r.total.procs, w.procs);
        EXPECT_EQ(r.total.running, w.running);
        EXPECT_EQ(r.total.blocked, w.blocked);

        std::string text = read_file(fixture_root(w.root) + "/proc/stat");
        if (r.rd.cpu_ids.empty()) {
            // No per-CPU lines: one CPU, the machine itself.
            ASSERT_EQ(r.cpuN.size(), 1u);
            EXPECT_EQ(r.cpuN[0].online, 1);
            expect_ticks(r.cpuN[0], w.total);
        } else {
            EXPECT_EQ(static_cast<int>(r.rd.cpu_ids.size()), w.cpus);
            expect_records_match(r, text);
        }
    }
}

// One machine read minutes apart while CPUs go offline and come back. Each
// record stays with the CPU it was given at start-up; CPUs the start-up
// reading did not list are ignored.
TEST(proc_cpu, cpus_coming_and_going_keep_their_records)
{
    const std::vector<std::vector<const char *>> sequences = {
        {"sysstat-root1", "sysstat-root2", "sysstat-root3", "sysstat-root4", "sysstat-root5"},
        // Starts with cpu6 and cpu8 offline: when they return they have no
        // record, and cpu7 stays in the seventh.
        {"sysstat-root3", "sysstat-root5", "sysstat-root1", "sysstat-root2"},
    };
    for (const auto &seq : sequences) {
        SCOPED_TRACE(seq.front());
        kernel_text k;
        cpu_run r;
        std::string first = read_file(fixture_root(seq.front()) + "/proc/stat");
        k.put("stat", first);
        proc_init(r.src, k.root.path);
        r.start();
        std::vector<int> ids;
        for (const auto &[id, v] : take_apart(first).cpu)
            ids.push_back(id);
        ASSERT_EQ(r.rd.cpu_ids, ids);
        const int cpus = r.rd.cpus;

        for (const char *root : seq) {
            SCOPED_TRACE(root);
            std::string text = read_file(fixture_root(root) + "/proc/stat");
            k.put("stat", text);
            r.next();
            EXPECT_EQ(r.rd.cpus, cpus);
            ASSERT_EQ(r.cpuN.size(), static_cast<size_t>(cpus));
            expect_ticks(r.total, take_apart(text).total);
            expect_records_match(r, text);
            // The counter lines move up and down with the CPU lines.
            EXPECT_EQ(r.total.intr, std::stoll(lines_starting(text, "intr ").at(0).substr(5)));
            EXPECT_EQ(r.total.ctxt, std::stoll(lines_starting(text, "ctxt ").at(0).substr(5)));
            EXPECT_EQ(r.total.running, std::stoll(lines_starting(text, "procs_running ").at(0).substr(14)));
        }
    }
}

// Layouts made for the test: no per-CPU lines, counter lines out of order
// or missing (-1), the value count fixed by the first reading, a CPU number
// past int, sums past 64 bits, and a total line without values.
TEST(proc_cpu, odd_stat_layouts_keep_every_value_in_its_record)
{
    {
        SCOPED_TRACE("no per-CPU lines");
        kernel_text k;
        cpu_run r;
        k.put("stat", "cpu  10 20 30 40 50 60 70 80\nintr 9 1 2\nctxt 8\n");
        proc_init(r.src, k.root.path);
        r.start();
        EXPECT_EQ(r.rd.cpus, 1);
        ASSERT_EQ(r.cpuN.size(), 1u);
        EXPECT_EQ(r.cpuN[0].online, 1);
        expect_ticks(r.cpuN[0], {10, 20, 30, 40, 50, 60, 70, 80});
        EXPECT_EQ(r.total.intr, 9);
        EXPECT_EQ(r.total.ctxt, 8);
    }
    {
        SCOPED_TRACE("counter lines out of order, some missing");
        kernel_text k;
        cpu_run r;
        k.put("stat", "cpu  1 2 3 4\ncpu0 1 2 3 4\nprocs_blocked 3\nctxt 5\nsoftirq 77 1\nbtime 7\nintr 11 1 1\n");
        proc_init(r.src, k.root.path);
        r.start();
        EXPECT_EQ(r.total.intr, 11);
        EXPECT_EQ(r.total.ctxt, 5);
        EXPECT_EQ(r.total.btime, 7);
        EXPECT_EQ(r.total.procs, -1);
        EXPECT_EQ(r.total.running, -1);
        EXPECT_EQ(r.total.blocked, 3);
    }
    {
        // The value count is taken once, from the first total line; later
        // lines still give every value they hold.
        SCOPED_TRACE("stat8 kept from the first reading");
        kernel_text k;
        cpu_run r;
        k.put("stat", "cpu  1 2 3 4 5 6 7\ncpu0 1 2 3 4 5 6 7\n");
        proc_init(r.src, k.root.path);
        r.start();
        EXPECT_EQ(r.rd.stat8, 7);
        expect_ticks(r.cpuN[0], {1, 2, 3, 4, 5, 6, 7, 0});
        k.put("stat", "cpu  2 3 4 5 6 7 8 9 10 11\ncpu0 2 3 4 5 6 7 8 9 10 11\n");
        r.next();
        EXPECT_EQ(r.rd.stat8, 7);
        expect_ticks(r.total, {2, 3, 4, 5, 6, 7, 8, 9});
        expect_ticks(r.cpuN[0], {2, 3, 4, 5, 6, 7, 8, 9});
    }
    {
        // A CPU number beyond int is no CPU's: it must not wrap onto cpu1
        // (4294967297 is 2^32 + 1) and put its ticks in that record.
        SCOPED_TRACE("CPU number out of range");
        kernel_text k;
        cpu_run r;
        k.put("stat", "cpu  1 2 3 4\ncpu0 1 2 3 4\ncpu1 1 2 3 4\nctxt 5\n");
        proc_init(r.src, k.root.path);
        r.start();
        ASSERT_EQ(r.rd.cpu_ids, (std::vector<int>{0, 1}));
        k.put("stat", "cpu  2 2 3 4\ncpu0 2 2 3 4\ncpu4294967297 99 0 0 0\nctxt 6\n");
        r.next();
        EXPECT_EQ(r.cpuN[0].online, 1);
        EXPECT_EQ(r.cpuN[1].online, 0);
        EXPECT_EQ(r.cpuN[1].user, 0);
        EXPECT_EQ(r.total.ctxt, 6);
    }
    {
        // Garbage near the top of the range: user + nice saturates instead
        // of overflowing (undefined, and a negative share in practice).
        SCOPED_TRACE("user + nice beyond 64 bits");
        kernel_text k;
        cpu_run r;
        k.put("stat", "cpu  9223372036854775807 9223372036854775807 1 1\n"
                      "cpu0 -9223372036854775807 -9223372036854775807 1 1\n");
        proc_init(r.src, k.root.path);
        r.start();
        EXPECT_EQ(r.total.user, INT64_MAX);
        EXPECT_EQ(r.cpuN[0].user, INT64_MIN);
    }
    for (const auto &[text, stat8] : {std::pair<const char *, int>{"cpu\ncpu0 1 2 3 4\n", 0},
                                      std::pair<const char *, int>{"\ncpu0 1 2 3 4\n", -1}}) {
        SCOPED_TRACE(text);
        kernel_text k;
        cpu_run r;
        k.put("stat", text);
        proc_init(r.src, k.root.path);
        r.start();
        EXPECT_EQ(r.rd.stat8, stat8);
        expect_ticks(r.total, ticks{});
    }
}

// Values near the ends of the 64-bit range: user + nice saturates instead of
// overflowing, and a CPU number past int is no CPU line.
TEST(proc_cpu, extreme_values_saturate)
{
    const int64_t max = INT64_MAX;
    const int64_t min = INT64_MIN;
    struct row {
        const char *what;
        std::string text;
        int cpus;
        int64_t total_user;
        int64_t cpu0_user;
    };
    const row rows[] = {
        {"user and nice near 2^63", "cpu  9223372036854775807 9223372036854775807 1 2\ncpu0 9223372036854775000 1000 1 2\n",
         1, max, max},
        {"negative garbage", "cpu  -9223372036854775807 -9223372036854775807 1 2\ncpu0 -5 -6 1 2\n", 1, min, -11},
        {"CPU number past int", "cpu  1 2 3 4\ncpu0 1 1 1 1\ncpu99999999999 5 5 5 5\nintr 3\n", 1, 3, 2},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(w.what);
        kernel_text k;
        cpu_run r;
        k.put("stat", w.text);
        proc_init(r.src, k.root.path);
        r.start();
        EXPECT_EQ(r.rd.cpus, w.cpus);
        EXPECT_EQ(r.total.user, w.total_user);
        ASSERT_FALSE(r.cpuN.empty());
        EXPECT_EQ(r.cpuN[0].user, w.cpu0_user);
    }
}

// This machine's /proc/stat: every CPU line has its record, and no counter
// read is ahead of a later reading of the same file.
TEST(proc_cpu, this_machine_every_cpu_line_has_its_record)
{
    cpu_run r;
    proc_init(r.src, "");
    r.start();
    std::string later = read_file("/proc/stat");
    stat_text st = take_apart(later);
    ASSERT_EQ(r.rd.cpus, static_cast<int>(st.cpu.size()));
    EXPECT_EQ(r.rd.stat8, 8);
    for (int64_t v : {r.total.intr, r.total.ctxt, r.total.btime, r.total.procs, r.total.running, r.total.blocked})
        EXPECT_GE(v, 0);
    EXPECT_GT(r.total.btime, 1000000000);
    for (size_t j = 0; j < r.cpuN.size(); j++) {
        const ticks &v = st.cpu.at(r.rd.cpu_ids[j]);
        SCOPED_TRACE("cpu" + std::to_string(r.rd.cpu_ids[j]));
        EXPECT_EQ(r.cpuN[j].online, 1);
        EXPECT_LE(r.cpuN[j].nice, v[1]);
        EXPECT_LE(r.cpuN[j].user, v[0] + v[1]);
        EXPECT_LE(r.cpuN[j].sys, v[2]);
    }

    proc_read(r.src, PROC_UPTIME);
    proc_read(r.src, PROC_LOADAVG);
    proc_kernel(r.src.proc[PROC_UPTIME], r.src.proc[PROC_LOADAVG], r.total);
    EXPECT_GT(r.total.uptime, 0);
    EXPECT_GE(r.total.idletime, 0);
    for (float m : {r.total.mins1, r.total.mins5, r.total.mins15})
        EXPECT_GE(m, 0);
}

// /proc/uptime and /proc/loadavg; a file that is missing or empty gives
// zeros, whatever the record held before.
TEST(proc_cpu, kernel_uptime_and_load)
{
    struct row {
        const char *what;
        const char *root;                  // a fixture root, or nullptr for the texts
        std::optional<std::string> uptime;
        std::optional<std::string> loadavg;
        float up, idle, m1, m5, m15;
    };
    const row rows[] = {
        {"no loadavg (sysstat-root6b)", "sysstat-root6b", {}, {}, 7355.85f, 30214.03f, 0, 0, 0},
        {"no uptime (lkml-2.4.3-smp)", "lkml-2.4.3-smp", {}, {}, 0, 0, 0.09f, 0.08f, 0.06f},
        {"both (goprocinfo)", "goprocinfo", {}, {}, 23535.50f, 188023.20f, 0.01f, 0.02f, 0.05f},
        {"one number in uptime", nullptr, "12345.67\n", "3.16 3.24 3.43 4/956 27015\n", 12345.67f, 0, 3.16f,
         3.24f, 3.43f},
        {"short loadavg", nullptr, "1.5 2.5\n", "1.5 2.5\n", 1.5f, 2.5f, 1.5f, 2.5f, 0},
        {"empty files", nullptr, "", "", 0, 0, 0, 0, 0},
        // Values no float carries, or that are no number at all, give 0.
        {"out of range", nullptr, "1e39 -1e39\n", "1e300 -1e300 3.4e38\n", 0, 0, 0, 0, 3.4e38f},
        {"not finite", nullptr, "inf nan\n", "nan -inf infinity 1/2 3\n", 0, 0, 0, 0, 0},
        {"missing files", nullptr, {}, {}, 0, 0, 0, 0, 0},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(w.what);
        kernel_text k;
        if (w.root) {
            proc_init(k.src, fixture_root(w.root));
        } else {
            k.put("stat", "");
            if (w.uptime)
                k.put("uptime", *w.uptime);
            if (w.loadavg)
                k.put("loadavg", *w.loadavg);
        }
        proc_read(k.src, PROC_UPTIME);
        proc_read(k.src, PROC_LOADAVG);
        cpu_stat total;
        total.uptime = total.idletime = total.mins1 = total.mins5 = total.mins15 = 99;
        proc_kernel(k.src.proc[PROC_UPTIME], k.src.proc[PROC_LOADAVG], total);
        EXPECT_FLOAT_EQ(total.uptime, w.up);
        EXPECT_FLOAT_EQ(total.idletime, w.idle);
        EXPECT_FLOAT_EQ(total.mins1, w.m1);
        EXPECT_FLOAT_EQ(total.mins5, w.m5);
        EXPECT_FLOAT_EQ(total.mins15, w.m15);
    }
}
