/*
 * Turns two readings of the disk table into busy shares, rates and block sizes per disk, for the
 * disk map, the disk panel, the verbose check and the capture file. Both steps go through
 * step_figures, so the figures are computed once per interval; on the screen, disk_bookkeeping
 * must then fill in peaks and map cells before anything is sized or painted. Disks are matched by
 * name throughout, with a moving hint, because positions can differ between readings. The capture
 * columns are fixed at start-up, and each later line follows that order.
 */
#include "views/disk.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "capture/line.h"
#include "core/text.h"
#include "screen/screen.h"
#include "views/delta.h"

namespace pelk {

namespace {

// The position among n entries of the one called name (name_of(i) gives
// entry i's name), searched from hint onwards and round, or -1. hint is
// left after the entry found, so a walk in the kernel's order costs one
// comparison per entry even when entries come and go.
template <class NameOf>
int find_named(int n, NameOf name_of, const char *name, int &hint)
{
    // A hint of n, left after a match on the last entry, starts again at 0. From start 3 with n =
    // 5 the walk visits 3, 4, 0, 1, 2. When nothing matches, the hint stays as it was.
    int start = (hint >= 0 && hint < n) ? hint : 0;
    for (int k = 0; k < n; k++) {
        int i = start + k < n ? start + k : start + k - n;
        if (std::strcmp(name_of(i), name) == 0) {
            hint = i + 1;
            return i;
        }
    }
    return -1;
}

// Searches only the first fig.disks rows; the vector may be longer and hold rows of an earlier,
// larger reading.
int find_row(const disk_fig &fig, const char *name, int &hint)
{
    return find_named(fig.disks, [&](int i) { return fig.rows[static_cast<size_t>(i)].name; }, name, hint);
}

// Gives an index, not a reference, because adding a disk may move the whole vector. Entries are
// not removed when a disk goes, so one that comes back under the same name finds its old peaks.
int peak_index(disk_view &view, const char *name, int &hint)
{
    int n = static_cast<int>(view.peaks.size());
    int at = find_named(n, [&](int i) { return view.peaks[static_cast<size_t>(i)].name.data(); }, name, hint);
    if (at >= 0)
        return at;
    // A disk seen for the first time (rare: growth, not once per interval).
    disk_peak pk;
    std::snprintf(pk.name.data(), pk.name.size(), "%s", name);
    view.peaks.push_back(pk);
    hint = n + 1;
    return n;
}

// The five sections, in the order they are written.
constexpr const section_def *disk_sections[] = {&section::disk_busy, &section::disk_read, &section::disk_write,
                                                &section::disk_xfer, &section::disk_bsize};

// The case numbers are positions in disk_sections, so a change of order there must be made here
// too.
double section_value(int s, const disk_row &r)
{
    switch (s) {
    case 0:
        return r.busy;
    case 1:
        return r.read;
    case 2:
        return r.write;
    case 3:
        return r.xfers_per_sec;
    default:
        return r.bsize;
    }
}

} // namespace

// Copies the names, so the columns stay the same when the table is read again. A disk that appears
// later gets no column.
void disk_columns(disk_view &view, const disk_table &startup)
{
    view.columns.clear();
    for (int i = 0; i < startup.disks; i++) {
        std::array<char, disk_name_size> name{};
        std::memcpy(name.data(), startup.dk[static_cast<size_t>(i)].dk_name, name.size());
        name.back() = '\0';
        view.columns.push_back(name);
    }
}

// Each counter is judged on its own: a read counter that goes from 500 to 20 gives 0 rather than a
// huge unsigned difference, and the other three keep their changes.
disk_change disk_changes(const dsk_stat &now, const dsk_stat &before)
{
    disk_change c;
    c.time = delta_or_zero(now.dk_time, before.dk_time);
    c.rkb = delta_or_zero(now.dk_rkb, before.dk_rkb);
    c.wkb = delta_or_zero(now.dk_wkb, before.dk_wkb);
    c.xfers = delta_or_zero(now.dk_xfers, before.dk_xfers);
    return c;
}

busy_share disk_busy_share(uint64_t time, double seconds)
{
    // Units of 10 ms per second read directly as per cent.
    double share = finite_or_zero(per_second(static_cast<double>(time), seconds));
    busy_share b;
    // The flag is set from the share before clamping: 230 units in 2 seconds make 115, which is
    // stored as 100 and marked, while 150 units make a plain 75.
    b.out_of_range = share > 100 || share < 0;
    b.percent = std::clamp(share, 0.0, 100.0);
    return b;
}

double kb_per_transfer(uint64_t kb, uint64_t xfers)
{
    return xfers == 0 ? 0.0 : static_cast<double>(kb) / static_cast<double>(xfers);
}

// Writes the out-of-range mark in place of the clamped value, which would otherwise read as a real
// 0 or 100.
void write_busy(line_writer &w, const busy_share &b)
{
    if (b.out_of_range)
        w.out_of_range();
    else
        w.value(b.percent);
}

void disk_figures(const disk_table &p, const disk_table &q, double seconds, disk_fig &fig)
{
    // The rows only ever grow, so fig.disks, not the size of the vector, says how many are
    // current.
    if (fig.rows.size() < static_cast<size_t>(p.disks))
        fig.rows.resize(static_cast<size_t>(p.disks));
    fig.disks = p.disks;
    fig.top_busy = 0;
    fig.top_name = "";
    int hint = 0;
    for (int i = 0; i < p.disks; i++) {
        const dsk_stat &now = p.dk[static_cast<size_t>(i)];
        disk_row &r = fig.rows[static_cast<size_t>(i)];
        r = disk_row{};
        // This points at the name inside p, so the row's name is good only while that table is
        // left unchanged.
        r.name = now.dk_name;
        r.inflight = now.dk_inflight;
        r.dk_time = now.dk_time;
        // A disk with no previous record keeps the zeros of the fresh row for this interval, so
        // its totals since boot never show up as a rate.
        r.prev = find_disk(q, now.dk_name, hint);
        if (r.prev >= 0) {
            disk_change c = disk_changes(now, q.dk[static_cast<size_t>(r.prev)]);
            busy_share busy = disk_busy_share(c.time, seconds);
            r.busy = busy.percent;
            r.busy_out_of_range = busy.out_of_range;
            r.read = finite_or_zero(per_second(static_cast<double>(c.rkb), seconds));
            r.write = finite_or_zero(per_second(static_cast<double>(c.wkb), seconds));
            // The row's count is signed, so a change too large for it is held at the maximum
            // instead of turning negative.
            r.xfers = c.xfers > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(c.xfers);
            r.xfers_per_sec = finite_or_zero(per_second(static_cast<double>(c.xfers), seconds));
            r.bsize = kb_per_transfer(c.rkb + c.wkb, c.xfers);
        }
        // The comparison is strict: the first of equally busy disks wins, and with all disks idle
        // the name stays empty.
        if (r.busy > fig.top_busy) {
            fig.top_busy = r.busy;
            fig.top_name = r.name;
        }
    }
}

// Gives the number of an "hdisk" name, else the disk's position: "hdisk12" gives 12, while
// "hdisk12a", a bare "hdisk" and "sda" give pos. The digit loop stops once n reaches 10000, so a
// long number cannot overflow, and "hdisk10000" also falls back to pos.
int disk_map_cell(const char *name, int pos)
{
    // Numbers up to 9999: the map pad grows with the highest cell, and a
    // name must not make it thousands of rows high.
    if (std::strncmp(name, "hdisk", 5) == 0 && name[5] != '\0') {
        int n = 0;
        const char *c = name + 5;
        for (; *c && std::isdigit(static_cast<unsigned char>(*c)) && n < 10000; c++)
            n = n * 10 + (*c - '0');
        if (*c == '\0' && n < 10000)
            return n;
    }
    return pos;
}

// Needs the rows from disk_figures. With raise false it still copies the stored peaks into the
// rows and sets the map cells, but leaves the peaks as they are.
void disk_bookkeeping(disk_view &view, disk_fig &fig, bool raise)
{
    int hint = 0;
    for (int i = 0; i < fig.disks; i++) {
        disk_row &r = fig.rows[static_cast<size_t>(i)];
        disk_peak &pk = view.peaks[static_cast<size_t>(peak_index(view, r.name, hint))];
        if (raise) {
            if (r.busy > pk.busy)
                pk.busy = r.busy;
            if (r.read + r.write > pk.rate)
                pk.rate = r.read + r.write;
        }
        r.busy_peak = pk.busy;
        r.rate_peak = pk.rate;
        r.cell = disk_map_cell(r.name, i);
        // The highest cell only rises here, so the map does not shrink when a disk goes.
        view.mapmax = std::max(view.mapmax, r.cell);
    }
}

// Entries are zeroed, not removed, so the names need not be learnt again.
void disk_peak_reset(disk_view &view)
{
    for (disk_peak &pk : view.peaks)
        pk.busy = pk.rate = 0;
}

// Five disks at two per line start lines at i = 0, 2 and 4, numbered 0, 1 and 2. Without a limit
// all go on one line; per is then 0 if there are no columns, but the loop that divides by it does
// not run.
void disk_write_header(capture_file &fp, const disk_view &view, const std::string &run_name, int disks_per_line)
{
    int n = static_cast<int>(view.columns.size());
    int per = disks_per_line > 0 ? disks_per_line : n;
    char name[disk_name_size];
    for (const section_def *s : disk_sections) {
        for (int i = 0; i < n; i++) {
            if (i % per == 0) {
                if (i > 0)
                    out_printf(fp, "\n");
                write_header_start(fp, *s, run_name, i / per);
            }
            capture_text(view.columns[static_cast<size_t>(i)].data(), name, sizeof name);
            out_printf(fp, ",%s", name);
        }
        if (n > 0)
            out_printf(fp, "\n");
    }
}

// Must split the columns exactly as disk_write_header does, or values would no longer stand under
// their names.
void disk_write(capture_file &fp, const disk_view &view, const disk_fig &fig, const char *tag, int show_rrd,
                int disks_per_line)
{
    int n = static_cast<int>(view.columns.size());
    int per = disks_per_line > 0 ? disks_per_line : n;
    line_writer w{fp, show_rrd};
    for (int s = 0; s < 5; s++) {
        // Each section walks the columns from the first again, so the hint starts over too.
        int hint = 0;
        for (int i = 0; i < n; i++) {
            if (i % per == 0) {
                if (i > 0)
                    w.end();
                w.begin(*disk_sections[s], tag, i / per);
            }
            int at = find_row(fig, view.columns[static_cast<size_t>(i)].data(), hint);
            if (at < 0) {
                w.missing();   // the disk has gone since start-up
                continue;
            }
            const disk_row &r = fig.rows[static_cast<size_t>(at)];
            if (s == 0)
                write_busy(w, busy_share{r.busy, r.busy_out_of_range});
            else
                w.value(section_value(s, r));
        }
        if (n > 0)
            w.end();
    }
}

namespace {

void step_figures(const interval &iv, disk_view &view)
{
    // This relies on iv.loop being different for each interval; a repeated number would leave the
    // earlier figures in place.
    if (view.fig_loop == iv.loop)
        return;   // the map and the disk pass share one computation
    disk_figures(iv.p.disk, iv.q.disk, reading_gap(iv.p.dk_at, iv.q.dk_at), view.fig);
    view.fig_loop = iv.loop;
}

} // namespace

area_status disk_map_area(const interval &iv, disk_view &view, area_out out)
{
    if (!out.scr)
        return area_status::ok;
    step_figures(iv, view);
    // Passing false leaves the raising of peaks to disk_area. The call has to come before the pad
    // is sized, because it may raise mapmax.
    disk_bookkeeping(view, view.fig, false);
    WINDOW *pad = pad_sized(view.mappad, disk_map_pad_rows(view.mapmax));
    disk_map_paint(pad, view.fig);
    panel_place(*out.scr, pad, disk_map_rows(view.mapmax));
    return area_status::ok;
}

area_status disk_area(const interval &iv, disk_view &view, area_out out)
{
    step_figures(iv, view);
    const settings &set = iv.set;
    // Capture returns before the bookkeeping, so peaks are kept for the screen only.
    if (out.fp) {
        disk_write(*out.fp, view, view.fig, iv.tag, set.show_rrd, set.disks_per_line);
        return area_status::ok;
    }
    // Peaks only from successive readings: after the pass was off for a
    // while, one interval spans many and its figures are averages.
    disk_bookkeeping(view, view.fig, successive(iv.p.dk_at, iv.q.dk_at));
    if (set.show_disk != disk_show::off) {
        WINDOW *pad = pad_sized(view.pad, disk_pad_rows(view.fig));
        disk_paint(pad, view.fig, view.disk_mode, set.show_disk, set.show_idle, set.colour);
        panel_place(*out.scr, pad, disk_panel_rows(view.fig, set.show_idle));
    }
    // With the pass on only for the verbose check, the panel takes no rows.
    if (set.show_verbose && out.scr->padverb)
        disk_verbose_paint(out.scr->padverb, view.fig, set.colour);
    return area_status::ok;
}

namespace {

// The disk pass also runs when just the verbose panel is on, since that check reads the same
// figures.
constexpr area_step<disk_view> disk_steps[] = {
    {"disk map", [](const settings &set, const disk_view &) { return set.interactive && set.show_diskmap; }, SRC_DISK,
     false, disk_map_area},
    {"disks", [](const settings &set, const disk_view &) { return set.show_disk != disk_show::off || set.show_verbose != 0; },
     SRC_DISK, false, disk_area},
};

} // namespace

const area_def<disk_view> disk_record{
    .name = "disks",
    .steps = disk_steps,
    // -d caps the tables; without it they are sized from the machine and
    // grow, and the header records the room of the first reading. The
    // capture columns are the disks found now.
    .startup =
        [](area_context &ctx, disk_view &view) {
            disk_reader_init(ctx.rd.src, ctx.rd.disk, ctx.set.diskmax_set ? ctx.set.diskmax : 0);
            read_sources(ctx.rd, ctx.p, SRC_DISK, ctx.loop);
            // The first reading also becomes the previous one, time included, so the two tables
            // agree until the next reading.
            ctx.q.disk = ctx.p.disk;
            ctx.q.dk_at = ctx.p.dk_at;
            if (!ctx.set.diskmax_set)
                ctx.set.diskmax = static_cast<int>(ctx.p.disk.dk.size());
            view.disk_mode = ctx.rd.disk.disk_mode;
            disk_columns(view, ctx.p.disk);
            return area_goes_on;
        },
    .header_rank = 5,
    .headers =
        [](area_context &ctx, disk_view &view) {
            disk_write_header(*ctx.fp, view, ctx.set.run_name, ctx.set.disks_per_line);
        },
    .reset_peaks = [](disk_view &view, const readers &) { disk_peak_reset(view); },
};

} // namespace pelk
