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
TEST(proc_vmstat, missing_file)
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
TEST(proc_vmstat, this_machine)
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
