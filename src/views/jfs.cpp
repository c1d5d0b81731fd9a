#include "views/jfs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "capture/line.h"
#include "core/text.h"
#include "screen/screen.h"
#include "views/delta.h"

namespace pelk {

namespace {

constexpr int type_col = 43;     // where the type and the row's text begin

bool begins(std::string_view s, std::string_view prefix)
{
    return s.starts_with(prefix);
}

// Writes text at (row, col) padded with blanks to width; returns the column
// after it.
int put_padded(WINDOW *pad, int row, int col, const std::string &text, int width, int last_col)
{
    int used = put_text(pad, row, col, text.c_str(), last_col);
    int end = col + std::max(used, width);
    for (int c = col + used; c < end && c <= last_col; c++)
        mvwaddch(pad, row, c, ' ');
    return end;
}

// The row's text after the type: "<type> not mounted" and the like.
void put_reason(WINDOW *pad, int row, const jfs &e, const char *reason, int last_col)
{
    int col = put_padded(pad, row, type_col, e.type, 8, last_col);
    put_text(pad, row, col, reason, last_col);
}

// Why a row has no figures, after its type.
const char *row_reason(jfs_row_kind kind)
{
    switch (kind) {
    case jfs_row_kind::not_mounted:
        return " not mounted";
    case jfs_row_kind::not_real:
        return " not a real filesystem";
    case jfs_row_kind::not_responding:
        return " not responding";
    case jfs_row_kind::statfs_failed:
        return " statfs failed";
    case jfs_row_kind::zero_blocks:
        return " fstatfs returned zero blocks!!";
    default:
        return "";
    }
}

double megabytes(uint64_t blocks, uint64_t block_size)
{
    return static_cast<double>(blocks) * static_cast<double>(block_size) / (1024.0 * 1024.0);
}

} // namespace

bool jfs_not_real(const std::string &name)
{
    return begins(name, "/proc/") || begins(name, "/sys/") || begins(name, "/dev/") || name == "/proc" ||
           name == "/sys" || name == "/dev";
}

namespace {

bool recorded_name(const std::string &name)
{
    return !begins(name, "/proc") && !begins(name, "/sys") && !begins(name, "/dev/pts");
}

} // namespace

bool jfs_recorded(const jfs &entry, const jfs_space &space)
{
    if (space.status == jfs_status::not_mounted || space.status == jfs_status::not_asked)
        return false;
    return recorded_name(entry.name);
}

bool jfs_space_shown(const jfs &entry)
{
    return !jfs_not_real(entry.name) || recorded_name(entry.name);
}

void jfs_choose_queries(jfs_reader &rd)
{
    if (rd.wanted.size() == rd.table.size())
        return;
    rd.wanted.resize(rd.table.size());
    for (size_t i = 0; i < rd.table.size(); i++)
        rd.wanted[i] = jfs_space_shown(rd.table[i]) ? 1 : 0;
}

jfs_row jfs_row_of(const jfs &entry, const jfs_space &space)
{
    jfs_row r;
    if (space.status == jfs_status::answered && space.f_blocks > 0) {
        r.measured = true;
        r.size_mb = megabytes(space.f_blocks, space.f_frsize);
        r.free_mb = megabytes(space.f_bfree, space.f_frsize);
        // More free than total is garbage: it reads as nothing used.
        uint64_t used = space.f_blocks >= space.f_bfree ? space.f_blocks - space.f_bfree : 0;
        // In double: a sum of two garbage counts must not wrap.
        double usable = static_cast<double>(used) + static_cast<double>(space.f_bavail);
        r.pct_used = finite_or_zero(static_cast<double>(used) / usable * 100.0);
    }
    // The panel's order: mounted first, then the name, then the answer.
    if (space.status == jfs_status::not_mounted || space.status == jfs_status::not_asked) {
        r.kind = jfs_row_kind::not_mounted;
    } else if (jfs_not_real(entry.name)) {
        r.kind = jfs_row_kind::not_real;
    } else if (space.status == jfs_status::not_responding || space.status == jfs_status::mounted) {
        // (mounted: its space was not asked; only the rows above are shown so.)
        r.kind = jfs_row_kind::not_responding;
    } else if (space.status == jfs_status::statfs_failed) {
        r.kind = jfs_row_kind::statfs_failed;
    } else if (space.f_blocks == 0) {
        r.kind = jfs_row_kind::zero_blocks;
    } else {
        r.kind = jfs_row_kind::figures;
    }
    return r;
}

void jfs_figures(const std::vector<jfs> &table, const std::vector<jfs_space> &space, jfs_fig &fig)
{
    fig.rows.resize(table.size());
    for (size_t i = 0; i < table.size(); i++)
        fig.rows[i] = jfs_row_of(table[i], i < space.size() ? space[i] : jfs_space{});
}

void jfs_paint(WINDOW *pad, const std::vector<jfs> &table, const jfs_fig &fig)
{
    int rows = 0, cols = 0;
    getmaxyx(pad, rows, cols);
    const int last = cols - 1;
    werase(pad);
    panel_heading(pad, "Filesystems");
    print_at(pad, 1, 0, "Filesystem            SizeMB  FreeMB %%Used Type     MountPoint");
    size_t n = std::min(table.size(), fig.rows.size());
    for (size_t i = 0; i < n && static_cast<int>(i) + 2 < rows; i++) {
        const jfs &e = table[i];
        const jfs_row &r = fig.rows[i];
        int row = static_cast<int>(i) + 2;
        switch (r.kind) {
        case jfs_row_kind::not_mounted:
        case jfs_row_kind::not_real:
        case jfs_row_kind::not_responding:
        case jfs_row_kind::statfs_failed:
        case jfs_row_kind::zero_blocks:
            put_text(pad, row, 0, e.name.c_str(), type_col - 2);
            put_reason(pad, row, e, row_reason(r.kind), last);
            break;
        case jfs_row_kind::figures: {
            // A long device name shows its end, where the names differ.
            std::string dev = e.device.size() > 20 ? e.device.substr(e.device.size() - 20) : e.device;
            int col = put_padded(pad, row, 0, dev, 20, last);
            // A figure that is not known (negative: a replayed file holds
            // the share used alone) shows as "-".
            char num[96], size[24], free[24], used[24];
            auto cell = [](char *out, size_t room, double v, int width) {
                if (v < 0)
                    std::snprintf(out, room, "%*s", width, "-");
                else
                    std::snprintf(out, room, "%*.1f", width, v);
            };
            cell(size, sizeof size, r.size_mb, 7);
            cell(free, sizeof free, r.free_mb, 7);
            cell(used, sizeof used, r.pct_used, 5);
            std::snprintf(num, sizeof num, " %s %s %s ", size, free, used);
            col += put_text(pad, row, col, num, last);
            col = put_padded(pad, row, col, e.type, 8, last);
            col += put_text(pad, row, col, " ", last);
            put_text(pad, row, col, e.name.c_str(), last);
            break;
        }
        }
    }
}

void jfs_write_header(capture_file &fp, jfs_view &view, const std::vector<jfs> &table,
                      const std::vector<jfs_space> &space, const std::string &hostname)
{
    view.columns.clear();
    for (size_t i = 0; i < table.size() && i < space.size(); i++)
        if (jfs_recorded(table[i], space[i]))
            view.columns.push_back(static_cast<int>(i));
    write_header_start(fp, section::filesystems, capture_text(hostname));
    for (int i : view.columns)
        out_printf(fp, ",%s", capture_text(table[static_cast<size_t>(i)].name).c_str());
    out_printf(fp, "\n");
}

void jfs_write(capture_file &fp, const jfs_view &view, const jfs_fig &fig, const char *tag, int show_rrd)
{
    line_writer w{fp, show_rrd};
    w.begin(section::filesystems, tag);
    for (int i : view.columns) {
        const jfs_row *r = static_cast<size_t>(i) < fig.rows.size() ? &fig.rows[static_cast<size_t>(i)] : nullptr;
        if (r && r->measured)
            w.value(r->pct_used);
        else
            w.missing();
    }
    w.end();
}

area_status jfs_area(const interval &iv, jfs_view &view, const std::vector<jfs> &table, area_out out)
{
    jfs_fig &fig = view.fig;
    jfs_figures(table, iv.p.jfs, fig);
    if (out.scr) {
        // Every entry, the heading rows and the two rows under the panel.
        WINDOW *pad = pad_sized(view.pad, static_cast<int>(table.size()) + 4);
        if (pad) {
            jfs_paint(pad, table, fig);
            panel_place(*out.scr, pad, static_cast<int>(table.size()) + 2);
        }
    } else if (out.fp) {
        jfs_write(*out.fp, view, fig, iv.tag, iv.set.show_rrd);
    }
    return area_status::ok;
}

namespace {

constexpr area_step<jfs_view> jfs_steps[] = {
    {"filesystems", [](const settings &set, const jfs_view &) { return set.show_jfs != 0; }, 0, true,
     [](const interval &iv, jfs_view &view, area_out out) { return jfs_area(iv, view, view.reader.table, out); }},
};

// Loads the table on first use; the answers wait at most the reader's
// deadline, whatever the filesystems do.
void read_space(area_context &ctx, jfs_view &view)
{
    jfs_load(ctx.rd.src, view.reader, 1);
    jfs_choose_queries(view.reader);
    jfs_query(ctx.rd.src, view.reader, ctx.p.jfs);
    ctx.p.jfs_at = reading_now(ctx.rd, ctx.loop);
}

} // namespace

const area_def<jfs_view> jfs_record{
    .name = "filesystems",
    .steps = jfs_steps,
    .read = [](area_context &ctx, const interval &, jfs_view &view, area_out) { read_space(ctx, view); },
    // After the disk headers, whatever the areas: the columns are the
    // filesystems recorded at start-up.
    .header_rank = 6,
    .headers =
        [](area_context &ctx, jfs_view &view) {
            jfs_load(ctx.rd.src, view.reader, 1);
            jfs_choose_queries(view.reader);
            std::vector<jfs_space> space;
            jfs_query(ctx.rd.src, view.reader, space);
            jfs_write_header(*ctx.fp, view, view.reader.table, space, ctx.host.hostname);
            jfs_load(ctx.rd.src, view.reader, ctx.set.show_jfs);
        },
    // The area switched by key j: its table loaded or let go.
    .keys =
        [](const key_actions &act, area_context &ctx, jfs_view &view) {
            if (act.jfs_load)
                jfs_load(ctx.rd.src, view.reader, ctx.set.show_jfs);
        },
};

} // namespace pelk
