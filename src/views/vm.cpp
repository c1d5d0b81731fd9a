#include "views/vm.h"

#include <cmath>

#include "capture/line.h"
#include "screen/screen.h"
#include "views/delta.h"

namespace pelk {

namespace {

long long ll(int64_t v)
{
    return static_cast<long long>(v);
}

} // namespace

vm_stat vm_figures(const vm_stat &now, const vm_stat &before, double interval, double gap)
{
    vm_stat d;
    bool scale = interval > 0 && gap > interval;
    for (const vm_field &f : vm_fields) {
        int64_t v = now.*f.member;
        if (f.event) {
            // Events of the interval: 0 when either reading lacks the
            // counter (-1) or it went back.
            v = delta_known(v, before.*f.member);
            if (scale)
                v = std::llround(static_cast<double>(v) * interval / gap);
        }
        d.*f.member = v;
    }
    return d;
}

void vm_write_header(capture_file &fp)
{
    write_header_start(fp, section::vm, "");
    for (const vm_field &f : vm_fields)
        out_printf(fp, ",%s", f.name);
    out_printf(fp, "\n");
}

void vm_write(capture_file &fp, const vm_stat &d, const char *tag, int show_rrd)
{
    line_writer lw{fp, show_rrd};
    lw.begin(section::vm, tag);
    for (const vm_field &f : vm_fields)
        lw.value(d.*f.member);
    lw.end();
}

void vm_paint(WINDOW *pad, const vm_view &view, const vm_stat &d, bool readable)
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

area_status vm_area(const interval &iv, vm_view &view, area_out out, bool readable)
{
    vm_stat fig = vm_figures(iv.p.vm, iv.q.vm, iv.elapsed, reading_gap(iv.p.vm_at, iv.q.vm_at));
    if (out.scr) {
        WINDOW *pad = pad_sized(view.padpage, 20);
        vm_paint(pad, view, fig, readable);
        panel_place(*out.scr, pad, 11);
        if (readable)
            view.first_time = 0;
        return readable ? area_status::ok : area_status::unreadable;
    }
    if (!readable)
        return area_status::unreadable;
    if (view.first_time) {
        vm_write_header(*out.fp);
        view.first_time = 0;
    }
    vm_write(*out.fp, fig, iv.tag, iv.set.show_rrd);
    return area_status::ok;
}

namespace {

area_status vm_step(const interval &iv, vm_view &view, area_out out)
{
    area_status status = vm_area(iv, view, out, view.reader.vmstat.ok);
    // A kernel without paging counters: a capture stops recording them.
    if (status == area_status::unreadable && !out.scr)
        view.stopped = true;
    return status;
}

constexpr area_step<vm_view> vm_steps[] = {
    {"virtual memory", [](const settings &set, const vm_view &view) { return set.show_vm != 0 && !view.stopped; },
     0, true, vm_step},
};

void read_vm(area_context &ctx, vm_view &view)
{
    view.reader.vmstat.read_in = ctx.loop;
    if (read_vmstat(ctx.rd.src, view.reader, ctx.p.vm) > 0)
        ctx.p.vm_at = reading_now(ctx.rd, ctx.loop);
}

} // namespace

const area_def<vm_view> vm_record{
    .name = "virtual memory",
    .steps = vm_steps,
    .read = [](area_context &ctx, const interval &, vm_view &view, area_out) { read_vm(ctx, view); },
    // So the first VM line counts the events since start-up, not since boot.
    .startup =
        [](area_context &ctx, vm_view &view) {
            vm_reader_init(ctx.rd.src, view.reader);
            read_vm(ctx, view);
            ctx.q.vm = ctx.p.vm;
            ctx.q.vm_at = ctx.p.vm_at;
            return area_goes_on;
        },
};

} // namespace pelk
