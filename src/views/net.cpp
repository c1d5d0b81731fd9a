#include "views/net.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "capture/line.h"
#include "core/text.h"
#include "screen/screen.h"
#include "views/delta.h"

namespace pelk {

namespace {

// The record of name in list, looking first at position hint (the lists of
// two readings are usually the same), or nullptr.
template <typename T, typename Name>
const T *find_by_name(const std::vector<T> &list, const char *name, size_t hint, Name name_of)
{
    if (hint < list.size() && std::strcmp(name_of(list[hint]), name) == 0)
        return &list[hint];
    for (const T &item : list)
        if (std::strcmp(name_of(item), name) == 0)
            return &item;
    return nullptr;
}

const char *stat_name(const net_stat &n) { return n.if_name; }
const char *fig_name(const net_if_fig &f) { return f.if_name; }
const char *peak_name(const net_peak &p) { return p.if_name.c_str(); }

// A counter's change per second (0 when it went back), rounded to single
// precision as every figure of the panel and the capture lines is.
double rate(uint64_t now, uint64_t before, double seconds)
{
    return static_cast<float>(per_second(static_cast<double>(delta_or_zero(now, before)), seconds));
}

// The columns a text takes when written with put_text.
int shown_width(const char *text)
{
    int w = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; c++)
        w += (*c >= 0x20 && *c < 0x7f) ? 1 : static_cast<int>(std::strlen(unctrl(*c)));
    return w;
}

// The name right-aligned in six columns, as "%6s" would place it, shown
// safely. Returns the column after it.
int put_name(WINDOW *pad, int row, const char *name)
{
    int w = shown_width(name);
    int col = w < 6 ? 6 - w : 0;
    int last = getmaxx(pad) - 1;
    return col + put_text(pad, row, col, name, last);
}

// The figures after a row's name, cut at the pad's right edge: a long name
// or a huge figure must not wrap onto the next row.
__attribute__((format(printf, 4, 5))) void put_figures(WINDOW *pad, int row, int col, const char *fmt, ...)
{
    char text[400];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    put_text(pad, row, col, text, getmaxx(pad) - 1);
}

} // namespace

net_fig net_figures(const std::vector<net_stat> &now, const std::vector<net_stat> &before, double seconds)
{
    net_fig fig;
    net_figures(now, before, seconds, fig);
    return fig;
}

void net_figures(const std::vector<net_stat> &now, const std::vector<net_stat> &before, double seconds,
                 net_fig &fig)
{
    fig.ifs.resize(now.size());
    for (size_t i = 0; i < now.size(); i++) {
        const net_stat &n = now[i];
        net_if_fig &f = fig.ifs[i];
        f = net_if_fig{};
        std::memcpy(f.if_name, n.if_name, sizeof f.if_name);
        const net_stat *b = find_by_name(before, n.if_name, i, stat_name);
        if (!b)
            continue;
        f.paired = true;
        double ibytes = rate(n.if_ibytes, b->if_ibytes, seconds);
        double obytes = rate(n.if_obytes, b->if_obytes, seconds);
        f.packets_in = rate(n.if_ipackets, b->if_ipackets, seconds);
        f.packets_out = rate(n.if_opackets, b->if_opackets, seconds);
        f.read_kb = ibytes / 1024.0;
        f.write_kb = obytes / 1024.0;
        f.insize = (ibytes > 0 && f.packets_in > 0) ? ibytes / f.packets_in : 0.0;
        f.outsize = (obytes > 0 && f.packets_out > 0) ? obytes / f.packets_out : 0.0;
    }
}

void net_peaks_update(net_view &view, const net_fig &fig, bool raise)
{
    bool same = view.peaks.size() == fig.ifs.size();
    for (size_t i = 0; same && i < fig.ifs.size(); i++)
        same = view.peaks[i].if_name == fig.ifs[i].if_name;
    if (!same) {
        // The list changed (an interface came or went): each peak follows
        // its name. Rare, so the new table is built afresh.
        std::vector<net_peak> peaks(fig.ifs.size());
        for (size_t i = 0; i < fig.ifs.size(); i++) {
            peaks[i].if_name = fig.ifs[i].if_name;
            if (const net_peak *old = find_by_name(view.peaks, fig.ifs[i].if_name, i, peak_name)) {
                peaks[i].read = old->read;
                peaks[i].write = old->write;
            }
        }
        view.peaks = std::move(peaks);
    }
    if (!raise)
        return;
    for (size_t i = 0; i < fig.ifs.size(); i++) {
        if (!fig.ifs[i].paired)
            continue;
        view.peaks[i].read = std::max(view.peaks[i].read, fig.ifs[i].read_kb);
        view.peaks[i].write = std::max(view.peaks[i].write, fig.ifs[i].write_kb);
    }
}

void net_peak_reset(net_view &view)
{
    for (net_peak &p : view.peaks)
        p.read = p.write = 0;
}

void net_set_columns(net_view &view, const std::vector<net_stat> &ifnets)
{
    view.columns.clear();
    for (const net_stat &n : ifnets)
        view.columns.emplace_back(n.if_name);
}

void net_write_header(capture_file &fp, const net_view &view, const std::string &run_name)
{
    write_header_start(fp, section::net, run_name);
    out_printf(fp, ",");
    for (const std::string &c : view.columns)
        out_printf(fp, "%-2s-read-KB/s,", capture_text(c.c_str()).c_str());
    for (const std::string &c : view.columns)
        out_printf(fp, "%-2s-write-KB/s,", capture_text(c.c_str()).c_str());
    out_printf(fp, "\n");
    write_header_start(fp, section::net_packets, run_name);
    out_printf(fp, ",");
    for (const std::string &c : view.columns)
        out_printf(fp, "%-2s-read/s,", capture_text(c.c_str()).c_str());
    for (const std::string &c : view.columns)
        out_printf(fp, "%-2s-write/s,", capture_text(c.c_str()).c_str());
    out_printf(fp, "\n");
}

void net_write(capture_file &fp, const net_view &view, const net_fig &fig, const char *tag, int show_rrd)
{
    // The interface of each header column in this reading, or nullptr when
    // it has gone. Looked up once for both lines.
    auto column = [&](size_t i) { return find_by_name(fig.ifs, view.columns[i].c_str(), i, fig_name); };
    line_writer w{fp, show_rrd};
    auto values = [&](double net_if_fig::*a, double net_if_fig::*b) {
        for (double net_if_fig::*field : {a, b}) {
            for (size_t i = 0; i < view.columns.size(); i++) {
                const net_if_fig *f = column(i);
                if (f)
                    w.value(f->*field);
                else
                    w.missing();
            }
        }
        w.end(true);
    };
    w.begin(section::net, tag);
    values(&net_if_fig::read_kb, &net_if_fig::write_kb);
    w.begin(section::net_packets, tag);
    values(&net_if_fig::packets_in, &net_if_fig::packets_out);
}

void net_paint(WINDOW *pad, const net_fig &fig, const std::vector<net_peak> &peaks)
{
    werase(pad);
    panel_heading(pad, "Network I/O");
    print_at(pad, 1, 0, "I/F Name Recv=KB/s Trans=KB/s packin packout insize outsize Peak->Recv Trans");
    for (size_t i = 0; i < fig.ifs.size(); i++) {
        const net_if_fig &f = fig.ifs[i];
        int row = static_cast<int>(i) + 2;
        int col = put_name(pad, row, f.if_name);
        double peak_read = i < peaks.size() ? peaks[i].read : 0.0;
        double peak_write = i < peaks.size() ? peaks[i].write : 0.0;
        put_figures(pad, row, col, " %7.1f %7.1f    %6.1f   %6.1f  %6.1f %6.1f    %7.1f %7.1f   ", f.read_kb, f.write_kb,
                 f.packets_in, f.packets_out, f.insize, f.outsize, peak_read, peak_write);
    }
}

void net_error_paint(WINDOW *pad, const std::vector<net_stat> &ifnets)
{
    werase(pad);
    panel_heading(pad, "Network Error Counters");
    print_at(pad, 1, 0, "I/F Name iErrors iDrop iOverrun iFrame oErrors   oDrop oOverrun oCarrier oColls ");
    for (size_t i = 0; i < ifnets.size(); i++) {
        const net_stat &n = ifnets[i];
        int row = static_cast<int>(i) + 2;
        int col = put_name(pad, row, n.if_name);
        put_figures(pad, row, col, " %7llu %7llu %7llu %7llu %7llu %7llu %7llu %7llu %7llu",
                 static_cast<unsigned long long>(n.if_ierrs), static_cast<unsigned long long>(n.if_idrop),
                 static_cast<unsigned long long>(n.if_ififo), static_cast<unsigned long long>(n.if_iframe),
                 static_cast<unsigned long long>(n.if_oerrs), static_cast<unsigned long long>(n.if_odrop),
                 static_cast<unsigned long long>(n.if_ofifo), static_cast<unsigned long long>(n.if_ocarrier),
                 static_cast<unsigned long long>(n.if_ocolls));
    }
}

bool net_errors_seen(const std::vector<net_stat> &ifnets)
{
    for (const net_stat &n : ifnets)
        if (n.if_ierrs || n.if_oerrs || n.if_ocolls)
            return true;
    return false;
}

area_status net_area(const interval &iv, net_view &view, area_out out)
{
    net_fig &fig = view.fig;
    net_figures(iv.p.ifnets, iv.q.ifnets, reading_gap(iv.p.net_at, iv.q.net_at), fig);
    // A peak is a rate over one interval: readings further apart (the area
    // was switched off in between) show a rate but raise no peak.
    net_peaks_update(view, fig, successive(iv.p.net_at, iv.q.net_at));
    int rows = static_cast<int>(fig.ifs.size()) + 2;
    if (out.scr) {
        // Room for the panel and the two rows under it that the placement shows.
        if (WINDOW *pad = pad_sized(view.pad, rows + 2)) {
            net_paint(pad, fig, view.peaks);
            panel_place(*out.scr, pad, rows);
        }
    } else if (out.fp) {
        net_write(*out.fp, view, fig, iv.tag, iv.set.show_rrd);
    }
    return area_status::ok;
}

area_status net_error_area(const interval &iv, net_view &view, area_out out)
{
    if (net_errors_seen(iv.p.ifnets))
        view.show_neterror = 3;
    if (view.show_neterror == 0)
        return area_status::ok;
    if (out.scr) {
        int rows = static_cast<int>(iv.p.ifnets.size()) + 2;
        if (WINDOW *pad = pad_sized(view.errpad, rows + 2)) {
            net_error_paint(pad, iv.p.ifnets);
            panel_place(*out.scr, pad, rows);
        }
    }
    if (view.show_neterror > 0)
        view.show_neterror--;
    return area_status::ok;
}

namespace {

constexpr area_step<net_view> net_steps[] = {
    {"network", [](const settings &set, const net_view &) { return set.show_net != 0; }, 0, true, net_area},
    // Every interval, whatever the network area's state: the error panel
    // arms itself from the counters last read.
    {"network errors", [](const settings &, const net_view &) { return true; }, 0, false, net_error_area},
};

void read_net(area_context &ctx, net_view &view)
{
    proc_net(ctx.rd.src, view.reader, ctx.p.ifnets);
    ctx.p.net_at = reading_now(ctx.rd, ctx.loop);
}

} // namespace

const area_def<net_view> net_record{
    .name = "network",
    .steps = net_steps,
    .read = [](area_context &ctx, const interval &, net_view &view, area_out) { read_net(ctx, view); },
    // The first interval's rates are measured from start-up, and the
    // capture columns are the interfaces found now.
    .startup =
        [](area_context &ctx, net_view &view) {
            net_reader_init(ctx.rd.src, view.reader);
            read_net(ctx, view);
            ctx.q.ifnets = ctx.p.ifnets;
            ctx.q.net_at = ctx.p.net_at;
            net_set_columns(view, ctx.p.ifnets);
            net_peak_reset(view);
            return area_goes_on;
        },
    .header_rank = 4,
    .headers = [](area_context &ctx, net_view &view) { net_write_header(*ctx.fp, view, ctx.set.run_name); },
    .reset_peaks = [](net_view &view, const readers &) { net_peak_reset(view); },
    // Key n shows the error panel for three intervals with the network
    // panel, or hides it.
    .keys =
        [](const key_actions &act, area_context &, net_view &view) {
            if (act.neterror >= 0)
                view.show_neterror = act.neterror;
        },
};

} // namespace pelk
