// A whole capture interval: two readings of /proc/stat, /proc/meminfo,
// /proc/vmstat, /proc/uptime and /proc/loadavg go through the readers, the
// figures of every area and its capture lines, in the spreadsheet, raw-ticks
// and rrd forms, and every line written must be well formed.
// Input: stat, meminfo, vmstat, uptime, loadavg of the earlier reading,
// then the same five of the later one, each ended by a NUL byte.
#include <algorithm>

#include "capture/capture_file.h"
#include "core/store.h"
#include "sources/proc_cpu.h"
#include "sources/proc_mem.h"
#include "support/fuzz_support.h"
#include "views/cpu.h"
#include "views/kernel.h"
#include "views/memory.h"
#include "views/vm.h"

using namespace pelk;
using namespace pelk::fuzz;

namespace {

enum { STAT, MEMINFO, VMSTAT, UPTIME, LOADAVG, FILES };

// No line of these sections comes near this; the VM lines are the longest.
constexpr size_t max_line = 2048;

struct kernel_files {
    proc_file f[FILES];
};

void read_into(kernel_files &k, const std::vector<std::string_view> &parts, size_t first, cpu_reader &rd,
               data &d)
{
    for (int i = 0; i < FILES; i++)
        set_text(k.f[i], part(parts, first + static_cast<size_t>(i)));
    proc_cpu(k.f[STAT], rd, d.cpu_total, d.cpuN);
    proc_kernel(k.f[UPTIME], k.f[LOADAVG], d.cpu_total);
    proc_mem(k.f[MEMINFO], d.mem);
    parse_vmstat(k.f[VMSTAT], d.vm);
}

// One interval's capture lines in one form, headers first, as a capture run
// writes them.
void write_interval(capture_file &fp, const data &p, const data &q, int cpus, int show_rrd, int show_raw)
{
    const std::string run_name = "host";
    const char *tag = "T0002";
    if (!show_rrd) {
        cpu_write_headers(fp, run_name, cpus);
        memory_write_header(fp, run_name);
        vm_write_header(fp);
        kernel_write_header(fp, run_name);
    }
    cpu_view cv;
    cpu_figures(p, q, cv.fig);
    cpu_write(fp, cv, cv.fig, tag, show_rrd, show_raw);
    memory_write(fp, memory_figures(p.mem), tag, show_rrd);
    if (!show_rrd) {
        memory_view mv;
        huge_write(fp, mv, huge_figures(p.mem), run_name, tag);
    }
    vm_write(fp, vm_figures(p.vm, q.vm), tag, show_rrd);
    kernel_write(fp, kernel_figures(p.cpu_total, q.cpu_total, 2.0), tag, show_rrd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data_in, size_t size)
{
    std::vector<std::string_view> parts = split_input(data_in, size, 2 * FILES);
    kernel_files k;
    set_text(k.f[STAT], part(parts, STAT));
    cpu_reader rd;
    count_cpus(k.f[STAT], rd);
    int cpus = std::max(rd.cpus, 1);

    store st;
    store_size(st, cpus);
    read_into(k, parts, 0, rd, *st.q);
    read_into(k, parts, FILES, rd, *st.p);

    for (int form = 0; form < 3; form++) {
        capture_file fp;   // fd -1: the lines stay in memory
        write_interval(fp, *st.p, *st.q, cpus, form == 2, form == 1);
        std::string_view text = pending(fp);
        check_capture(text, max_line);
        // Bounded: a few lines per CPU and a handful more.
        FUZZ_CHECK(text.size() <= (static_cast<size_t>(cpus) * 3 + 16) * max_line);
    }
    return 0;
}
