#include "views/vm.h"

#include "core/run_state.h"
#include "screen/screen.h"
#include "views/delta.h"

namespace pelk {

namespace {

long long ll(int64_t v)
{
    return static_cast<long long>(v);
}

} // namespace

vm_stat vm_figures(const vm_stat &now, const vm_stat &before)
{
    vm_stat d;
    d.nr_dirty = now.nr_dirty;
    d.nr_writeback = now.nr_writeback;
    d.nr_unstable = now.nr_unstable;
    d.nr_page_table_pages = now.nr_page_table_pages;
    d.nr_mapped = now.nr_mapped;
    d.nr_slab = now.nr_slab;
    // Events of the interval: 0 when either reading lacks the counter (-1)
    // or it went back.
#define VM_DELTA(name) d.name = delta_known(now.name, before.name)
    VM_DELTA(pgpgin);
    VM_DELTA(pgpgout);
    VM_DELTA(pswpin);
    VM_DELTA(pswpout);
    VM_DELTA(pgalloc_high);
    VM_DELTA(pgalloc_normal);
    VM_DELTA(pgalloc_dma);
    VM_DELTA(pgfree);
    VM_DELTA(pgactivate);
    VM_DELTA(pgdeactivate);
    VM_DELTA(pgfault);
    VM_DELTA(pgmajfault);
    VM_DELTA(pgrefill_high);
    VM_DELTA(pgrefill_normal);
    VM_DELTA(pgrefill_dma);
    VM_DELTA(pgsteal_high);
    VM_DELTA(pgsteal_normal);
    VM_DELTA(pgsteal_dma);
    VM_DELTA(pgscan_kswapd_high);
    VM_DELTA(pgscan_kswapd_normal);
    VM_DELTA(pgscan_kswapd_dma);
    VM_DELTA(pgscan_direct_high);
    VM_DELTA(pgscan_direct_normal);
    VM_DELTA(pgscan_direct_dma);
    VM_DELTA(pginodesteal);
    VM_DELTA(slabs_scanned);
    VM_DELTA(kswapd_steal);
    VM_DELTA(kswapd_inodesteal);
    VM_DELTA(pageoutrun);
    VM_DELTA(allocstall);
    VM_DELTA(pgrotated);
#undef VM_DELTA
    return d;
}

void vm_write_header(capture_file &fp)
{
    out_printf(fp, "VM,Paging and Virtual Memory,nr_dirty,nr_writeback,nr_unstable,nr_page_table_pages,nr_mapped,"
                   "nr_slab,pgpgin,pgpgout,pswpin,pswpout,pgfree,pgactivate,pgdeactivate,pgfault,pgmajfault,"
                   "pginodesteal,slabs_scanned,kswapd_steal,kswapd_inodesteal,pageoutrun,allocstall,pgrotated,"
                   "pgalloc_high,pgalloc_normal,pgalloc_dma,pgrefill_high,pgrefill_normal,pgrefill_dma,"
                   "pgsteal_high,pgsteal_normal,pgsteal_dma,pgscan_kswapd_high,pgscan_kswapd_normal,"
                   "pgscan_kswapd_dma,pgscan_direct_high,pgscan_direct_normal,pgscan_direct_dma\n");
}

void vm_write(capture_file &fp, const vm_stat &d, const char *tag, int show_rrd)
{
    const char *fmt =
        show_rrd ? "rrdtool update vm.rrd %s:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:"
                   "%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:%lld:"
                   "%lld:%lld:%lld:%lld\n"
                 : "VM,%s,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,"
                   "%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld\n";
    out_printf(fp, fmt, tag, ll(d.nr_dirty), ll(d.nr_writeback), ll(d.nr_unstable), ll(d.nr_page_table_pages),
               ll(d.nr_mapped), ll(d.nr_slab), ll(d.pgpgin), ll(d.pgpgout), ll(d.pswpin), ll(d.pswpout),
               ll(d.pgfree), ll(d.pgactivate), ll(d.pgdeactivate), ll(d.pgfault), ll(d.pgmajfault),
               ll(d.pginodesteal), ll(d.slabs_scanned), ll(d.kswapd_steal), ll(d.kswapd_inodesteal),
               ll(d.pageoutrun), ll(d.allocstall), ll(d.pgrotated), ll(d.pgalloc_high), ll(d.pgalloc_normal),
               ll(d.pgalloc_dma), ll(d.pgrefill_high), ll(d.pgrefill_normal), ll(d.pgrefill_dma),
               ll(d.pgsteal_high), ll(d.pgsteal_normal), ll(d.pgsteal_dma), ll(d.pgscan_kswapd_high),
               ll(d.pgscan_kswapd_normal), ll(d.pgscan_kswapd_dma), ll(d.pgscan_direct_high),
               ll(d.pgscan_direct_normal), ll(d.pgscan_direct_dma));
}

void vm_paint(WINDOW *pad, vm_view &view, const vm_stat &d, bool readable)
{
    werase(pad);
    panel_heading(pad, "Virtual-Memory");
    if (!readable) {
        print_at(pad, 2, 2, "Virtual Memory stats not supported with this kernel");
        print_at(pad, 3, 2, "/proc/vmstat only seems to appear in 2.6 onwards");
        return;
    }
    if (view.first_time) {
        print_at(pad, 2, 2, "Please wait - collecting data");
        view.first_time = 0;
        return;
    }
    print_at(pad, 1, 0, "nr_dirty    =%9lld pgpgin      =%8lld", ll(d.nr_dirty), ll(d.pgpgin));
    print_at(pad, 2, 0, "nr_writeback=%9lld pgpgout     =%8lld", ll(d.nr_writeback), ll(d.pgpgout));
    print_at(pad, 3, 0, "nr_unstable =%9lld pgpswpin    =%8lld", ll(d.nr_unstable), ll(d.pswpin));
    print_at(pad, 4, 0, "nr_table_pgs=%9lld pgpswpout   =%8lld", ll(d.nr_page_table_pages), ll(d.pswpout));
    print_at(pad, 5, 0, "nr_mapped   =%9lld pgfree      =%8lld", ll(d.nr_mapped), ll(d.pgfree));
    print_at(pad, 6, 0, "nr_slab     =%9lld pgactivate  =%8lld", ll(d.nr_slab), ll(d.pgactivate));
    print_at(pad, 7, 0, "                       pgdeactivate=%8lld", ll(d.pgdeactivate));
    print_at(pad, 8, 0, "allocstall  =%9lld pgfault     =%8lld  kswapd_steal     =%7lld", ll(d.allocstall),
             ll(d.pgfault), ll(d.kswapd_steal));
    print_at(pad, 9, 0, "pageoutrun  =%9lld pgmajfault  =%8lld  kswapd_inodesteal=%7lld", ll(d.pageoutrun),
             ll(d.pgmajfault), ll(d.kswapd_inodesteal));
    print_at(pad, 10, 0, "slabs_scanned=%8lld pgrotated   =%8lld  pginodesteal     =%7lld", ll(d.slabs_scanned),
             ll(d.pgrotated), ll(d.pginodesteal));
    print_at(pad, 1, 46, "              High Normal    DMA");
    print_at(pad, 2, 46, "alloc      %7lld%7lld%7lld", ll(d.pgalloc_high), ll(d.pgalloc_normal), ll(d.pgalloc_dma));
    print_at(pad, 3, 46, "refill     %7lld%7lld%7lld", ll(d.pgrefill_high), ll(d.pgrefill_normal),
             ll(d.pgrefill_dma));
    print_at(pad, 4, 46, "steal      %7lld%7lld%7lld", ll(d.pgsteal_high), ll(d.pgsteal_normal), ll(d.pgsteal_dma));
    print_at(pad, 5, 46, "scan_kswapd%7lld%7lld%7lld", ll(d.pgscan_kswapd_high), ll(d.pgscan_kswapd_normal),
             ll(d.pgscan_kswapd_dma));
    print_at(pad, 6, 46, "scan_direct%7lld%7lld%7lld", ll(d.pgscan_direct_high), ll(d.pgscan_direct_normal),
             ll(d.pgscan_direct_dma));
}

void vm_area(run_state &s)
{
    bool readable = read_vmstat(s.src, s.st.p->vm) > 0;
    vm_stat fig = vm_figures(s.st.p->vm, s.st.q->vm);
    if (s.set.cursed) {
        vm_paint(s.scr.padpage, s.vm, fig, readable);
        panel_place(s.scr, s.scr.padpage, 11);
        return;
    }
    if (!readable) {
        s.set.show_vm = 0;   // this kernel has no paging counters: stop visiting the area
        return;
    }
    if (s.vm.first_time) {
        vm_write_header(s.fp);
        s.vm.first_time = 0;
    }
    vm_write(s.fp, fig, timestamp(s.st.loop, s.st.timer, s.set.show_rrd), s.set.show_rrd);
}

} // namespace pelk
