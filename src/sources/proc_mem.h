// Memory sizes from /proc/meminfo and paging counters from /proc/vmstat.
#pragma once

#include <cstdint>

#include "sources/proc_cache.h"

namespace pelk {

// Memory sizes in kilobytes as the kernel prints them (the two huge-page
// counts are pages); -1 when the key is absent. 64 bits: a MemTotal above
// 2 TB does not fit 32.
struct mem_stat {
    int64_t memtotal = 0;
    int64_t memfree = 0;
    int64_t memshared = 0;
    int64_t buffers = 0;
    int64_t cached = 0;
    int64_t swapcached = 0;
    int64_t active = 0;
    int64_t inactive = 0;
    int64_t hightotal = 0;
    int64_t highfree = 0;
    int64_t lowtotal = 0;
    int64_t lowfree = 0;
    int64_t swaptotal = 0;
    int64_t swapfree = 0;
    int64_t dirty = 0;
    int64_t writeback = 0;
    int64_t mapped = 0;
    int64_t slab = 0;
    int64_t committed_as = 0;
    int64_t pagetables = 0;
    int64_t hugetotal = 0;
    int64_t hugefree = 0;
    int64_t hugesize = 0;
};

// Paging counters; every field is named as its key in /proc/vmstat and is -1
// when the kernel does not print that key.
struct vm_stat {
    int64_t nr_dirty = 0;
    int64_t nr_writeback = 0;
    int64_t nr_unstable = 0;
    int64_t nr_page_table_pages = 0;
    int64_t nr_mapped = 0;
    int64_t nr_slab = 0;
    int64_t pgpgin = 0;
    int64_t pgpgout = 0;
    int64_t pswpin = 0;
    int64_t pswpout = 0;
    int64_t pgalloc_high = 0;
    int64_t pgalloc_normal = 0;
    int64_t pgalloc_dma = 0;
    int64_t pgfree = 0;
    int64_t pgactivate = 0;
    int64_t pgdeactivate = 0;
    int64_t pgfault = 0;
    int64_t pgmajfault = 0;
    int64_t pgrefill_high = 0;
    int64_t pgrefill_normal = 0;
    int64_t pgrefill_dma = 0;
    int64_t pgsteal_high = 0;
    int64_t pgsteal_normal = 0;
    int64_t pgsteal_dma = 0;
    int64_t pgscan_kswapd_high = 0;
    int64_t pgscan_kswapd_normal = 0;
    int64_t pgscan_kswapd_dma = 0;
    int64_t pgscan_direct_high = 0;
    int64_t pgscan_direct_normal = 0;
    int64_t pgscan_direct_dma = 0;
    int64_t pginodesteal = 0;
    int64_t slabs_scanned = 0;
    int64_t kswapd_steal = 0;
    int64_t kswapd_inodesteal = 0;
    int64_t pageoutrun = 0;
    int64_t allocstall = 0;
    int64_t pgrotated = 0;
};

// The paging counters by name, in the order of the VM capture columns; a
// level is shown as read, an event counter as its change over the interval.
// The record, the parser, the figures, the header and the line all follow
// this one table.
struct vm_field {
    const char *name;            // the field's name and its key in /proc/vmstat
    int64_t vm_stat::*member;
    bool event;                  // a counter of events (else a level)
};
#define VM_LEVEL(name) vm_field{#name, &vm_stat::name, false}
#define VM_EVENT(name) vm_field{#name, &vm_stat::name, true}
inline constexpr vm_field vm_fields[] = {
    VM_LEVEL(nr_dirty), VM_LEVEL(nr_writeback), VM_LEVEL(nr_unstable), VM_LEVEL(nr_page_table_pages),
    VM_LEVEL(nr_mapped), VM_LEVEL(nr_slab),
    VM_EVENT(pgpgin), VM_EVENT(pgpgout), VM_EVENT(pswpin), VM_EVENT(pswpout), VM_EVENT(pgfree),
    VM_EVENT(pgactivate), VM_EVENT(pgdeactivate), VM_EVENT(pgfault), VM_EVENT(pgmajfault),
    VM_EVENT(pginodesteal), VM_EVENT(slabs_scanned), VM_EVENT(kswapd_steal), VM_EVENT(kswapd_inodesteal),
    VM_EVENT(pageoutrun), VM_EVENT(allocstall), VM_EVENT(pgrotated),
    VM_EVENT(pgalloc_high), VM_EVENT(pgalloc_normal), VM_EVENT(pgalloc_dma),
    VM_EVENT(pgrefill_high), VM_EVENT(pgrefill_normal), VM_EVENT(pgrefill_dma),
    VM_EVENT(pgsteal_high), VM_EVENT(pgsteal_normal), VM_EVENT(pgsteal_dma),
    VM_EVENT(pgscan_kswapd_high), VM_EVENT(pgscan_kswapd_normal), VM_EVENT(pgscan_kswapd_dma),
    VM_EVENT(pgscan_direct_high), VM_EVENT(pgscan_direct_normal), VM_EVENT(pgscan_direct_dma),
};
#undef VM_LEVEL
#undef VM_EVENT
static_assert(sizeof vm_fields / sizeof vm_fields[0] == sizeof(vm_stat) / sizeof(int64_t),
              "every vm_stat field has its row");

// The value after the first meminfo line that begins with s, or -1.
int64_t proc_mem_search(const proc_file &meminfo, const char *s);

// Fills every field of mem from the cached /proc/meminfo.
void proc_mem(const proc_file &meminfo, mem_stat &mem);

// Parses vmstat text: each field from the line whose key is its name.
void parse_vmstat(const proc_file &vmstat, vm_stat &vm);

// The paging counters' reader owns /proc/vmstat, kept open and re-read
// whole like the cached files.
struct vm_reader {
    proc_file vmstat;
};
void vm_reader_init(const sources &src, vm_reader &rd);

// Reads /proc/vmstat into vm. Returns 1, or -1 when the file cannot be
// opened (vm is then left as it was).
int read_vmstat(sources &src, vm_reader &rd, vm_stat &vm);

} // namespace pelk
