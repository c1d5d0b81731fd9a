// /proc/vmstat through parse_vmstat. Input: the bytes of one file.
#include "sources/proc_mem.h"
#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view in(reinterpret_cast<const char *>(data), size);
    proc_file vmstat;
    set_text(vmstat, in);
    vm_stat vm;
    parse_vmstat(vmstat, vm);
    // A key the text does not hold is missing (-1).
    struct key {
        const char *name;
        int64_t value;
    };
    for (const key &k : {key{"nr_dirty", vm.nr_dirty}, key{"pgpgin", vm.pgpgin}, key{"pgrotated", vm.pgrotated},
                         key{"allocstall", vm.allocstall}, key{"pgscan_direct_dma", vm.pgscan_direct_dma}})
        if (in.find(k.name) == std::string_view::npos)
            FUZZ_CHECK(k.value == -1);
    // Every field is set afresh: a record full of other values gives the same.
    vm_stat again;
    again.pgfault = again.nr_slab = 12345;
    parse_vmstat(vmstat, again);
    FUZZ_CHECK(again.pgfault == vm.pgfault && again.nr_slab == vm.nr_slab && again.pswpout == vm.pswpout);
    return 0;
}
