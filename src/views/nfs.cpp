/*
 * Turns two snapshots of NFS operation counters into per-second rates, then paints them on a pad
 * or writes them as capture lines. The record's read callback fills the current snapshot and
 * stamps its time. nfs_area later pairs that snapshot with the previous one through nfs_figures
 * and hands the result to nfs_paint or nfs_write. Client and server halves are tracked separately
 * throughout, so one can be missing while the other still shows figures.
 */
#include "views/nfs.h"

#include <cstdio>

#include "capture/line.h"
#include "screen/screen.h"
#include "views/delta.h"

namespace pelk {

namespace {

// Rows 0 to 23: heading, column titles, then operation i on row i + 2, which leaves space for 22
// operations.
constexpr int nfs_rows = 24;

void rates(const uint64_t *now, const uint64_t *before, bool known, double seconds, double *out, int count)
{
    for (int i = 0; i < count; i++)
        out[i] = known ? per_second(static_cast<double>(delta_or_zero(now[i], before[i])), seconds) : 0.0;
}

void header(capture_file &fp, const section_def &def, const char *const *names, int count)
{
    write_header_start(fp, def, "");
    for (int i = 0; i < count; i++)
        out_printf(fp, ",%s", names[i]);
    out_printf(fp, "\n");
}

// One rate of the panel, eight columns wide: "-" for a half (client,
// server) whose file the kernel does not have.
struct cell {
    char text[32];
};

// Eight is a minimum width: 999999.9 just fills it, and a larger rate pushes the columns after it
// to the right.
cell rate_cell(double rate, bool read)
{
    cell c;
    if (read)
        std::snprintf(c.text, sizeof c.text, "%8.1f", rate);
    else
        std::snprintf(c.text, sizeof c.text, "%8s", "-");
    return c;
}

// Values go out in array order with no names attached, so this order has to match the names that
// header() wrote for the same section.
void data_line(line_writer &w, const section_def &def, const char *tag, const double *r, int count)
{
    w.begin(def, tag);
    for (int i = 0; i < count; i++)
        w.value_int(int_or_zero(r[i]));
    w.end();
}

} // namespace

nfs_fig nfs_figures(const nfs_stat &now, const nfs_stat &before, double seconds)
{
    nfs_fig f;
    bool client = now.client_ok && before.client_ok;
    bool server = now.server_ok && before.server_ok;
    rates(now.v2c, before.v2c, client, seconds, f.v2c, nfs_v2_ops);
    rates(now.v3c, before.v3c, client, seconds, f.v3c, nfs_v3_ops);
    rates(now.v2s, before.v2s, server, seconds, f.v2s, nfs_v2_ops);
    rates(now.v3s, before.v3s, server, seconds, f.v3s, nfs_v3_ops);
    // Depends on the current reading alone, unlike the rates. When a file has just appeared, its
    // half shows 0.0 for one interval instead of "-".
    f.client_read = now.client_ok;
    f.server_read = now.server_ok;
    return f;
}

void nfs_write_headers(capture_file &fp)
{
    header(fp, section::nfs_client_v2, nfs_v2_names, nfs_v2_ops);
    header(fp, section::nfs_server_v2, nfs_v2_names, nfs_v2_ops);
    header(fp, section::nfs_client_v3, nfs_v3_names, nfs_v3_ops);
    header(fp, section::nfs_server_v3, nfs_v3_names, nfs_v3_ops);
}

void nfs_write(capture_file &fp, const nfs_fig &f, const char *tag, int show_rrd)
{
    line_writer w{fp, show_rrd};
    // The server files keep their historical names: stored databases use them.
    data_line(w, section::nfs_client_v2, tag, f.v2c, nfs_v2_ops);
    data_line(w, section::nfs_server_v2, tag, f.v2s, nfs_v2_ops);
    data_line(w, section::nfs_client_v3, tag, f.v3c, nfs_v3_ops);
    data_line(w, section::nfs_server_v3, tag, f.v3s, nfs_v3_ops);
}

int nfs_paint(WINDOW *pad, const nfs_fig &f)
{
    werase(pad);
    panel_heading(pad, "Network Filesystem (NFS) I/O");
    if (!f.client_read && !f.server_read) {
        // A table of zeros would read as an idle NFS machine.
        print_at(pad, 1, 1, "no NFS statistics (no /proc/net/rpc/nfs or /proc/net/rpc/nfsd)");
        return 2;
    }
    print_at(pad, 1, 0, " Version 2     Client    Server");
    print_at(pad, 1, 41, "Version 3     Client    Server");
    // Sums the unrounded rates, so a total can differ from the printed cells: three rates of 0.04
    // each show 0.0 but total 0.1.
    float v2c = 0, v2s = 0, v3c = 0, v3s = 0;
    for (int i = 0; i < nfs_v2_ops; i++) {
        // The temporary cells live until the end of the full statement, so their text stays valid
        // during the call.
        print_at(pad, i + 2, 1, "%12s %s %s", nfs_v2_names[i], rate_cell(f.v2c[i], f.client_read).text,
                 rate_cell(f.v2s[i], f.server_read).text);
        v2c += static_cast<float>(f.v2c[i]);
        v2s += static_cast<float>(f.v2s[i]);
    }
    for (int i = 0; i < nfs_v3_ops; i++) {
        print_at(pad, i + 2, 41, "%12s %s %s", nfs_v3_names[i], rate_cell(f.v3c[i], f.client_read).text,
                 rate_cell(f.v3s[i], f.server_read).text);
        v3c += static_cast<float>(f.v3c[i]);
        v3s += static_cast<float>(f.v3s[i]);
    }
    // Fixed rows below the version 2 list, which may hold at most 19 operations before it would
    // reach row 21.
    print_at(pad, 21, 1, "%12s %s %s", "V2 Totals", rate_cell(static_cast<double>(v2c), f.client_read).text,
             rate_cell(static_cast<double>(v2s), f.server_read).text);
    print_at(pad, 22, 1, "%12s %s %s", "V3 Totals", rate_cell(static_cast<double>(v3c), f.client_read).text,
             rate_cell(static_cast<double>(v3s), f.server_read).text);
    return nfs_rows;
}

area_status nfs_area(const interval &iv, nfs_view &view, area_out out)
{
    const nfs_stat &now = iv.p.nfs;
    // Divides by the time between the two NFS readings themselves, as stamped by the read
    // callback.
    double seconds = reading_gap(iv.p.nfs_at, iv.q.nfs_at);
    if (out.scr) {
        if (WINDOW *pad = pad_sized(view.pad, nfs_rows + 2))
            panel_place(*out.scr, pad, nfs_paint(pad, nfs_figures(now, iv.q.nfs, seconds)));
        return area_status::ok;
    }
    if (!out.fp)
        return area_status::ok;
    if (view.first_time) {
        // The first lines measure from themselves (rates 0), in both forms:
        // the previous snapshot holds no NFS reading of this run yet.
        if (!iv.set.show_rrd)
            nfs_write_headers(*out.fp);
        // Cleared only on the capture path and also when show_rrd suppresses the headers; painting
        // returns earlier and leaves it set.
        view.first_time = 0;
        nfs_write(*out.fp, nfs_figures(now, now, seconds), iv.tag, iv.set.show_rrd);
        return area_status::ok;
    }
    nfs_write(*out.fp, nfs_figures(now, iv.q.nfs, seconds), iv.tag, iv.set.show_rrd);
    return area_status::ok;
}

namespace {

constexpr area_step<nfs_view> nfs_steps[] = {
    {"NFS", [](const settings &set, const nfs_view &) { return set.show_nfs != 0; }, 0, true, nfs_area},
};

} // namespace

const area_def<nfs_view> nfs_record{
    .name = "NFS",
    .steps = nfs_steps,
    .read =
        [](area_context &ctx, const interval &, nfs_view &, area_out) {
            // Counters first, then their time stamp, so that nfs_at belongs to this reading.
            proc_nfs(ctx.rd.src, ctx.p.nfs);
            ctx.p.nfs_at = reading_now(ctx.rd, ctx.loop);
        },
};

} // namespace pelk
