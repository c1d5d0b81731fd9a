#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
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

// One key at a time: values past 32 bits, a last line without its line
// end, keys that contain others, a value glued to its colon; a key or a
// file that is missing gives -1.
TEST(proc_mem, meminfo_keys_found_whole_or_minus_one)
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
TEST(proc_mem, this_machine_every_printed_key_found)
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

// ---- Paging counters (/proc/vmstat) ----

namespace {

struct record_field {
    const char *key;
    int64_t vm_stat::*field;
};

#define VM_FIELD(name) record_field{#name, &vm_stat::name}
// The record in its field order; each name is its key in /proc/vmstat.
const std::array<record_field, 37> record_fields = {
    VM_FIELD(nr_dirty),           VM_FIELD(nr_writeback),         VM_FIELD(nr_unstable),
    VM_FIELD(nr_page_table_pages), VM_FIELD(nr_mapped),           VM_FIELD(nr_slab),
    VM_FIELD(pgpgin),             VM_FIELD(pgpgout),              VM_FIELD(pswpin),
    VM_FIELD(pswpout),            VM_FIELD(pgalloc_high),         VM_FIELD(pgalloc_normal),
    VM_FIELD(pgalloc_dma),        VM_FIELD(pgfree),               VM_FIELD(pgactivate),
    VM_FIELD(pgdeactivate),       VM_FIELD(pgfault),              VM_FIELD(pgmajfault),
    VM_FIELD(pgrefill_high),      VM_FIELD(pgrefill_normal),      VM_FIELD(pgrefill_dma),
    VM_FIELD(pgsteal_high),       VM_FIELD(pgsteal_normal),       VM_FIELD(pgsteal_dma),
    VM_FIELD(pgscan_kswapd_high), VM_FIELD(pgscan_kswapd_normal), VM_FIELD(pgscan_kswapd_dma),
    VM_FIELD(pgscan_direct_high), VM_FIELD(pgscan_direct_normal), VM_FIELD(pgscan_direct_dma),
    VM_FIELD(pginodesteal),       VM_FIELD(slabs_scanned),        VM_FIELD(kswapd_steal),
    VM_FIELD(kswapd_inodesteal),  VM_FIELD(pageoutrun),           VM_FIELD(allocstall),
    VM_FIELD(pgrotated),
};
#undef VM_FIELD

// key -> value of every "key value" line, taken apart independently.
std::map<std::string, int64_t> take_apart(const std::string &text)
{
    std::map<std::string, int64_t> kv;
    for (const std::string &line : split_lines(text)) {
        std::istringstream in(line);
        std::string key;
        int64_t v;
        if (in >> key >> v)
            kv.emplace(key, v);
    }
    return kv;
}

// Each field holds the value of the line named like it, or -1.
void expect_by_key(const vm_stat &vm, const std::string &text)
{
    std::map<std::string, int64_t> kv = take_apart(text);
    for (const record_field &f : record_fields) {
        auto it = kv.find(f.key);
        EXPECT_EQ(vm.*f.field, it == kv.end() ? -1 : it->second) << f.key;
    }
}

vm_stat filled(int64_t v)
{
    vm_stat vm;
    for (const record_field &f : record_fields)
        vm.*f.field = v;
    return vm;
}

// /proc/vmstat of src's root, read by a reader of its own.
int read_vm(sources &src, vm_stat &vm)
{
    vm_reader rd;
    vm_reader_init(src, rd);
    return read_vmstat(src, rd, vm);
}

} // namespace

// The early 2.6 file lists exactly the 37 keys of the record, in its order.
TEST(proc_vmstat, early_2_6_file_exactly)
{
    const std::array<int64_t, 37> want = {
        1316, 0, 0, 336, 18227, 215890, 1496713, 1020309568, 365, 3752,
        0, 1578465026, 319286, 1578828064, 592523, 198222, 118936465, 1721,
        0, 199636, 50800, 0, 172811, 26364, 0, 79497, 140076, 0, 99231, 3795,
        3837, 847283, 101698, 35700, 282, 2977, 20310,
    };
    sources src;
    proc_init(src, fixture_root("lkml-2.6.8.1-i686"));
    vm_stat vm = filled(7);
    ASSERT_EQ(read_vm(src, vm), 1);
    for (size_t i = 0; i < record_fields.size(); i++)
        EXPECT_EQ(vm.*record_fields[i].field, want[i]) << record_fields[i].key;
}

// Modern files put other counters before and among these (nr_dirty sits on
// line 12 or 37, next to nr_dirty_threshold) and drop many of them.
TEST(proc_vmstat, modern_files_by_key)
{
    for (const char *root : {"node_exporter-fixtures", "goprocinfo", "sysstat-root1", "sysstat-root7"}) {
        SCOPED_TRACE(root);
        sources src;
        proc_init(src, fixture_root(root));
        vm_stat vm = filled(7);
        ASSERT_EQ(read_vm(src, vm), 1);
        expect_by_key(vm, read_file(fixture_root(root) + "/proc/vmstat"));
    }
    sources src;
    proc_init(src, fixture_root("node_exporter-fixtures"));
    vm_stat vm;
    read_vm(src, vm);
    EXPECT_EQ(vm.nr_dirty, 21);
    EXPECT_EQ(vm.pgfault, 2320168809);
    EXPECT_EQ(vm.nr_slab, -1);
    EXPECT_EQ(vm.kswapd_steal, -1);
}

TEST(proc_vmstat, order_missing_keys_and_look_alikes)
{
    std::vector<std::string> lines = split_lines(read_file(fixture_root("lkml-2.6.8.1-i686") + "/proc/vmstat"));
    std::shuffle(lines.begin(), lines.end(), std::mt19937(12345));
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string &l) { return l.rfind("pgfault ", 0) == 0 || l.rfind("pgrotated ", 0) == 0; }),
                lines.end());
    std::string text = "nr_dirty_threshold 270390\nnr_dirty_background_threshold 135030\n"
                       "pgpg 5\npgfault_x 6\nnr_slab\nnr_slab_reclaimable 88\n";
    for (const std::string &l : lines)
        text += l + "\n";
    text += "pgmajfault_extra 9";   // last line, no newline

    kernel_text k;
    k.put("vmstat", text);
    vm_stat vm = filled(7);
    ASSERT_EQ(read_vm(k.src, vm), 1);
    expect_by_key(vm, text);
    EXPECT_EQ(vm.nr_dirty, 1316);
    EXPECT_EQ(vm.nr_slab, 215890);
    EXPECT_EQ(vm.pgfault, -1);
    EXPECT_EQ(vm.pgrotated, -1);
    EXPECT_EQ(vm.pgmajfault, 1721);

    // A key on the last line, without its newline, is read too.
    k.put("vmstat", "nr_dirty 7\nnr_writeback 0\npgrotated 42");
    ASSERT_EQ(read_vm(k.src, vm), 1);
    EXPECT_EQ(vm.nr_dirty, 7);
    EXPECT_EQ(vm.nr_writeback, 0);
    EXPECT_EQ(vm.pgrotated, 42);
    EXPECT_EQ(vm.pgpgin, -1);
}

// Kernels without /proc/vmstat: -1 at every call with the failure text, the
// record left as it was; once the file is there it is read.
TEST(proc_vmstat, a_missing_file_fails_every_reading_until_it_appears)
{
    kernel_text k;
    k.put("stat", "");
    const std::string want = ("failed to open - " + k.root.path + "/proc/vmstat").substr(0, 69);
    vm_stat vm = filled(7);
    for (int attempt = 0; attempt < 2; attempt++) {
        k.src.errorstr[0] = '\0';
        EXPECT_EQ(read_vm(k.src, vm), -1);
        EXPECT_STREQ(k.src.errorstr, want.c_str());
        for (const record_field &f : record_fields)
            EXPECT_EQ(vm.*f.field, 7) << f.key;
    }
    k.put("vmstat", "nr_dirty 3\n");
    EXPECT_EQ(read_vm(k.src, vm), 1);
    EXPECT_EQ(vm.nr_dirty, 3);
    EXPECT_EQ(vm.pgfault, -1);
}

// This machine: a key is -1 exactly when the kernel does not print it, and
// no event counter is ahead of a later reading.
TEST(proc_vmstat, this_machine_no_counter_ahead_of_a_later_reading)
{
    sources src;
    proc_init(src, "");
    vm_stat vm;
    ASSERT_EQ(read_vm(src, vm), 1);
    std::map<std::string, int64_t> later = take_apart(read_file("/proc/vmstat"));
    ASSERT_GT(later.size(), 37u);
    for (size_t i = 0; i < record_fields.size(); i++) {
        const record_field &f = record_fields[i];
        SCOPED_TRACE(f.key);
        auto it = later.find(f.key);
        if (it == later.end()) {
            EXPECT_EQ(vm.*f.field, -1);
            continue;
        }
        EXPECT_GE(vm.*f.field, 0);
        if (i >= 6) {   // from pgpgin on: counts since boot
            EXPECT_LE(vm.*f.field, it->second);
        }
    }
}
