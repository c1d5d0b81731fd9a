/*
 * Turns the values stored for a section into one PNG drawn by the rrd library. Sums, counts and
 * peaks are first gathered per data source; a plan then ranks the sources by peak and splits them
 * into named, grey and merely stated ones. That plan is flattened into an rrdtool style argument
 * list, which the last step hands to the library. The statistics must be complete before planning,
 * and the database must exist before drawing, since the plan holds only names and figures, not the
 * values.
 */
#include "export/rrd_graph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unistd.h>

#include <rrd.h>

#include "capture/sections.h"
#include "export/figures.h"

namespace pelk {

namespace {

// Ten colours far apart, one per named source.
constexpr std::array<const char *, graph_legend_lines> colours = {
    "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#000000"};
constexpr const char *grey = "#c8c8c8";

// ":" in a path inside a graph definition separates fields.
std::string graph_path(const std::string &path)
{
    // A backslash goes before each colon or backslash, so "a:b" becomes "a\:b" and still reads as
    // one field.
    std::string out;
    for (char c : path) {
        if (c == ':' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// A legend text: ":" would end the field and a backslash start an escape; in a
// GPRINT's format "%" starts a conversion.
std::string legend_text(const std::string &s, bool format = false)
{
    std::string out;
    for (char c : s) {
        if (c == ':' || c == '\\')
            out += '_';
        else if (c == '%' && format)
            out += "%%";
        else
            out += c;
    }
    return out;
}

std::string axis_label(std::string_view unit)
{
    if (unit == "%")
        return "percent";
    return std::string(unit);
}

} // namespace

// Adds to whatever stats already holds, so calls for several databases pool the sources that share
// a name.
void add_source_stats(const rrd_plan &plan, const planned_database &db, std::map<std::string, source_stats> &stats)
{
    const capture_section &s = *db.section;
    for (size_t c = 0; c < db.ds.size() && c < s.columns.size(); ++c) {
        // This creates the entry even if no value follows; plan_graph skips such a source by its
        // zero count.
        source_stats &st = stats[db.ds[c]];
        st.column = s.columns[c];
        for (size_t i = 0; i < s.rows.size(); ++i) {
            if (s.rows[i].empty() || plan.slot[i] < 0 || c >= s.rows[i].size())
                continue;
            // rrd_update_line writes these values as unknown, so counting them here would make the
            // ranking differ from what is stored.
            if (i == plan.first_snapshot && !measured_at_start(db.def, s.columns[c]))
                continue;
            double v = export_value(db.def, s.rows[i][c]);
            if (std::isnan(v))
                continue;
            // The first value sets the peak outright; starting from 0 would give a wrong peak to a
            // source with only negative values.
            st.peak = st.count ? std::max(st.peak, v) : v;
            st.sum += v;
            ++st.count;
        }
    }
}

graph_plan plan_graph(const std::string &title, const section_def *def, const std::vector<std::string> &ds,
                      const std::map<std::string, source_stats> &stats, int64_t start, int64_t end)
{
    graph_plan g;
    g.title = title;
    g.start = start;
    g.end = end;
    g.share = def && def->unit == "%";
    g.axis = def ? axis_label(def->unit) : "";
    std::vector<graph_line> drawn;
    for (const std::string &n : ds) {
        auto it = stats.find(n);
        // Skipping a zero count also keeps the mean below from dividing by zero.
        if (it == stats.end() || it->second.count == 0)
            continue;   // an empty source: nothing to draw or name
        graph_line l{n, it->second.column, it->second.sum / double(it->second.count), it->second.peak};
        if (def == &section::cpu_all && l.name == "CPUs")
            g.counts.push_back(std::move(l));
        else
            drawn.push_back(std::move(l));
    }
    // Equal peaks fall back to the higher mean, and full ties keep column order because the sort
    // is stable.
    std::stable_sort(drawn.begin(), drawn.end(), [](const graph_line &a, const graph_line &b) {
        return a.peak != b.peak ? a.peak > b.peak : a.mean > b.mean;
    });
    // The size is tested anew for each line: of 12 sorted sources, the first 10 are named and the
    // last 2 go grey.
    for (graph_line &l : drawn)
        (g.named.size() < graph_legend_lines ? g.named : g.grey).push_back(std::move(l));
    return g;
}

std::vector<std::string> graph_arguments(const graph_plan &g, const std::string &rrd, const std::string &png)
{
    std::vector<std::string> args = {"graph",   png,     "--start",     std::to_string(g.start),
                                     "--end",   std::to_string(g.end), "--title", g.title,
                                     "--imgformat", "PNG", "--width", "900", "--height", "300"};
    if (!g.axis.empty())
        args.insert(args.end(), {"--vertical-label", g.axis});
    if (g.share)
        args.insert(args.end(), {"--lower-limit", "0", "--upper-limit", "100"});
    size_t k = 0;
    // Appends the DEF and returns its variable, d0, d1 and so on. The counter runs across all
    // three groups, so no variable repeats. Used inside a push_back argument it runs before that
    // push, which puts the DEF ahead of the line that refers to it.
    auto def = [&](const graph_line &l) {
        // Appended, not "d" + ...: g++ 12 warns on that concatenation at -O3.
        std::string v = "d";
        v += std::to_string(k++);
        std::string line = "DEF:";
        line += v;
        line += "=";
        line += graph_path(rrd);
        line += ":";
        line += l.ds;
        line += ":AVERAGE";
        args.push_back(std::move(line));
        return v;
    };
    // The grey ones first, under the named ones.
    for (const graph_line &l : g.grey)
        args.push_back("LINE1:" + def(l) + grey);
    size_t width = 0;   // the names padded to one width, so that the figures after them line up
    for (const graph_line &l : g.named)
        width = std::max(width, legend_text(l.name).size());
    for (size_t i = 0; i < g.named.size(); ++i) {
        std::string v = def(g.named[i]);
        std::string name = legend_text(g.named[i].name);
        name.resize(width, ' ');
        args.push_back("LINE1:" + v + colours[i % colours.size()] + ":" + name);
        args.push_back("GPRINT:" + v + ":AVERAGE:mean %8.2lf");
        args.push_back("GPRINT:" + v + ":MAX:max %8.2lf\\l");
    }
    if (!g.grey.empty())
        args.push_back("COMMENT:and " + std::to_string(g.grey.size()) + " more, in grey\\l");
    // A GPRINT needs a variable, so a count gets a DEF but no LINE. The name sits inside the
    // format here, hence the doubled "%".
    for (const graph_line &l : g.counts)
        args.push_back("GPRINT:" + def(l) + ":LAST:" + legend_text(l.name, true) + " %.0lf\\l");
    if (k == 0)
        args.push_back("COMMENT:no values in this export\\l");
    return args;
}

bool draw_graph(const graph_plan &g, const std::string &rrd, const std::string &png, std::string &error)
{
    // argv points into these strings, so args must stay unchanged and alive until the library call
    // returns.
    std::vector<std::string> args = graph_arguments(g, rrd, png);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Makes a getopt scan start afresh instead of resuming where an earlier one in the process
    // stopped.
    optind = 0;
    // An error left by an earlier call would otherwise make the test below fail a good graph.
    rrd_clear_error();
    rrd_info_t *info = rrd_graph_v(int(args.size()), argv.data());
    if (!info || rrd_test_error()) {
        // The message is copied before the library's error is cleared, which would wipe it.
        error = "graph " + png + ": " + (rrd_get_error() ? rrd_get_error() : "unknown rrd error");
        rrd_clear_error();
        if (info)
            rrd_info_free(info);
        return false;
    }
    rrd_info_free(info);
    return true;
}

} // namespace pelk
