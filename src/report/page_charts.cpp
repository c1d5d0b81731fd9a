/*
 * Writes each chart in two halves: a section with an empty plot area, and an entry in one JSON
 * element that holds the numbers to draw there. The chart's id ties the halves together, so it
 * must be the same in both and unique in the page. write_charts puts out the sections with their
 * tables, write_chart_data the JSON. starts lists the first snapshot of each bucket; when it has
 * fewer entries than there are snapshots, every series is reduced to a mean and a maximum per
 * bucket.
 */
#include <cmath>

#include "report/html.h"
#include "report/page_parts.h"
#include "report/series.h"

namespace pelk::report::parts {

namespace {

// Both the section's data-kind and the JSON's kind come from here, so they cannot differ. Lines
// leaves the switch for the final return, which also covers a value outside the enum.
const char *kind_name(chart_kind k)
{
    switch (k) {
    case chart_kind::stack: return "stack";
    case chart_kind::heat: return "heat";
    case chart_kind::lines: break;
    }
    return "lines";
}

// Cells that hold words rather than numbers are set flush left.
bool text_column(const std::string &name)
{
    // These must match the model's column titles exactly; a column renamed there loses its
    // alignment here.
    return name == "Command" || name == "Command line" || name == "Disks";
}

void write_table(std::string &out, const table &t)
{
    out += open_tag("section", {{"class", "table"}, {"id", "table-" + t.id}});
    out += "<h2>" + html_escape(t.title) + "</h2>";
    out += "<div class=\"scroll\"><table class=\"data\"><thead><tr>";
    for (size_t c = 0; c < t.columns.size(); ++c) {
        out += c == 0 || text_column(t.columns[c]) ? "<th class=\"text\">" : "<th>";
        out += html_escape(t.columns[c]) + "</th>";
    }
    out += "</tr></thead><tbody>\n";
    for (const auto &row : t.rows) {
        out += "<tr>";
        for (size_t c = 0; c < row.size(); ++c) {
            // A row may have more cells than there are columns; the extra ones get an empty name
            // and a plain cell. The const reference keeps the temporary string alive for the loop
            // body.
            const std::string &col = c < t.columns.size() ? t.columns[c] : std::string();
            // "Command line" is tested first because text_column accepts it too and would give it
            // the other class.
            out += col == "Command line" ? "<td class=\"cmd\">" : text_column(col) ? "<td class=\"text\">" : "<td>";
            out += html_escape(row[c]) + "</td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody></table></div>";
    if (!t.note.empty())
        out += "<p class=\"note\">" + html_escape(t.note) + "</p>";
    out += "</section>\n";
}

void write_chart(std::string &out, const chart &c)
{
    bool wide = c.kind == chart_kind::heat || c.id == "cpu_all";
    out += open_tag("section",
                    {{"class", wide ? "chart wide" : "chart"}, {"id", "chart-" + c.id}, {"data-kind", kind_name(c.kind)}});
    out += "<h2>" + html_escape(c.title) + " <span class=\"unit\">" + html_escape(c.unit) +
           "</span></h2><div class=\"plot\"></div>";
    if (!c.note.empty())
        out += "<p class=\"note\">" + html_escape(c.note) + "</p>";
    out += "</section>\n";
}

// whole: in whole numbers, as heat maps carry them (a colour and a hover
// value in whole per cent); that halves the largest part of a big page.
void numbers(std::string &out, const std::vector<double> &v, bool whole)
{
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
        if (i)
            out += ',';
        // In a heat map 12.6 goes out as 13, elsewhere as 12.6. NaN, a value that is absent, is
        // passed on unrounded.
        out += json_number(whole && !std::isnan(v[i]) ? std::round(v[i]) : v[i]);
    }
    out += ']';
}

void chart_data(std::string &out, const chart &c, const std::vector<size_t> &starts, bool reduced)
{
    out += "{\"id\":" + json_string(c.id) + ",\"kind\":\"" + kind_name(c.kind) + "\",\"unit\":" + json_string(c.unit) +
           ",\"ymax\":" + json_number(c.ymax) + ",\"series\":[";
    const bool whole = c.kind == chart_kind::heat;
    for (size_t si = 0; si < c.series.size(); ++si) {
        const chart_series &s = c.series[si];
        if (si)
            out += ',';
        // The key is "mean" even when nothing is reduced: it then holds the snapshots' own values,
        // and "max" is absent.
        out += "{\"name\":" + json_string(s.name) + ",\"mean\":";
        if (reduced) {
            // The same starts give the times in write_chart_data, so values and times follow the
            // same buckets.
            reduced_series r = reduce(s.values, starts);
            numbers(out, r.mean, whole);
            out += ",\"max\":";
            numbers(out, r.max, whole);
        } else {
            numbers(out, s.values, whole);
        }
        out += '}';
    }
    out += "]}";
}

} // namespace

void write_charts(std::string &out, const report_model &m)
{
    out += "<nav>";
    for (const chart &c : m.charts)
        out += open_tag("a", {{"href", "#chart-" + c.id}}) + html_escape(c.title) + "</a> ";
    out += "</nav>\n<div class=\"grid\">\n";
    for (const chart &c : m.charts) {
        write_chart(out, c);
        // Tables after one chart keep the model's order. A table is written only if after_chart
        // names a chart in the model.
        for (const placed_table &t : m.tables)
            if (t.after_chart == c.id)
                write_table(out, t.t);
    }
    out += "</div>\n";
}

void write_chart_data(std::string &out, const report_model &m, const std::vector<size_t> &starts)
{
    const size_t n = m.seconds.size();
    // Decided once for the run, so that all series take the same form and "t2" is present exactly
    // when they carry a maximum.
    const bool reduced = starts.size() < n;
    // The zone: from which epoch second each offset (seconds east of UTC)
    // and name of the clock holds.
    out += "<script type=\"application/json\" id=\"pelk-data\">{\"zone\":[";
    // The empty or comma string is made a std::string first, as two literals cannot be joined with
    // +.
    for (size_t z = 0; z < m.zone.size(); ++z)
        out += std::string(z ? "," : "") + "[" + std::to_string(m.zone[z].from) + "," +
               std::to_string(m.zone[z].offset) + "," + json_string(m.zone[z].abbrev) + "]";
    out += "],\"t\":[";
    for (size_t b = 0; b < starts.size(); ++b) {
        if (b)
            out += ',';
        out += std::to_string(m.seconds[starts[b]]);
    }
    out += ']';
    if (reduced) {
        out += ",\"t2\":[";
        for (size_t b = 0; b < starts.size(); ++b) {
            // A bucket ends just before the next one starts, and the last ends with the run, so
            // starts must be ascending. With 5 snapshots and starts 0, 2, 4, "t" takes snapshots
            // 0, 2, 4 and "t2" takes 1, 3, 4.
            size_t last = (b + 1 < starts.size() ? starts[b + 1] : n) - 1;
            if (b)
                out += ',';
            out += std::to_string(m.seconds[last]);
        }
        out += ']';
    }
    out += ",\"charts\":[";
    for (size_t ci = 0; ci < m.charts.size(); ++ci) {
        if (ci)
            out += ',';
        chart_data(out, m.charts[ci], starts, reduced);
    }
    out += "]}</script>\n";
}

} // namespace pelk::report::parts
