#include "areas.h"

#include <cstring>

#include "capture/tags.h"
#include "core/text.h"
#include "run_state.h"
#include "views/verbose.h"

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

// A source's reading is stamped when it is taken, not when the snapshot
// began: a busy machine may take seconds to come to the later sources of a
// snapshot, and a rate divides by the time between its own two readings.
reading_time now_reading(const run_state &s)
{
    return reading_time{s.host.monotonic(), s.st.loop};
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
    {"resources", [](const settings &set) { return set.cursed && set.show_cpu; }, SRC_MACHINE,
     [](run_state &s, const interval &iv) {
         resources_fig fig = resources_figures(s.src.proc[PROC_CPUINFO], s.src.proc[PROC_VERSION], s.host, s.id,
                                               s.cpu_rd.cpus);
         resources_area(iv, s.res, fig, output(s));
     }},
    {"long-term CPU", [](const settings &set) { return set.cursed && set.show_longterm; }, SRC_STAT,
     [](run_state &s, const interval &iv) { longterm_area(iv, s.cpu, output(s)); }},
    {"CPU", [](const settings &set) { return set.show_smp != 0; }, SRC_STAT,
     [](run_state &s, const interval &iv) { cpu_area(iv, s.cpu, output(s)); }},
    // Reads /proc/stat itself when neither CPU area did this interval (the
    // reading is still taken once per interval).
    {"verbose CPU check", [](const settings &set) { return set.cursed && set.show_verbose; }, SRC_STAT,
     [](run_state &s, const interval &iv) { verbose_cpu_area(iv, s.scr.padverb, output(s)); }},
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
    {"NFS", [](const settings &set) { return set.show_nfs != 0; }, SRC_NFS,
     [](run_state &s, const interval &iv) { nfs_area(iv, s.nfs, output(s)); }},
    {"network", [](const settings &set) { return set.show_net != 0; }, SRC_NET,
     [](run_state &s, const interval &iv) { net_area(iv, s.net, output(s)); }},
    // Every interval, whatever the network area's state: the error panel
    // arms itself from the counters last read. Its countdown is a display
    // setting, since key n sets it too.
    {"network errors", [](const settings &) { return true; }, 0,
     [](run_state &s, const interval &iv) {
         s.net.show_neterror = s.set.show_neterror;
         net_error_area(iv, s.net, output(s));
         s.set.show_neterror = s.net.show_neterror;
     }},
    {"filesystems", [](const settings &set) { return set.show_jfs != 0; }, SRC_JFS,
     [](run_state &s, const interval &iv) { jfs_area(iv, s.jfs, s.jfs_rd.table, output(s)); }},
    {"disk map", [](const settings &set) { return set.cursed && set.show_diskmap; }, SRC_DISK,
     [](run_state &s, const interval &iv) { disk_map_area(iv, s.disk, output(s)); }},
    {"disks", [](const settings &set) { return set.show_disk != 0 || set.show_verbose != 0; }, SRC_DISK,
     [](run_state &s, const interval &iv) { disk_area(iv, s.disk, output(s)); }},
    {"disk groups",
     [](const settings &set) { return set.show_dgroup != 0 || (!set.cursed && set.dgroup_loaded != 0); }, SRC_DISK,
     [](run_state &s, const interval &iv) { dgroup_area(iv, s.dg, output(s)); }},
    // The listed processes' statm and command lines are read into the
    // snapshot before the step, so its figures come from the snapshots.
    {"top processes", [](const settings &set) { return set.show_top != 0; }, SRC_PROCS,
     [](run_state &s, const interval &iv) {
         procs_table &t = s.st.p->procs;
         top_wanted(iv, s.top, output(s), t.details, t.cmd_room);
         proc_details(s.src, s.procs_rd, t);
         top_area(iv, s.top, output(s));
     }},
};

// ---- Start-up readings, copied into the previous snapshot --------------

struct startup_entry {
    const char *name;
    void (*read)(run_state &s);
};

constexpr startup_entry startup_readings[] = {
    // Only the resources panel shows it, and only on the screen.
    {"system identity",
     [](run_state &s) {
         if (s.set.cursed)
             find_release(s.src, s.host, s.id);
     }},
    {"CPU and kernel counters",
     [](run_state &s) {
         read_sources(s, SRC_STAT | SRC_UPTIME);
         // The per-CPU records are copied too, so that the first interval
         // measures every CPU from start-up, as it does the machine.
         s.st.q->cpu_total = s.st.p->cpu_total;
         s.st.q->cpuN = s.st.p->cpuN;
         s.st.q->cpu_at = s.st.p->cpu_at;
     }},
    {"network interfaces",
     [](run_state &s) {
         // The first interval's rates are measured from start-up, and the
         // capture columns are the interfaces found now.
         read_sources(s, SRC_NET);
         s.st.q->ifnets = s.st.p->ifnets;
         s.st.q->net_at = s.st.p->net_at;
         net_set_columns(s.net, s.st.p->ifnets);
         net_peak_reset(s.net);
     }},
    {"paging counters",
     [](run_state &s) {
         // So the first VM line counts the events since start-up, not since
         // boot.
         read_sources(s, SRC_VMSTAT);
         s.st.q->vm = s.st.p->vm;
         s.st.q->vm_at = s.st.p->vm_at;
     }},
    {"disks",
     [](run_state &s) {
         // -d caps the tables; without it they are sized from the machine
         // and grow, and the header records the room of the first reading.
         disk_reader_init(s.src, s.disk_rd, s.set.diskmax_set ? s.set.diskmax : 0);
         read_sources(s, SRC_DISK);
         s.st.q->disk = s.st.p->disk;
         s.st.q->dk_at = s.st.p->dk_at;
         if (!s.set.diskmax_set)
             s.set.diskmax = static_cast<int>(s.st.p->disk.dk.size());
         s.disks = s.st.p->disk.disks;
         s.disk.disk_mode = s.disk_rd.disk_mode;
         disk_columns(s.disk, s.st.p->disk);
     }},
    // No process is read at start-up (the first interval lists none); the
    // tables of both snapshots are sized for the processes there are now.
    {"process table sizes",
     [](run_state &s) {
         procs_init(s.procs_rd);
         int n = procs_count(s.src, s.procs_rd);
         procs_size(s.st.p->procs, n);
         procs_size(s.st.q->procs, n);
         s.procs_rd.clock = s.host.monotonic;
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
    // The NETPACKET line is left open: each disk header line begins with a
    // line end, and the entry after the disk headers closes the last one.
    {"network", [](run_state &s) { net_write_header(s.fp, s.net, s.set.run_name); }},
    // After the network headers, before the filesystem header.
    {"disks", [](run_state &s) { disk_write_header(s.fp, s.disk, s.set.run_name, s.set.disks_per_line); }},
    {"end of the network and disk headers", [](run_state &s) { out_printf(s.fp, "\n"); }},
    // After the disk headers and the line end that closes them, whatever the
    // areas: the columns are the filesystems recorded at start-up.
    {"filesystems",
     [](run_state &s) {
         jfs_load(s.src, s.jfs_rd, 1);
         jfs_choose_queries(s.jfs_rd);
         std::vector<jfs_space> space;
         jfs_query(s.src, s.jfs_rd, space);
         jfs_write_header(s.fp, s.jfs, s.jfs_rd.table, space, s.host.hostname);
         jfs_load(s.src, s.jfs_rd, s.set.show_jfs);
     }},
    {"top processes",
     [](run_state &s) {
         if (s.set.show_top)
             top_write_header(s.fp);
     }},
    // The last header lines: after the top-process headers.
    {"disk groups",
     [](run_state &s) {
         // The host name may hold any byte: it is a field of these lines.
         if (s.dg.dgroup_loaded == 2)
             list_dgroup(s.fp, s.dg, capture_text(s.host.hostname));
     }},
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
    {"network", [](run_state &s) { net_peak_reset(s.net); }},
    {"disks", [](run_state &s) { disk_peak_reset(s.disk); }},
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
    if (mask & SRC_MACHINE) {
        refresh_once(s.src, s.src.proc[PROC_CPUINFO], loop);
        refresh_once(s.src, s.src.proc[PROC_VERSION], loop);
    }
    if ((mask & SRC_JFS) && p.jfs_at.loop != loop) {
        // Loads the table on first use; the answers wait at most the
        // reader's deadline, whatever the filesystems do.
        jfs_load(s.src, s.jfs_rd, 1);
        jfs_choose_queries(s.jfs_rd);
        jfs_query(s.src, s.jfs_rd, p.jfs);
        p.jfs_at = now_reading(s);
    }
    if ((mask & SRC_DISK) && p.dk_at.loop != loop) {
        // The disk_io source is a line of /proc/stat: that file is then
        // refreshed first (once per interval, shared with the CPU areas).
        proc_file &stat = s.src.proc[PROC_STAT];
        if (s.disk_rd.disk_mode == DISK_IO || s.disk_rd.disk_mode == DISK_NONE)
            refresh_once(s.src, stat, loop);
        proc_disk(s.src, s.disk_rd, stat, p.disk);
        p.dk_at = now_reading(s);
    }
    if ((mask & SRC_PROCS) && p.procs_at.loop != loop) {
        s.procs_rd.want_io = s.set.show_topmode == 5;
        // Records of sleeping processes are carried in the modes whose
        // figures of such a process are its rates (0) and its statm (read
        // afresh); modes 1 and 4 show fields another process can change.
        s.procs_rd.carry = s.set.show_topmode == 3 || s.set.show_topmode == 5;
        proc_procs(s.src, s.procs_rd, p.procs, &s.st.q->procs);
        p.procs_at = now_reading(s);
    }
    if ((mask & SRC_VMSTAT) && s.vm_rd.vmstat.read_in != loop) {
        s.vm_rd.vmstat.read_in = loop;
        if (read_vmstat(s.src, s.vm_rd, p.vm) > 0)
            p.vm_at = now_reading(s);
    }
    if ((mask & SRC_NFS) && p.nfs_at.loop != loop) {
        proc_nfs(s.src, p.nfs);
        p.nfs_at = now_reading(s);
    }
    if ((mask & SRC_NET) && p.net_at.loop != loop) {
        proc_net(s.src, s.net_rd, p.ifnets);
        p.net_at = now_reading(s);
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
        const tag_text tag = timestamp(s.st.loop, s.st.timer, s.set.show_rrd, s.st.tag_width);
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
