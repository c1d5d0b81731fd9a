// /proc/uptime and /proc/loadavg through proc_kernel. Input: the uptime
// text, a NUL byte, the loadavg text.
#include <cmath>

#include "sources/proc_cpu.h"
#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string_view> parts = split_input(data, size, 2);
    proc_file uptime, loadavg;
    set_text(uptime, part(parts, 0));
    set_text(loadavg, part(parts, 1));
    cpu_stat total;
    total.uptime = total.idletime = total.mins1 = total.mins5 = total.mins15 = 99;
    proc_kernel(uptime, loadavg, total);
    // Whatever the text, every figure is a finite float.
    for (float v : {total.uptime, total.idletime, total.mins1, total.mins5, total.mins15})
        FUZZ_CHECK(std::isfinite(v));
    return 0;
}
