#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sources/proc_mem.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

struct mem_field {
    const char *key;
    int64_t mem_stat::*field;
};

// The record in its field order, with the meminfo key of each field.
const std::array<mem_field, 23> mem_fields = {{
    {"MemTotal", &mem_stat::memtotal},         {"MemFree", &mem_stat::memfree},
    {"MemShared", &mem_stat::memshared},       {"Buffers", &mem_stat::buffers},
    {"Cached", &mem_stat::cached},             {"SwapCached", &mem_stat::swapcached},
    {"Active", &mem_stat::active},             {"Inactive", &mem_stat::inactive},
    {"HighTotal", &mem_stat::hightotal},       {"HighFree", &mem_stat::highfree},
    {"LowTotal", &mem_stat::lowtotal},         {"LowFree", &mem_stat::lowfree},
    {"SwapTotal", &mem_stat::swaptotal},       {"SwapFree", &mem_stat::swapfree},
    {"Dirty", &mem_stat::dirty},               {"Writeback", &mem_stat::writeback},
    {"Mapped", &mem_stat::mapped},             {"Slab", &mem_stat::slab},
    {"Committed_AS", &mem_stat::committed_as}, {"PageTables", &mem_stat::pagetables},
    {"HugePages_Total", &mem_stat::hugetotal}, {"HugePages_Free", &mem_stat::hugefree},
    {"Hugepagesize", &mem_stat::hugesize},
}};

using mem_values = std::array<int64_t, 23>;

void expect_mem(const mem_stat &m, const mem_values &want)
{
    for (size_t i = 0; i < mem_fields.size(); i++)
        EXPECT_EQ(m.*mem_fields[i].field, want[i]) << mem_fields[i].key;
}

mem_stat read_mem(sources &src)
{
    proc_read(src, PROC_MEMINFO);
    mem_stat m;
    proc_mem(src.proc[PROC_MEMINFO], m);
    return m;
}

} // namespace

// meminfo of every era: 2.4 with its Mem:/Swap: table and MemShared, 2.6
// 32-bit with high and low memory, modern files (MemAvailable, the (anon)
// and (file) lines after Active and Inactive), a container without Buffers
// and a non-mainline mix of old and new keys.
TEST(proc_mem, real_meminfo_of_every_era)
{
    constexpr int64_t x = -1;   // key not printed by that kernel
    struct row {
        const char *root;
        mem_values want;
    };
    const row rows[] = {
        // MemTotal MemFree MemShared Buffers Cached SwapCached Active Inactive
        // HighTotal HighFree LowTotal LowFree SwapTotal SwapFree Dirty Writeback
        // Mapped Slab Committed_AS PageTables HugePages_Total HugePages_Free Hugepagesize
        {"lkml-2.4.3-smp",
         {513152, 72812, 0, 3672, 223272, x, 9920, x,
          0, 0, 513152, 72812, 525304, 525304, x, x,
          x, x, x, x, x, x, x}},
        {"lkml-2.6.8.1-i686",
         {1944860, 200008, x, 133772, 678268, 208, 435712, 436756,
          0, 0, 1944860, 200008, 1052248, 1051976, 7960, 0,
          68160, 863556, 92220, 1344, x, x, x}},
        {"scout-highmem",
         {1048752, 546324, x, 120404, 111984, 0, 231068, 167760,
          311304, 115656, 737448, 430668, 262136, 262104, 224, 0,
          28232, 73644, 567528, 3252, x, x, x}},
        {"node_exporter-fixtures",
         {3742148, 225472, x, 22040, 930888, 192504, 2233416, 1028728,
          x, x, x, x, 4194300, 3155360, 1052, 0,
          239220, 98932, 7835436, 75212, 0, 0, 2048}},
        {"goprocinfo-b",
         {132003228, 126199196, x, 819908, 2910788, 0, 3043760, 1027084,
          x, x, x, x, 3903484, 3903484, 8, 0,
          72380, 899472, 1024672, 7120, 0, 0, 2048}},
        {"scout-nobuffers",
         {12582912, 11832664, x, x, 582088, x, 556348, 440628,
          x, x, x, x, 0, 0, 20, x,
          x, 29872, x, x, x, x, x}},
        {"gopsutil-issue1002",
         {254472, 121588, 0, 4800, 91860, 0, 106236, 8380,
          131072, 66196, 123400, 55392, 0, 0, 0, 0,
          37884, 9076, 24968, 396, x, x, x}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.root);
        sources src;
        proc_init(src, fixture_root(r.root));
        expect_mem(read_mem(src), r.want);
    }
}

TEST(proc_mem, synthetic_meminfo)
{
    struct row {
        const char *what;
        std::string text;
        const char *key;
        int64_t want;
    };
    const row rows[] = {
        {"plain line", "MemTotal:      905 kB\n", "MemTotal", 905},
        {"huge-page count", "HugePages_Total:     0\nHugePages_Free:      0\n", "HugePages_Total", 0},
        {"above 2 TB", "MemTotal:       6442450944 kB\n", "MemTotal", 6442450944},
        {"last line without newline", "MemTotal:  905 kB\nHugepagesize:    2048 kB", "Hugepagesize", 2048},
        {"Cached is not SwapCached", "SwapCached:   5 kB\nCached:   7 kB\n", "Cached", 7},
        {"no blank before a value that begins with 9", "MemTotal:9876 kB\n", "MemTotal", 9876},
        {"key absent", "MemTotal:  905 kB\n", "MemShared", -1},
        {"empty file", "", "MemTotal", -1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        kernel_text k;
        k.put("meminfo", r.text);
        EXPECT_EQ(proc_mem_search(k.read(PROC_MEMINFO), r.key), r.want);
    }

    // A machine without the file: every field -1.
    kernel_text k;
    k.put("stat", "");
    mem_values none;
    none.fill(-1);
    expect_mem(read_mem(k.src), none);
}

// This machine: every key the kernel prints is found, every other is -1,
// and the sizes that do not move match a later reading.
TEST(proc_mem, this_machine)
{
    sources src;
    proc_init(src, "");
    mem_stat m = read_mem(src);
    std::string later = read_file("/proc/meminfo");
    for (const mem_field &f : mem_fields) {
        SCOPED_TRACE(f.key);
        std::vector<std::string> lines = lines_starting(later, f.key);
        if (lines.empty()) {
            EXPECT_EQ(m.*f.field, -1);
            continue;
        }
        EXPECT_GE(m.*f.field, 0);
        std::string key = f.key;
        if (key == "MemTotal" || key == "SwapTotal" || key == "Hugepagesize") {
            EXPECT_EQ(m.*f.field, std::stoll(lines[0].substr(lines[0].find(':') + 1)));
        }
    }
    EXPECT_GT(m.memtotal, 0);
}
