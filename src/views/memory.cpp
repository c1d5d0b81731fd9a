/*
 * Turns one parsed /proc/meminfo reading into memory and huge-page figures, then either paints
 * them on a curses pad or writes them as capture lines. Everything shown is a level taken from the
 * current reading, so no earlier interval is consulted. On each read the file is refreshed and
 * parsed once, and the two area steps each derive their own figures from that result. The view
 * keeps what must outlive an interval: the pads, the huge-page peak and the flag for a header not
 * yet written.
 */
#include "views/memory.h"

#include <cstdio>

#include "capture/line.h"
#include "screen/screen.h"

namespace pelk {

// Converts to double before multiplying, so the product cannot overflow an integer and the
// division keeps its fraction: 2048 free of 8192 gives 25.0.
double free_percent(int64_t free, int64_t total)
{
    // A size the kernel does not print is -1: no share of it (two missing
    // sizes are not 100 % free).
    if (free <= 0 || total <= 0)
        return 0.0;
    return static_cast<double>(free) * 100.0 / static_cast<double>(total);
}

mem_fig memory_figures(const mem_stat &m)
{
    mem_fig f;
    // Both arrays follow the order of mem_column, because the painter and the writer index the
    // results with MEM_RAM to MEM_SWAP. Reordering one without the other would mislabel the
    // columns.
    const int64_t total[4] = {m.memtotal, m.hightotal, m.lowtotal, m.swaptotal};
    const int64_t free[4] = {m.memfree, m.highfree, m.lowfree, m.swapfree};
    for (int i = 0; i < 4; i++) {
        f.total_mb[i] = mb(total[i]);
        f.free_mb[i] = mb(free[i]);
        f.free_pct[i] = free_percent(free[i], total[i]);
    }
    f.memshared_mb = mb(m.memshared);
    f.cached_mb = mb(m.cached);
    f.active_mb = mb(m.active);
    f.buffers_mb = mb(m.buffers);
    f.swapcached_mb = mb(m.swapcached);
    f.inactive_mb = mb(m.inactive);
    f.dirty_mb = mb(m.dirty);
    f.writeback_mb = mb(m.writeback);
    f.mapped_mb = mb(m.mapped);
    f.slab_mb = mb(m.slab);
    f.committed_as_mb = mb(m.committed_as);
    f.pagetables_mb = mb(m.pagetables);
    return f;
}

huge_fig huge_figures(const mem_stat &m)
{
    huge_fig h;
    // A missing count stays -1 here, so the later tests for total <= 0 cover a missing count as
    // well as a machine with no huge pages.
    h.total = static_cast<long>(m.hugetotal);
    h.free = static_cast<long>(m.hugefree);
    // Unknown (0) when either count is missing (-1) or free exceeds total.
    h.used = static_cast<long>(delta_known(m.hugetotal, m.hugefree));
    h.size_kb = static_cast<long>(m.hugesize);
    h.size_mb = mb(m.hugesize);
    // Guards the divisions; without a positive total both shares keep their 0 default. With 512
    // pages and 384 free, used is 128 and the shares are 25 % and 75 %.
    if (h.total > 0) {
        h.used_pct = static_cast<double>(h.used) * 100.0 / static_cast<double>(h.total);
        h.free_pct = static_cast<double>(h.free) * 100.0 / static_cast<double>(h.total);
    }
    return h;
}

void memory_write_header(capture_file &fp, const std::string &run_name)
{
    write_fixed_header(fp, section::mem, run_name);
}

// Values go out by position: four totals, four free sizes, then the rest, so the order here must
// stay in step with the MEM header. Dirty, writeback, mapped, slab, committed and page-table sizes
// appear only on the panel.
void memory_write(capture_file &fp, const mem_fig &f, const char *tag, int show_rrd)
{
    // The bigfree column is a figure this system does not have: -1.0.
    const double values[] = {f.total_mb[MEM_RAM], f.total_mb[MEM_HIGH], f.total_mb[MEM_LOW], f.total_mb[MEM_SWAP],
                             f.free_mb[MEM_RAM],  f.free_mb[MEM_HIGH],  f.free_mb[MEM_LOW],  f.free_mb[MEM_SWAP],
                             f.memshared_mb,      f.cached_mb,          f.active_mb,         -1.0,
                             f.buffers_mb,        f.swapcached_mb,      f.inactive_mb};
    line_writer lw{fp, show_rrd};
    lw.begin(section::mem, tag);
    for (double v : values)
        lw.value(v);
    lw.end();
}

namespace {

// One figure of the memory panel, eight columns wide.
struct cell {
    // Returned by value inside the struct, so several cells can feed one print_at call: each
    // temporary keeps its own text until that call ends.
    char text[32];
};

// A size in MB, or "-" for a size the kernel does not print (its -1 KB
// gives a negative figure, which would show as -0.0).
cell size_cell(double mb_value)
{
    cell c;
    if (mb_value < 0)
        std::snprintf(c.text, sizeof c.text, "%8s", "-");
    else
        std::snprintf(c.text, sizeof c.text, "%8.1f", mb_value);
    return c;
}

// The free share of column i, or "-" when either of its sizes is unknown.
cell percent_cell(const mem_fig &f, int i)
{
    cell c;
    // Tests the sizes rather than free_pct, which is 0.0 for a missing size too. A column whose
    // total and free are both 0 therefore shows 0.0%, not a dash. Seven columns plus the percent
    // sign match the eight of size_cell.
    if (f.total_mb[i] < 0 || f.free_mb[i] < 0)
        std::snprintf(c.text, sizeof c.text, "%8s", "-");
    else
        std::snprintf(c.text, sizeof c.text, "%7.1f%%", f.free_pct[i]);
    return c;
}

} // namespace

void memory_paint(WINDOW *pad, const mem_fig &f)
{
    werase(pad);   // a figure that narrows its row must not leave the old tail
    panel_heading(pad, "Memory Stats");
    print_at(pad, 1, 1, "               RAM     High      Low     Swap");
    print_at(pad, 2, 1, "Total MB    %s %s %s %s ", size_cell(f.total_mb[MEM_RAM]).text,
             size_cell(f.total_mb[MEM_HIGH]).text, size_cell(f.total_mb[MEM_LOW]).text,
             size_cell(f.total_mb[MEM_SWAP]).text);
    print_at(pad, 3, 1, "Free  MB    %s %s %s %s ", size_cell(f.free_mb[MEM_RAM]).text,
             size_cell(f.free_mb[MEM_HIGH]).text, size_cell(f.free_mb[MEM_LOW]).text,
             size_cell(f.free_mb[MEM_SWAP]).text);
    print_at(pad, 4, 1, "Free Percent %s %s %s %s ", percent_cell(f, MEM_RAM).text, percent_cell(f, MEM_HIGH).text,
             percent_cell(f, MEM_LOW).text, percent_cell(f, MEM_SWAP).text);
    print_at(pad, 5, 1, "            MB                  MB                  MB");
    print_at(pad, 6, 1, "                     Cached=%s     Active=%s", size_cell(f.cached_mb).text,
             size_cell(f.active_mb).text);
    print_at(pad, 7, 1, "Buffers=%s Swapcached=%s  Inactive =%s", size_cell(f.buffers_mb).text,
             size_cell(f.swapcached_mb).text, size_cell(f.inactive_mb).text);
    print_at(pad, 8, 1, "Dirty  =%s Writeback =%s  Mapped   =%s", size_cell(f.dirty_mb).text,
             size_cell(f.writeback_mb).text, size_cell(f.mapped_mb).text);
    print_at(pad, 9, 1, "Slab   =%s Commit_AS =%s PageTables=%s", size_cell(f.slab_mb).text,
             size_cell(f.committed_as_mb).text, size_cell(f.pagetables_mb).text);
}

void huge_write(capture_file &fp, memory_view &view, const huge_fig &h, const std::string &run_name,
                const char *tag)
{
    // Returns before the header is considered, so first_huge stays set. If huge pages appear later
    // in the run, the header still comes directly before their first data line.
    if (h.total <= 0)
        return;
    if (view.first_huge) {
        write_fixed_header(fp, section::hugepages, run_name);
        view.first_huge = 0;
    }
    // Its rrd form keeps this shape, with the seconds for the tag.
    line_writer lw{fp, 0};
    lw.begin(section::hugepages, tag);
    lw.value(static_cast<int64_t>(h.total));
    lw.value(static_cast<int64_t>(h.free));
    lw.value(h.size_mb);
    lw.end();
}

void huge_paint(WINDOW *pad, const huge_fig &h, long huge_peak)
{
    werase(pad);
    panel_heading(pad, "Large (Huge) Page Stats");
    // The pad has already been erased, so figures from an earlier interval do not remain around
    // this message when the pages go away.
    if (h.total <= 0) {
        print_at(pad, 1, 1, " There are no Huge Pages");
        print_at(pad, 2, 1, " - see /proc/meminfo");
        return;
    }
    print_at(pad, 1, 1, "Total Pages=%7ld   100.0%%   Huge Page Size =%ld KB", h.total, h.size_kb);
    print_at(pad, 2, 1, "Used  Pages=%7ld   %5.1f%%   Used Pages Peak=%-8ld", h.used, h.used_pct, huge_peak);
    print_at(pad, 3, 1, "Free  Pages=%7ld   %5.1f%%", h.free, h.free_pct);
}

area_status memory_area(const interval &iv, memory_view &view, area_out out)
{
    mem_fig f = memory_figures(iv.p.mem);
    if (out.scr) {
        WINDOW *pad = pad_sized(view.padmem, 20);
        memory_paint(pad, f);
        // The painter's last row is 9, which with the heading at row 0 makes ten rows; a row added
        // there needs this count raised too.
        panel_place(*out.scr, pad, 10);
    } else {
        memory_write(*out.fp, f, iv.tag, iv.set.show_rrd);
    }
    return area_status::ok;
}

area_status huge_area(const interval &iv, memory_view &view, area_out out)
{
    huge_fig h = huge_figures(iv.p.mem);
    if (out.scr) {
        // The peak grows only while the panel is shown.
        if (h.total > 0 && h.used > view.huge_peak)
            view.huge_peak = h.used;
        WINDOW *pad = pad_sized(view.padlarge, 20);
        huge_paint(pad, h, view.huge_peak);
        panel_place(*out.scr, pad, 4);
    } else {
        huge_write(*out.fp, view, h, iv.set.run_name, iv.tag);
    }
    return area_status::ok;
}

namespace {

// Each step has its own setting, so either panel can be shown without the other although both use
// the same reading.
constexpr area_step<memory_view> memory_steps[] = {
    {"memory", [](const settings &set, const memory_view &) { return set.show_memory != 0; }, 0, true, memory_area},
    {"huge pages", [](const settings &set, const memory_view &) { return set.show_large != 0; }, 0, true, huge_area},
};

// The refresh has to precede the parse, since proc_mem takes its sizes from the buffer held in
// meminfo.
void read_meminfo(area_context &ctx, const interval &, memory_view &, area_out)
{
    proc_file &meminfo = ctx.rd.src.proc[PROC_MEMINFO];
    refresh_once(ctx.rd.src, meminfo, ctx.loop);
    proc_mem(meminfo, ctx.p.mem);
    ctx.p.mem_at = reading_now(ctx.rd, ctx.loop);
}

} // namespace

// Only the MEM header is written by the headers hook; huge_write issues its own on demand.
// Resetting the peak to 0 lets the next painted interval lift it again to the pages then in use.
const area_def<memory_view> memory_record{
    .name = "memory",
    .steps = memory_steps,
    .read = read_meminfo,
    .header_rank = 2,
    .headers = [](area_context &ctx, memory_view &) { memory_write_header(*ctx.fp, ctx.set.run_name); },
    .reset_peaks = [](memory_view &view, const readers &) { view.huge_peak = 0; },
};

} // namespace pelk
