#include "sources/proc_mem.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>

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

constexpr size_t name_length(const char *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

// The field table sorted by the length of the names: a line's key is
// compared only with the few names of its own length (most lines of
// /proc/vmstat match none).
constexpr auto vm_by_length = [] {
    std::array<vm_field, std::size(vm_fields)> sorted{};
    std::copy(std::begin(vm_fields), std::end(vm_fields), sorted.begin());
    std::sort(sorted.begin(), sorted.end(),
              [](const vm_field &x, const vm_field &y) { return name_length(x.name) < name_length(y.name); });
    return sorted;
}();
constexpr size_t longest_vm_name = name_length(vm_by_length.back().name);
static_assert(std::size(vm_fields) < 256, "indexes of vm_by_length fit a byte");

// vm_first[n]: the first entry of vm_by_length whose name has n characters
// or more; the names of length n are vm_first[n] .. vm_first[n + 1] - 1.
constexpr auto vm_first = [] {
    std::array<uint8_t, longest_vm_name + 2> first{};
    size_t i = 0;
    for (size_t n = 0; n < first.size(); n++) {
        while (i < vm_by_length.size() && name_length(vm_by_length[i].name) < n)
            i++;
        first[n] = static_cast<uint8_t>(i);
    }
    return first;
}();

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
        if (len == 0 || len > longest_vm_name)
            continue;
        for (size_t i = vm_first[len]; i < vm_first[len + 1]; i++) {
            const vm_field &k = vm_by_length[i];
            if (std::memcmp(k.name, line, len) != 0)
                continue;
            const char *s = line + len;
            int64_t v;
            if (scan_i64(s, v))
                vm.*k.member = v;
            break;
        }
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
