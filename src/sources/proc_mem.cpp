#include "sources/proc_mem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "sources/parse.h"

namespace pelk {

namespace {

struct mem_key {
    const char *key;
    int64_t mem_stat::*field;
};

constexpr mem_key mem_keys[] = {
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
};

struct vm_key {
    const char *key;
    int64_t vm_stat::*field;
};

// Sorted by key for a binary search.
#define VM_KEY(name) {#name, &vm_stat::name}
constexpr vm_key vm_keys[] = {
    VM_KEY(allocstall),
    VM_KEY(kswapd_inodesteal),
    VM_KEY(kswapd_steal),
    VM_KEY(nr_dirty),
    VM_KEY(nr_mapped),
    VM_KEY(nr_page_table_pages),
    VM_KEY(nr_slab),
    VM_KEY(nr_unstable),
    VM_KEY(nr_writeback),
    VM_KEY(pageoutrun),
    VM_KEY(pgactivate),
    VM_KEY(pgalloc_dma),
    VM_KEY(pgalloc_high),
    VM_KEY(pgalloc_normal),
    VM_KEY(pgdeactivate),
    VM_KEY(pgfault),
    VM_KEY(pgfree),
    VM_KEY(pginodesteal),
    VM_KEY(pgmajfault),
    VM_KEY(pgpgin),
    VM_KEY(pgpgout),
    VM_KEY(pgrefill_dma),
    VM_KEY(pgrefill_high),
    VM_KEY(pgrefill_normal),
    VM_KEY(pgrotated),
    VM_KEY(pgscan_direct_dma),
    VM_KEY(pgscan_direct_high),
    VM_KEY(pgscan_direct_normal),
    VM_KEY(pgscan_kswapd_dma),
    VM_KEY(pgscan_kswapd_high),
    VM_KEY(pgscan_kswapd_normal),
    VM_KEY(pgsteal_dma),
    VM_KEY(pgsteal_high),
    VM_KEY(pgsteal_normal),
    VM_KEY(pswpin),
    VM_KEY(pswpout),
    VM_KEY(slabs_scanned),
};
#undef VM_KEY
static_assert(std::size(vm_keys) == 37);
static_assert(std::is_sorted(std::begin(vm_keys), std::end(vm_keys),
    [](const vm_key &a, const vm_key &b) { return std::string_view(a.key) < std::string_view(b.key); }));

// Compares a NUL-terminated key with the first len characters of a line.
int key_compare(const char *key, const char *word, size_t len)
{
    int c = std::strncmp(key, word, len);
    if (c != 0)
        return c;
    return key[len] == '\0' ? 0 : 1;
}

} // namespace

int64_t proc_mem_search(const proc_file &meminfo, const char *s)
{
    size_t len = std::strlen(s);
    // line[lines] too: it is the last line of a file without a final newline.
    for (int k = 0; k <= meminfo.lines; k++) {
        const char *line = line_at(meminfo, k);
        if (line[0] != s[0] || std::strncmp(line, s, len) != 0)
            continue;
        // Pass over the ':' and any letters glued to the key, then read
        // the number.
        const char *v = line + len;
        while (*v && static_cast<unsigned char>(*v) > '8')
            v++;
        return std::strtoll(v, nullptr, 10);
    }
    return -1;
}

void proc_mem(const proc_file &meminfo, mem_stat &mem)
{
    for (const mem_key &k : mem_keys)
        mem.*k.field = proc_mem_search(meminfo, k.key);
}

void parse_vmstat(const proc_file &vmstat, vm_stat &vm)
{
    for (const vm_key &k : vm_keys)
        vm.*k.field = -1;
    for (int n = 0; n <= vmstat.lines; n++) {
        const char *line = skip_blanks(line_at(vmstat, n));
        size_t len = std::strcspn(line, " \t");
        const vm_key *it = std::lower_bound(std::begin(vm_keys), std::end(vm_keys), line,
            [len](const vm_key &k, const char *word) { return key_compare(k.key, word, len) < 0; });
        if (it == std::end(vm_keys) || key_compare(it->key, line, len) != 0)
            continue;
        const char *s = line + len;
        int64_t v;
        if (scan_i64(s, v))
            vm.*it->field = v;
    }
}

int read_vmstat(sources &src, vm_stat &vm)
{
    if (!file_refresh(src, src.vmstat, "failed to open - %s"))
        return -1;
    parse_vmstat(src.vmstat, vm);
    return 1;
}

} // namespace pelk
