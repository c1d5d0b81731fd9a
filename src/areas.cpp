#include "areas.h"

#include <cstring>

#include "run_state.h"

namespace pelk {

namespace {

area_out output(run_state &s)
{
    area_out out;
    if (s.set.cursed)
        out.scr = &s.scr;
    else
        out.fp = &s.fp;
    return out;
}

reading_time now_reading(const run_state &s)
{
    return reading_time{s.st.p->mono, s.st.loop};
}

// ---- The interval's areas, in order ----------------------------------

struct area_entry {
    const char *name;
    bool (*gate)(const settings &set);   // the area is visited this interval
    unsigned reads;                      // sources read into p before its step
    void (*step)(run_state &s, const interval &iv);
};

constexpr area_entry areas[] = {
    {"verbose frame", [](const settings &set) { return set.cursed && set.show_verbose; }, 0,
     [](run_state &s, const interval &) { verbose_step(s.scr); }},
    {"help", [](const settings &set) { return set.cursed && set.show_help; }, 0,
     [](run_state &s, const interval &) { help_step(s.scr); }},
    {"long-term CPU", [](const settings &set) { return set.cursed && set.show_longterm; }, SRC_STAT,
     [](run_state &s, const interval &iv) { longterm_area(iv, s.cpu, output(s)); }},
    {"CPU", [](const settings &set) { return set.show_smp != 0; }, SRC_STAT,
     [](run_state &s, const interval &iv) { cpu_area(iv, s.cpu, output(s)); }},
    {"memory", [](const settings &set) { return set.show_memory != 0; }, SRC_MEMINFO,
     [](run_state &s, const interval &iv) { memory_area(iv, s.mem, output(s)); }},
    {"huge pages", [](const settings &set) { return set.show_large != 0; }, SRC_MEMINFO,
     [](run_state &s, const interval &iv) { huge_area(iv, s.mem, output(s)); }},
    {"virtual memory", [](const settings &set) { return set.show_vm != 0; }, SRC_VMSTAT,
     [](run_state &s, const interval &iv) {
         area_status st = vm_area(iv, s.vm, output(s), s.vm_rd.vmstat.ok);
         // A kernel without paging counters: a capture stops recording them.
         if (st == area_status::unreadable && !s.set.cursed)
             s.set.show_vm = 0;
     }},
    {"kernel", [](const settings &set) { return set.show_kernel != 0; }, SRC_STAT | SRC_UPTIME,
     [](run_state &s, const interval &iv) { kernel_area(iv, s.ker, output(s)); }},
};

// ---- Start-up readings, copied into the previous snapshot --------------

struct startup_entry {
    const char *name;
    void (*read)(run_state &s);
};

constexpr startup_entry startup_readings[] = {
    {"CPU and kernel counters",
     [](run_state &s) {
         read_sources(s, SRC_STAT | SRC_UPTIME);
         // The per-CPU records are copied too, so that the first interval
         // measures every CPU from start-up, as it does the machine.
         s.st.q->cpu_total = s.st.p->cpu_total;
         s.st.q->cpuN = s.st.p->cpuN;
         s.st.q->cpu_at = s.st.p->cpu_at;
     }},
};

// ---- Capture set-up: the section header lines, in the file's order -----

struct header_entry {
    const char *name;
    void (*write)(run_state &s);
};

constexpr header_entry section_headers[] = {
    {"CPU", [](run_state &s) { cpu_write_headers(s.fp, s.set.run_name, s.cpu_rd.cpus); }},
    {"memory", [](run_state &s) { memory_write_header(s.fp, s.set.run_name); }},
    {"kernel", [](run_state &s) { kernel_write_header(s.fp, s.set.run_name); }},
};

// ---- Key 0: the peaks ---------------------------------------------------

struct peak_entry {
    const char *name;
    void (*reset)(run_state &s);
};

constexpr peak_entry peaks[] = {
    {"CPU",
     [](run_state &s) {
         cpu_peak_reset(s.cpu, s.cpu_rd.max_cpus);
         snap_clear(s.cpu);
     }},
    {"huge pages", [](run_state &s) { s.mem.huge_peak = 0; }},
};

} // namespace

void read_sources(run_state &s, unsigned mask)
{
    data &p = *s.st.p;
    int loop = s.st.loop;
    if ((mask & SRC_STAT) && p.cpu_at.loop != loop) {
        proc_file &stat = s.src.proc[PROC_STAT];
        refresh_once(s.src, stat, loop);
        proc_cpu(stat, s.cpu_rd, p.cpu_total, p.cpuN);
        p.cpu_at = now_reading(s);
    }
    if (mask & SRC_UPTIME) {
        proc_file &uptime = s.src.proc[PROC_UPTIME];
        proc_file &loadavg = s.src.proc[PROC_LOADAVG];
        if (refresh_once(s.src, uptime, loop)) {
            refresh_once(s.src, loadavg, loop);
            proc_kernel(uptime, loadavg, p.cpu_total);
        }
    }
    if ((mask & SRC_MEMINFO) && p.mem_at.loop != loop) {
        proc_file &meminfo = s.src.proc[PROC_MEMINFO];
        refresh_once(s.src, meminfo, loop);
        proc_mem(meminfo, p.mem);
        p.mem_at = now_reading(s);
    }
    if ((mask & SRC_VMSTAT) && s.vm_rd.vmstat.read_in != loop) {
        s.vm_rd.vmstat.read_in = loop;
        if (read_vmstat(s.src, s.vm_rd, p.vm) > 0)
            p.vm_at = now_reading(s);
    }
}

void visit_areas(run_state &s, const interval &iv)
{
    for (const area_entry &a : areas) {
        if (!a.gate(s.set))
            continue;
        read_sources(s, a.reads);
        a.step(s, iv);
    }
}

bool run_area(run_state &s, const char *name)
{
    for (const area_entry &a : areas) {
        if (std::strcmp(a.name, name) != 0)
            continue;
        const tag_text tag = timestamp(s.st.loop, s.st.timer, s.set.show_rrd);
        const interval iv{*s.st.p, *s.st.q, s.st.elapsed, tag.text, s.st.loop, s.st.timer, s.set};
        read_sources(s, a.reads);
        a.step(s, iv);
        return true;
    }
    return false;
}

void first_readings(run_state &s)
{
    // The CPU count comes from the first reading of /proc/stat; the CPU
    // counters are then parsed from that same reading.
    proc_file &stat = s.src.proc[PROC_STAT];
    refresh_once(s.src, stat, s.st.loop);
    count_cpus(stat, s.cpu_rd);
    store_size(s.st, s.cpu_rd.cpus);
    cpu_view_size(s.cpu, s.cpu_rd.cpus);
    for (const startup_entry &e : startup_readings)
        e.read(s);
}

void write_section_headers(run_state &s)
{
    for (const header_entry &h : section_headers)
        h.write(s);
}

void reset_peaks(run_state &s)
{
    for (const peak_entry &e : peaks)
        e.reset(s);
}

} // namespace pelk
