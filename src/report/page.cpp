#include "report/page.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "report/page_script.h"
#include "report/series.h"

namespace pelk::report {

std::string html_escape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Control characters of a damaged file would only garble the page.
            if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t')
                out += "\xEF\xBF\xBD";
            else
                out += ch;
        }
    }
    return out;
}

std::string json_string(std::string_view s)
{
    std::string out = "\"";
    for (char ch : s) {
        unsigned char u = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '<': out += "\\u003c"; break;   // no "</script>" inside the data element
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
            if (u < 0x20) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", u);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string json_number(double v)
{
    if (std::isnan(v) || std::isinf(v))
        return "null";
    char buf[64];
    int n = snprintf(buf, sizeof buf, "%.2f", v);
    // Trailing zeros and a trailing point carry nothing.
    while (n > 0 && buf[n - 1] == '0')
        --n;
    if (n > 0 && buf[n - 1] == '.')
        --n;
    if (n == 0 || (n == 2 && buf[0] == '-' && buf[1] == '0'))
        return std::string(1, '0');
    return std::string(buf, size_t(n));
}

namespace {

const char *kind_name(chart_kind k)
{
    switch (k) {
    case chart_kind::stack: return "stack";
    case chart_kind::heat: return "heat";
    case chart_kind::lines: break;
    }
    return "lines";
}

// whole: in whole numbers, as heat maps carry them (a colour and a hover
// value in whole per cent); that halves the largest part of a big page.
void numbers(std::string &out, const std::vector<double> &v, bool whole)
{
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
        if (i)
            out += ',';
        out += json_number(whole && !std::isnan(v[i]) ? std::round(v[i]) : v[i]);
    }
    out += ']';
}

// "23 Dec 2026 10:15:08" from seconds counted as UTC.
std::string moment(int64_t seconds)
{
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t t = time_t(seconds);
    struct tm tm {};
    if (!gmtime_r(&t, &tm))
        return "?";
    char buf[64];
    snprintf(buf, sizeof buf, "%d %s %d %02d:%02d:%02d", tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour,
             tm.tm_min, tm.tm_sec);
    return buf;
}

std::string duration(int64_t s)
{
    char buf[64];
    if (s < 120)
        snprintf(buf, sizeof buf, "%lld s", static_cast<long long>(s));
    else if (s < 7200)
        snprintf(buf, sizeof buf, "%lld min", static_cast<long long>(s / 60));
    else
        snprintf(buf, sizeof buf, "%.1f h", double(s) / 3600);
    return buf;
}

void fact(std::string &out, const char *name, const std::string &value)
{
    if (value.empty())
        return;
    out += "<div><dt>";
    out += name;
    out += "</dt><dd>" + html_escape(value) + "</dd></div>\n";
}

void write_table(std::string &out, const table &t)
{
    out += "<section class=\"table\" id=\"table-" + t.id + "\"><h2>" + html_escape(t.title) + "</h2>";
    out += "<div class=\"scroll\"><table class=\"data\"><thead><tr>";
    for (size_t c = 0; c < t.columns.size(); ++c) {
        bool text = c == 0 || t.columns[c] == "Command" || t.columns[c] == "Command line" || t.columns[c] == "Disks";
        out += text ? "<th class=\"text\">" : "<th>";
        out += html_escape(t.columns[c]) + "</th>";
    }
    out += "</tr></thead><tbody>\n";
    for (const auto &row : t.rows) {
        out += "<tr>";
        for (size_t c = 0; c < row.size(); ++c) {
            const std::string &col = c < t.columns.size() ? t.columns[c] : std::string();
            out += col == "Command line" ? "<td class=\"cmd\">"
                   : (col == "Command" || col == "Disks") ? "<td class=\"text\">"
                                                          : "<td>";
            out += html_escape(row[c]) + "</td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody></table></div>";
    if (!t.note.empty())
        out += "<p class=\"note\">" + html_escape(t.note) + "</p>";
    out += "</section>\n";
}

} // namespace

std::string render_page(const capture_data &d, const report_model &m, const std::string &source_name, size_t points)
{
    const size_t n = m.seconds.size();
    std::vector<size_t> starts = bucket_starts(n, points);
    const bool reduced = starts.size() < n;

    std::string out;
    out.reserve(1 << 20);
    std::string host = d.run.host.empty() ? "unknown host" : d.run.host;
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    // Nothing may be fetched: no fonts, scripts, styles or images from elsewhere.
    out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'unsafe-inline'; "
           "style-src 'unsafe-inline'; img-src data:\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>pelk report: " + html_escape(host) +
           (d.run.runname.empty() || d.run.runname == d.run.host ? "" : " " + html_escape(d.run.runname)) +
           "</title>\n";
    out += "<script>" + std::string(page_guard) + "</script>\n";
    out += "<style>" + std::string(page_style) + "</style>\n</head>\n<body>\n";

    // Header.
    out += "<header><h1>" + html_escape(host);
    if (!d.run.runname.empty() && d.run.runname != d.run.host)
        out += " — " + html_escape(d.run.runname);
    out += "</h1><dl>\n";
    if (n) {
        std::string zone = m.utc ? " UTC" : "";
        fact(out, "From", moment(m.seconds.front()) + zone);
        fact(out, "To", moment(m.seconds.back()) + zone);
        fact(out, "Span", duration(m.seconds.back() - m.seconds.front()));
    } else if (!d.run.date.empty()) {
        fact(out, "Started", d.run.date + " " + d.run.time);
    }
    if (d.run.interval)
        fact(out, "Interval", std::to_string(d.run.interval) + " s");
    std::string snaps = std::to_string(n);
    if (d.run.snapshots > 0 && size_t(d.run.snapshots) != n)
        snaps += " of " + std::to_string(d.run.snapshots) + " asked";
    fact(out, "Snapshots", snaps);
    if (d.run.cpus)
        fact(out, "CPUs", std::to_string(d.run.cpus));
    std::string os = d.run.os;
    for (char &ch : os)
        if (ch == ',')
            ch = ' ';
    fact(out, "Kernel", os);
    fact(out, "Run name", d.run.runname);
    fact(out, "User", d.run.user);
    fact(out, "Command", d.run.command);
    fact(out, "Recorder", d.run.progname.empty() ? "" : d.run.progname + " " + d.run.version);
    fact(out, "File", source_name);
    fact(out, "Form", d.form == capture_form::rrd ? "rrd update lines" : "spreadsheet");
    out += "</dl></header>\n<main>\n";

    // What the page cannot show as the file meant it.
    if (!d.problems.empty()) {
        constexpr size_t shown = 200;
        out += "<section class=\"notes problems\" id=\"problems\"><h2>" + std::to_string(d.problems.size()) +
               (d.problems.size() == 1 ? " line" : " lines") + " of the file could not be read</h2><ul>\n";
        for (size_t i = 0; i < d.problems.size() && i < shown; ++i) {
            const capture_problem &p = d.problems[i];
            out += "<li>" + (p.line ? "line " + std::to_string(p.line) + ": " : std::string()) + html_escape(p.text) +
                   "</li>\n";
        }
        if (d.problems.size() > shown)
            out += "<li>and " + std::to_string(d.problems.size() - shown) + " more</li>\n";
        out += "</ul></section>\n";
    }
    std::vector<std::string> notes;
    if (!d.dropped_snapshot.empty())
        notes.push_back("The run was cut short: its last snapshot, " + d.dropped_snapshot +
                        ", is incomplete and left out.");
    if (reduced)
        notes.push_back("Charts show at most " + std::to_string(starts.size()) + " points for " + std::to_string(n) +
                        " snapshots, and no more than they have pixels: each point is the mean of its snapshots, "
                        "with their maximum as a fainter line.");
    size_t sleeps = 0;
    for (const capture_event &e : d.events) {
        if (e.text == "sleep got interrupted")
            ++sleeps;
        else if (!e.tag_text.empty())
            notes.push_back(e.tag_text + ":" + e.text);
    }
    if (sleeps)
        notes.push_back("The recorder's sleep between snapshots was interrupted " + std::to_string(sleeps) +
                        (sleeps == 1 ? " time" : " times") + " (the rest of the interval was slept).");
    if (n == 0)
        notes.push_back("The file holds no complete snapshot.");
    if (!notes.empty()) {
        out += "<section class=\"notes\" id=\"notes\"><h2>Notes</h2><ul>\n";
        for (size_t i = 0; i < notes.size() && i < 200; ++i)
            out += "<li>" + html_escape(notes[i]) + "</li>\n";
        out += "</ul></section>\n";
    }

    // Contents and the charts.
    out += "<nav>";
    for (const chart &c : m.charts)
        out += "<a href=\"#chart-" + c.id + "\">" + html_escape(c.title) + "</a> ";
    out += "</nav>\n<div class=\"grid\">\n";
    for (const chart &c : m.charts) {
        bool wide = c.kind == chart_kind::heat || c.id == "cpu_all";
        out += "<section class=\"chart" + std::string(wide ? " wide" : "") + "\" id=\"chart-" + c.id +
               "\" data-kind=\"" + kind_name(c.kind) + "\"><h2>" + html_escape(c.title) + " <span class=\"unit\">" +
               html_escape(c.unit) + "</span></h2><div class=\"plot\"></div>";
        if (!c.note.empty())
            out += "<p class=\"note\">" + html_escape(c.note) + "</p>";
        out += "</section>\n";
        for (const placed_table &t : m.tables)
            if (t.after_chart == c.id)
                write_table(out, t.t);
    }
    out += "</div>\n";

    // The configuration copy, folded away.
    if (!d.config.empty()) {
        out += "<details class=\"config\" id=\"config\"><summary>Configuration of the machine (" +
               std::to_string(d.config.size()) + " lines)</summary><pre class=\"config\">";
        for (const capture_config &c : d.config) {
            if (c.title)
                out += "\n== " + html_escape(c.item) + " ==\n";
            else
                out += html_escape(c.text) + "\n";
        }
        out += "</pre></details>\n";
    }
    out += "</main>\n";

    // The data of the charts, reduced to the points drawn.
    out += "<script type=\"application/json\" id=\"pelk-data\">{\"utc\":";
    out += m.utc ? "true" : "false";
    out += ",\"t\":[";
    for (size_t b = 0; b < starts.size(); ++b) {
        if (b)
            out += ',';
        out += std::to_string(m.seconds[starts[b]]);
    }
    out += ']';
    if (reduced) {
        out += ",\"t2\":[";
        for (size_t b = 0; b < starts.size(); ++b) {
            size_t last = (b + 1 < starts.size() ? starts[b + 1] : n) - 1;
            if (b)
                out += ',';
            out += std::to_string(m.seconds[last]);
        }
        out += ']';
    }
    out += ",\"charts\":[";
    for (size_t ci = 0; ci < m.charts.size(); ++ci) {
        const chart &c = m.charts[ci];
        if (ci)
            out += ',';
        out += "{\"id\":" + json_string(c.id) + ",\"kind\":\"" + kind_name(c.kind) + "\",\"unit\":" +
               json_string(c.unit) + ",\"ymax\":" + json_number(c.ymax) + ",\"series\":[";
        for (size_t si = 0; si < c.series.size(); ++si) {
            const chart_series &s = c.series[si];
            if (si)
                out += ',';
            out += "{\"name\":" + json_string(s.name) + ",\"mean\":";
            bool whole = c.kind == chart_kind::heat;
            if (reduced) {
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
    out += "]}</script>\n";
    out += "<script>" + std::string(page_script) + "</script>\n</body></html>\n";
    return out;
}

} // namespace pelk::report
