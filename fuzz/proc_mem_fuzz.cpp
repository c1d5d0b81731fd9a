// /proc/meminfo through proc_mem. Input: the bytes of one file.
#include "sources/proc_mem.h"
#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view in(reinterpret_cast<const char *>(data), size);
    proc_file meminfo;
    set_text(meminfo, in);
    mem_stat mem;
    proc_mem(meminfo, mem);
    // A key the text does not hold is missing (-1), never a value taken
    // from elsewhere.
    struct key {
        const char *name;
        int64_t value;
    };
    for (const key &k : {key{"MemTotal", mem.memtotal}, key{"SwapFree", mem.swapfree},
                         key{"HugePages_Total", mem.hugetotal}, key{"Hugepagesize", mem.hugesize}})
        if (in.find(k.name) == std::string_view::npos)
            FUZZ_CHECK(k.value == -1);
    // The reader keeps no state: the same text gives the same record.
    mem_stat again;
    proc_mem(meminfo, again);
    FUZZ_CHECK(again.memtotal == mem.memtotal && again.hugefree == mem.hugefree && again.slab == mem.slab);
    return 0;
}
