/*
 * Takes the endpoint's readings and picks the processes to list. metrics_reading_start sizes the
 * stores and fills the first snapshot; each metrics_read then switches the snapshots, fills st.p
 * and compares it with st.q. metrics_input_of lends the result to the families.
 */
#include "metrics/reading.h"

#include <unistd.h>

#include "sources/proc_nfs.h"
#include "views/jfs.h"

namespace pelk {

namespace {

// Every source into the current snapshot, stamped as reading number loop.
void read_all(metrics_reading &m, int loop)
{
    data &p = *m.st.p;
    sources &src = m.rd.src;
    read_sources(m.rd, p, SRC_STAT | SRC_DISK, loop);
    m.ok.stat = src.proc[PROC_STAT].ok;
    proc_file &uptime = src.proc[PROC_UPTIME];
    proc_file &loadavg = src.proc[PROC_LOADAVG];
    refresh_once(src, uptime, loop);
    refresh_once(src, loadavg, loop);
    m.ok.kernel = uptime.ok && loadavg.ok;
    if (m.ok.kernel)
        proc_kernel(uptime, loadavg, p.cpu_total);
    proc_file &meminfo = src.proc[PROC_MEMINFO];
    refresh_once(src, meminfo, loop);
    m.ok.mem = meminfo.ok;
    proc_mem(meminfo, p.mem);
    m.ok.vm = read_vmstat(src, m.vm, p.vm) > 0;
    proc_net(src, m.net, p.ifnets);
    proc_nfs(src, p.nfs);
    jfs_choose_queries(m.jfs);
    jfs_query(src, m.jfs, p.jfs);
    // The previous table is passed along too, so st.q must already hold the older reading.
    if (m.top) {
        proc_procs(src, m.procs, p.procs, &m.st.q->procs);
        p.procs_at = reading_now(m.rd, loop);
    }
    p.mono = m.rd.host->monotonic();
}

// The processes the capture would list between the two readings: busier
// than the -I threshold, or those of the command filter.
void list_processes(metrics_reading &m, const settings &set)
{
    const procs_table &p = m.st.p->procs;
    const procs_table &q = m.st.q->procs;
    int n = top_figures(p, q, top_mode::perf, m.pairs);
    top_choice c = top_choice_from(set);
    // These overrides follow top_choice_from because the settings may hold choices meant for the
    // screen.
    c.mode = top_mode::perf;
    c.interactive = 0;
    c.show_idle = 1;
    top_select(m.pairs, n, p, q, c, m.listed);
}

} // namespace

void metrics_reading_start(metrics_reading &m, const std::string &root, const settings &set,
                           const host_facts &host)
{
    proc_init(m.rd.src, root);
    m.rd.src.reread = set.reread;
    m.rd.src.error_on = set.error_on;
    m.rd.host = &host;
    long hz = sysconf(_SC_CLK_TCK);
    m.hz = hz > 0 ? hz : 100;
    m.top = set.show_top != 0;
    proc_file &stat = m.rd.src.proc[PROC_STAT];
    // The CPU count comes from this text and sizes the store, so both steps must precede read_all.
    refresh_once(m.rd.src, stat, 0);
    count_cpus(stat, m.rd.cpu);
    store_size(m.st, m.rd.cpu.cpus);
    disk_reader_init(m.rd.src, m.rd.disk, set.diskmax_set ? set.diskmax : 0);
    vm_reader_init(m.rd.src, m.vm);
    net_reader_init(m.rd.src, m.net);
    jfs_load(m.rd.src, m.jfs, 1);
    // A scrape waits this long at most for a filesystem that does not answer
    // (which then reads as down until its query returns).
    m.jfs.deadline = 0.5;
    if (m.top) {
        procs_init(m.procs);
        m.procs.clock = host.monotonic;
        int n = procs_count(m.rd.src, m.procs);
        // Both tables get room, since the snapshots trade places at each reading.
        procs_size(m.st.p->procs, n);
        procs_size(m.st.q->procs, n);
    }
    read_all(m, 0);
    m.at = m.st.p->mono;
}

void metrics_read(metrics_reading &m, const settings &set)
{
    // Must come before read_all, which writes into st.p and would otherwise overwrite the reading
    // to compare with.
    switcher(m.st);
    m.st.loop++;
    read_all(m, m.st.loop);
    m.at = m.st.p->mono;
    if (m.top)
        list_processes(m, set);
}

// The result refers into m rather than copying the reading, so use it before the next metrics_read
// and while m exists.
metrics_input metrics_input_of(const metrics_reading &m)
{
    return metrics_input{*m.st.p, m.rd.cpu.cpu_ids, m.jfs.table, m.top ? &m.listed : nullptr, m.hz, m.ok};
}

void metrics_reading_end(metrics_reading &m)
{
    jfs_load(m.rd.src, m.jfs, 0);
    // The process reader was set up only under the same flag.
    if (m.top)
        procs_close(m.procs);
}

} // namespace pelk
