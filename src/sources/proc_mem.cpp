#include "sources/proc_mem.h"

#include <algorithm>
#include <array>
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

// The field table sorted by key, for a binary search per line.
constexpr auto vm_keys = [] {
    std::array<vm_field, std::size(vm_fields)> sorted{};
    std::copy(std::begin(vm_fields), std::end(vm_fields), sorted.begin());
    std::sort(sorted.begin(), sorted.end(),
              [](const vm_field &x, const vm_field &y) { return std::string_view(x.name) < std::string_view(y.name); });
    return sorted;
}();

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
        while (*v && static_cast<unsigned char>(*v) > '9')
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
    for (const vm_field &k : vm_fields)
        vm.*k.member = -1;
    for (int n = 0; n <= vmstat.lines; n++) {
        const char *line = skip_blanks(line_at(vmstat, n));
        size_t len = std::strcspn(line, " \t");
        auto it = std::lower_bound(vm_keys.begin(), vm_keys.end(), line,
            [len](const vm_field &k, const char *word) { return key_compare(k.name, word, len) < 0; });
        if (it == vm_keys.end() || key_compare(it->name, line, len) != 0)
            continue;
        const char *s = line + len;
        int64_t v;
        if (scan_i64(s, v))
            vm.*it->member = v;
    }
}

void vm_reader_init(const sources &src, vm_reader &rd)
{
    proc_file_init(src, rd.vmstat, "/proc/vmstat");
}

int read_vmstat(sources &src, vm_reader &rd, vm_stat &vm)
{
    if (!file_refresh(src, rd.vmstat, "failed to open - %s"))
        return -1;
    parse_vmstat(rd.vmstat, vm);
    return 1;
}

} // namespace pelk
