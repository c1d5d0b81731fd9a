// A whole capture run: two readings of /proc/stat, /proc/meminfo,
// /proc/vmstat, /proc/uptime and /proc/loadavg go through the readers and
// the capture steps of every area (figures, bookkeeping, capture lines), in
// the spreadsheet, raw-ticks and rrd forms, and every line written must be
// well formed.
// Input: stat, meminfo, vmstat, uptime, loadavg of the earlier reading,
// then the same five of the later one, each ended by a NUL byte.
#include <algorithm>

#include "capture/capture_file.h"
#include "capture/tags.h"
#include "core/settings.h"
#include "sources/proc_cpu.h"
#include "sources/proc_mem.h"
#include "sources/store.h"
#include "support/fuzz_support.h"
#include "views/area.h"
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

// The capture lines of a run of two intervals in one form, as the run loop
// writes them: the section headers, then the capture step of every area
// from the earlier reading to the later one, and back (where most counters
// go backwards).
void write_run(capture_file &fp, const data &a, const data &b, int cpus, int show_rrd, int show_raw)
{
    settings set;
    set.interactive = 0;
    set.show_rrd = show_rrd;
    set.show_raw = show_raw;
    set.run_name = "host";
    if (!show_rrd) {
        cpu_write_headers(fp, set.run_name, cpus);
        memory_write_header(fp, set.run_name);
        kernel_write_header(fp, set.run_name);
    }
    cpu_view cv;
    cpu_view_size(cv, cpus);
    memory_view mv;
    vm_view vv;
    kernel_view kv;
    area_out out;
    out.fp = &fp;
    const data *order[2][2] = {{&b, &a}, {&a, &b}};
    int loop = 1;
    for (auto &pq : order) {
        const tag_text tag = timestamp(loop, 0, 0);   // "T0001": the rrd form's seconds are no field to check
        const readers rd;
        const host_facts host{};
        const interval iv{*pq[0], *pq[1], 2.0, tag.text, loop, 0, set, rd, host};
        cpu_area(iv, cv, out);
        memory_area(iv, mv, out);
        huge_area(iv, mv, out);
        vm_area(iv, vv, out, true);
        kernel_area(iv, kv, out);
        loop++;
    }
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
        write_run(fp, *st.q, *st.p, cpus, form == 2, form == 1);
        std::string_view text = pending(fp);
        check_capture(text, max_line);
        // Bounded: a few lines per CPU and a handful more, per interval.
        FUZZ_CHECK(text.size() <= (static_cast<size_t>(cpus) * 6 + 32) * max_line);
    }
    return 0;
}
