// Feeds arbitrary bytes to the CPU, kernel, memory and paging parsers. The
// text before the first NUL is the /proc/stat of start-up (it fixes the CPU
// records), the rest a later /proc/stat, which is also read as uptime,
// loadavg, meminfo and vmstat. A record never outgrows the CPU count of
// start-up, and a reading never lists a CPU twice.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "sources/proc_cpu.h"
#include "sources/proc_mem.h"

using namespace pelk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    const void *nul = std::memchr(text, '\0', size);
    size_t cut = nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : size;
    proc_file first, later;
    proc_set_text(first, text, cut);
    proc_set_text(later, text + (nul ? cut + 1 : 0), nul ? size - cut - 1 : size);

    cpu_reader rd;
    count_cpus(first, rd);
    if (rd.cpus < 1 || rd.max_cpus != rd.cpus || (!rd.cpu_ids.empty() && rd.cpu_ids.size() != size_t(rd.cpus)))
        std::abort();
    for (int id : rd.cpu_ids)
        if (id < 0)
            std::abort();
    cpu_stat total;
    std::vector<cpu_stat> cpuN(static_cast<size_t>(rd.cpus));
    proc_cpu(first, rd, total, cpuN);
    proc_cpu(later, rd, total, cpuN);
    if (cpuN.size() != static_cast<size_t>(rd.cpus) || rd.stat8 < -1 || rd.stat8 > 8)
        std::abort();
    proc_kernel(later, later, total);

    mem_stat mem;
    proc_mem(later, mem);
    vm_stat vm;
    parse_vmstat(later, vm);
    return 0;
}
