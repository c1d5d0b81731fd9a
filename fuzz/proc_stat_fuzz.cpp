// /proc/stat: the CPU count at start-up (count_cpus) and two readings
// through proc_cpu. Input: the first reading, a NUL byte, the second.
#include <algorithm>

#include "sources/proc_cpu.h"
#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

namespace {

void check_record(const cpu_stat &c)
{
    FUZZ_CHECK(c.online == 0 || c.online == 1);
    if (c.online == 0) {
        for (int64_t v : {c.user, c.sys, c.wait, c.idle, c.irq, c.softirq, c.steal, c.nice})
            FUZZ_CHECK(v == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string_view> parts = split_input(data, size, 2);
    proc_file stat;
    set_text(stat, part(parts, 0));

    cpu_reader rd;
    count_cpus(stat, rd);
    FUZZ_CHECK(rd.cpus >= 1 && rd.cpus == rd.max_cpus);
    FUZZ_CHECK(rd.cpu_ids.empty() || rd.cpu_ids.size() == static_cast<size_t>(rd.cpus));
    FUZZ_CHECK(rd.cpus <= std::max(stat.lines, 1));
    for (int id : rd.cpu_ids)
        FUZZ_CHECK(id >= 0);

    cpu_stat total;
    std::vector<cpu_stat> cpuN(static_cast<size_t>(rd.cpus));
    for (size_t reading = 0; reading < 2; reading++) {
        if (reading == 1)
            set_text(stat, part(parts, 1));
        proc_cpu(stat, rd, total, cpuN);
        FUZZ_CHECK(total.online == 1);
        FUZZ_CHECK(rd.stat8 >= -1 && rd.stat8 <= 8);
        FUZZ_CHECK(cpuN.size() == static_cast<size_t>(rd.cpus));
        for (const cpu_stat &c : cpuN)
            check_record(c);
    }
    return 0;
}
