/*
 * Turns readings of the paging counters into levels and per-interval events, then paints them as a
 * panel or writes them as capture lines. The start-up step stores one reading as both current and
 * previous; after that each interval reads anew, and the step compares the two and picks screen or
 * file. The vm_fields table drives the arithmetic, the header and the data line, so these three
 * stay in step, while the panel names its fields by hand. The view's first_time and stopped flags
 * carry state from one interval to the next.
 */
#include "views/vm.h"

#include <cmath>
#include <cstdio>

#include "capture/line.h"
#include "screen/screen.h"
#include "views/delta.h"

namespace pelk {

namespace {

// A count in its field, or "-" in the same width for one the kernel does
// not give (-1).
struct cell {
    char text[32];
};
// The width is a minimum: num(-1, 8) gives seven blanks and "-", while a longer number widens its
// field and shifts what follows. The cell is returned by value, so its text lasts until the
// print_at call that uses it has finished.
cell num(int64_t v, int width)
{
    cell c;
    if (v < 0)
        std::snprintf(c.text, sizeof c.text, "%*s", width, "-");
    else
        std::snprintf(c.text, sizeof c.text, "%*lld", width, static_cast<long long>(v));
    return c;
}

} // namespace

vm_stat vm_figures(const vm_stat &now, const vm_stat &before, double interval, double gap)
{
    vm_stat d;
    // The default arguments of 0 turn scaling off, and a gap no longer than the interval leaves
    // the counts as they are. With an interval of 2 and a gap of 10, 500 events become 500 * 2 /
    // 10 = 100.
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
        // Levels arrive here untouched, so a level of -1 stays -1 and the panel shows it as "-".
        d.*f.member = v;
    }
    return d;
}

void vm_write_header(capture_file &fp)
{
    write_header_start(fp, section::vm, "");
    // Names go out in table order, the same order in which vm_write emits the values; this is what
    // lines the columns up.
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
    // Tested before first_time, so an unreadable source shows its notice at once instead of a wait
    // message.
    if (!readable) {
        print_at(pad, 2, 2, "Virtual Memory stats not supported with this kernel");
        print_at(pad, 3, 2, "/proc/vmstat only seems to appear in 2.6 onwards");
        return;
    }
    if (view.first_time) {
        print_at(pad, 2, 2, "Please wait - collecting data");
        return;
    }
    print_at(pad, 1, 0, "nr_dirty    =%s pgpgin      =%s", num(d.nr_dirty, 9).text, num(d.pgpgin, 8).text);
    print_at(pad, 2, 0, "nr_writeback=%s pgpgout     =%s", num(d.nr_writeback, 9).text, num(d.pgpgout, 8).text);
    print_at(pad, 3, 0, "nr_unstable =%s pgpswpin    =%s", num(d.nr_unstable, 9).text, num(d.pswpin, 8).text);
    print_at(pad, 4, 0, "nr_table_pgs=%s pgpswpout   =%s", num(d.nr_page_table_pages, 9).text,
             num(d.pswpout, 8).text);
    print_at(pad, 5, 0, "nr_mapped   =%s pgfree      =%s", num(d.nr_mapped, 9).text, num(d.pgfree, 8).text);
    print_at(pad, 6, 0, "nr_slab     =%s pgactivate  =%s", num(d.nr_slab, 9).text, num(d.pgactivate, 8).text);
    print_at(pad, 7, 0, "                       pgdeactivate=%s", num(d.pgdeactivate, 8).text);
    print_at(pad, 8, 0, "allocstall  =%s pgfault     =%s  kswapd_steal     =%s", num(d.allocstall, 9).text,
             num(d.pgfault, 8).text, num(d.kswapd_steal, 7).text);
    print_at(pad, 9, 0, "pageoutrun  =%s pgmajfault  =%s  kswapd_inodesteal=%s", num(d.pageoutrun, 9).text,
             num(d.pgmajfault, 8).text, num(d.kswapd_inodesteal, 7).text);
    print_at(pad, 10, 0, "slabs_scanned=%s pgrotated   =%s  pginodesteal     =%s", num(d.slabs_scanned, 8).text,
             num(d.pgrotated, 8).text, num(d.pginodesteal, 7).text);
    // The left block fills columns 0 to 43 of rows 1 to 6 when its counts fit their fields, so
    // this table starts at 46. Each label takes 11 columns and each count 7, which puts the counts
    // under their right-aligned headings.
    print_at(pad, 1, 46, "              High Normal    DMA");
    print_at(pad, 2, 46, "alloc      %s%s%s", num(d.pgalloc_high, 7).text, num(d.pgalloc_normal, 7).text,
             num(d.pgalloc_dma, 7).text);
    print_at(pad, 3, 46, "refill     %s%s%s", num(d.pgrefill_high, 7).text, num(d.pgrefill_normal, 7).text,
             num(d.pgrefill_dma, 7).text);
    print_at(pad, 4, 46, "steal      %s%s%s", num(d.pgsteal_high, 7).text, num(d.pgsteal_normal, 7).text,
             num(d.pgsteal_dma, 7).text);
    print_at(pad, 5, 46, "scan_kswapd%s%s%s", num(d.pgscan_kswapd_high, 7).text, num(d.pgscan_kswapd_normal, 7).text,
             num(d.pgscan_kswapd_dma, 7).text);
    print_at(pad, 6, 46, "scan_direct%s%s%s", num(d.pgscan_direct_high, 7).text, num(d.pgscan_direct_normal, 7).text,
             num(d.pgscan_direct_dma, 7).text);
}

area_status vm_area(const interval &iv, vm_view &view, area_out out, bool readable)
{
    // Computed even when the source is unreadable; the figures are then not used, because vm_paint
    // returns before reaching them and the capture path returns before writing.
    vm_stat fig = vm_figures(iv.p.vm, iv.q.vm, iv.elapsed, reading_gap(iv.p.vm_at, iv.q.vm_at));
    if (out.scr) {
        WINDOW *pad = pad_sized(view.padpage, 20);
        vm_paint(pad, view, fig, readable);
        panel_place(*out.scr, pad, 11);
        // Cleared after painting, so the first readable pass still shows the wait message and the
        // next one shows figures. Unreadable passes leave the flag set.
        if (readable)
            view.first_time = 0;
        return readable ? area_status::ok : area_status::unreadable;
    }
    if (!readable)
        return area_status::unreadable;
    // The header waits until a readable interval has a line to follow it, so a capture that never
    // reads the counters gets no VM header.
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
    // The flag comes from the reader, so read_vm has to run before this step in each interval.
    area_status status = vm_area(iv, view, out, view.reader.vmstat.ok);
    // A kernel without paging counters: a capture stops recording them.
    if (status == area_status::unreadable && !out.scr)
        view.stopped = true;
    return status;
}

// The condition looks at stopped, which vm_step sets only in capture mode; on screen the panel
// goes on showing its notice.
constexpr area_step<vm_view> vm_steps[] = {
    {"virtual memory", [](const settings &set, const vm_view &view) { return set.show_vm != 0 && !view.stopped; },
     0, true, vm_step},
};

void read_vm(area_context &ctx, vm_view &view)
{
    view.reader.vmstat.read_in = ctx.loop;
    // The time is stamped only when the read returned something, so a failed read does not move
    // vm_at forward and distort the gap used for scaling.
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
            // The reader is prepared before read_vm uses it for the first time.
            vm_reader_init(ctx.rd.src, view.reader);
            read_vm(ctx, view);
            // Counts and time stamp are copied together, because vm_area takes the events from one
            // pair and the gap from the other.
            ctx.q.vm = ctx.p.vm;
            ctx.q.vm_at = ctx.p.vm_at;
            return area_goes_on;
        },
};

} // namespace pelk
