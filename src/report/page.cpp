/*
 * Assembles the whole HTML page by appending to one string, which each write function takes by
 * reference and extends. render_page fixes the order, and the order matters: write_head leaves
 * body open and write_run_header leaves main open, and both are closed near the end of
 * render_page. The writers take the run's own details from the capture, and the times, summary and
 * charts from the model. Epoch seconds become clock text in moment, which finds the zone's offset
 * through span_at. The summary, problems, notes and configuration write nothing at all when they
 * have no entries.
 */
#include "report/page.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "report/page_assets.h"
#include "report/page_parts.h"
#include "report/series.h"

namespace pelk::report {

namespace {

// Most problems and notes the page lists.
constexpr size_t notes_shown = 200;

// The zone's span that holds epoch seconds t.
const zone_span *span_at(const report_model &m, int64_t t)
{
    // The last span that starts at or before t wins, so the spans must be in ascending order of
    // from. A time ahead of them all gets the first span; nullptr comes back only when the model
    // has no zone. With spans from 0 and 100, t = 99 gives the first and t = 100 the second.
    const zone_span *at = m.zone.empty() ? nullptr : &m.zone.front();
    for (const zone_span &z : m.zone)
        if (z.from <= t)
            at = &z;
    return at;
}

// "27 Oct 2024 02:30:00 CEST": epoch seconds t on the zone's clock.
std::string moment(const report_model &m, int64_t t)
{
    const zone_span *z = span_at(m, t);
    // Adding the offset first and then splitting the sum as UTC gives the zone's wall clock
    // without touching the process's own time zone. 1729989000 is 00:30:00 UTC; with an offset of
    // 7200 it reads 02:30:00.
    time_t local = time_t(t + (z ? z->offset : 0));
    struct tm tm {};
    // gmtime_r returns null when the year does not fit in an int, and tm then holds nothing to
    // print.
    if (!gmtime_r(&local, &tm))
        return "?";
    // The program never sets a locale, so %b is the English abbreviation.
    char month[8];
    strftime(month, sizeof month, "%b", &tm);
    char buf[64];
    snprintf(buf, sizeof buf, "%d %s %d %02d:%02d:%02d", tm.tm_mday, month, tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
             tm.tm_sec);
    return std::string(buf) + (z && !z->abbrev.empty() ? " " + z->abbrev : "");
}

// "Europe/Berlin (CEST, CET)": the zone and what its clocks were called
// over the run.
std::string zone_fact(const report_model &m)
{
    // Each name is kept once, in the order the run meets it, and a name equal to the title is
    // dropped, so a zone titled UTC with the abbreviation UTC reads just "UTC".
    std::vector<std::string> names;
    for (const zone_span &z : m.zone)
        if (!z.abbrev.empty() && z.abbrev != m.zone_title &&
            std::find(names.begin(), names.end(), z.abbrev) == names.end())
            names.push_back(z.abbrev);
    std::string out = m.zone_title;
    for (size_t i = 0; i < names.size(); ++i)
        out += (i ? ", " : " (") + names[i] + (i + 1 == names.size() ? ")" : "");
    return out;
}

// The unit changes at two minutes and at two hours, and minutes are cut, not rounded: 119 gives
// "119 s", 150 gives "2 min", 7199 gives "119 min" and 9000 gives "2.5 h".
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

// An empty value writes nothing, so callers can pass a field without checking it first. The value
// is escaped here and must come in plain; name goes out as it stands, so it has to be a literal
// without markup.
void fact(std::string &out, const char *name, const std::string &value)
{
    if (value.empty())
        return;
    out += "<div><dt>";
    out += name;
    out += "</dt><dd>" + html_escape(value) + "</dd></div>\n";
}

// The run's name where it says more than the host's.
bool named_run(const capture_data &d)
{
    return !d.run.runname.empty() && d.run.runname != d.run.host;
}

// Returns plain text: the title and the heading each escape it themselves.
std::string host_of(const capture_data &d)
{
    return d.run.host.empty() ? "unknown host" : d.run.host;
}

// Everything before the body: the policy that forbids every request, the
// title, the script that notes errors and the style sheet.
void write_head(std::string &out, const capture_data &d)
{
    // The policy has to come before the first script and style, because a policy in a meta element
    // governs only what follows it. It allows inline code since the page's own scripts and styles
    // are inline.
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    // Nothing may be fetched: no fonts, scripts, styles or images from elsewhere.
    out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'unsafe-inline'; "
           "style-src 'unsafe-inline'; img-src data:\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>pelk report: ";
    out += html_escape(host_of(d));
    if (named_run(d)) {
        out += ' ';
        out += html_escape(d.run.runname);
    }
    out += "</title>\n";
    // An inline script runs as soon as it is parsed, so page_guard is in place before the body and
    // before page_script. Script and style text is not entity-decoded by browsers, so both go out
    // unescaped.
    out += "<script>\n";
    out += page_guard;
    out += "</script>\n<style>\n";
    out += page_style;
    out += "</style>\n</head>\n<body>\n";
}

// The host, the run's span and the facts of its AAA lines.
void write_run_header(std::string &out, const capture_data &d, const report_model &m, const std::string &source_name)
{
    const size_t n = m.seconds.size();
    out += "<header><h1>" + html_escape(host_of(d));
    if (named_run(d))
        out += " — " + html_escape(d.run.runname);
    out += "</h1><dl>\n";
    if (d.run.host_from_titles)
        fact(out, "Host", d.run.host + ", as the section titles name it (the file has no host line)");
    // front and back need at least one snapshot. Without any, the start is shown as the file's own
    // date and time text, with no zone applied.
    if (n) {
        fact(out, "From", moment(m, m.seconds.front()));
        fact(out, "To", moment(m, m.seconds.back()));
        fact(out, "Span", duration(m.seconds.back() - m.seconds.front()));
        fact(out, "Zone", zone_fact(m));
    } else if (!d.run.date.empty()) {
        fact(out, "Started", d.run.date + " " + d.run.time);
    }
    if (d.run.interval)
        fact(out, "Interval", std::to_string(d.run.interval) + " s");
    std::string snaps = std::to_string(n);
    // The sign is tested before the cast, as a negative count would turn into a huge size_t. With
    // 288 asked and 120 held the fact reads "120 of 288 asked"; when the two agree only the number
    // is shown.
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
}

// The peak CPU, the busiest disk, the least free memory and the top
// process, each with its moment and a link to its chart.
void write_summary(std::string &out, const report_model &m)
{
    if (m.summary.empty())
        return;
    out += "<section class=\"summary\" id=\"summary\"><h2>Summary</h2><dl>\n";
    for (const summary_item &s : m.summary) {
        // The link works only while its target matches the section id that write_chart makes,
        // "chart-" followed by the chart's id.
        out += "<div><dt>" + html_escape(s.label) + "</dt><dd>" + open_tag("a", {{"href", "#chart-" + s.chart}}) +
               html_escape(s.value) + "</a>";
        // A negative time marks an item without a known moment, as top_process stores when it
        // finds no peak for the process.
        if (s.at >= 0)
            out += " <span class=\"when\">at " + html_escape(moment(m, s.at)) + "</span>";
        out += "</dd></div>\n";
    }
    out += "</dl></section>\n";
}

// The lines of the file that could not be read.
void write_problems(std::string &out, const capture_data &d)
{
    if (d.problems.empty())
        return;
    out += "<section class=\"notes problems\" id=\"problems\"><h2>" + std::to_string(d.problems.size()) +
           (d.problems.size() == 1 ? " line" : " lines") + " of the file could not be read</h2><ul>\n";
    // The heading counts all problems while the list stops at notes_shown: 250 problems give 200
    // entries and "and 50 more".
    for (size_t i = 0; i < d.problems.size() && i < notes_shown; ++i) {
        const capture_problem &p = d.problems[i];
        out += "<li>" + (p.line ? "line " + std::to_string(p.line) + ": " : std::string()) + html_escape(p.text) +
               "</li>\n";
    }
    if (d.problems.size() > notes_shown)
        out += "<li>and " + std::to_string(d.problems.size() - notes_shown) + " more</li>\n";
    out += "</ul></section>\n";
}

// What the page cannot show as the file meant it: a run cut short, the
// reduction of a long run to points, the events of the run.
void write_notes(std::string &out, const capture_data &d, const report_model &m, size_t points)
{
    const size_t snapshots = m.seconds.size();
    // Notes are gathered as plain text and escaped once when the list is written, so none may
    // contain markup. Those on the clock, the cut and the reduction go in ahead of the events, so
    // many events cannot push them past notes_shown.
    std::vector<std::string> notes;
    if (m.clock_went_back)
        notes.push_back(std::to_string(m.clock_went_back) + (m.clock_went_back == 1 ? " snapshot is" : " snapshots are") +
                        " dated before the one ahead of it (a clock set back); drawn at the time of the one before.");
    if (!d.dropped_snapshot.empty())
        notes.push_back("The run was cut short: its last snapshot, " + d.dropped_snapshot +
                        ", is incomplete and left out.");
    // points is the number of buckets actually made, not the limit render_page was given, so the
    // note appears only when the charts really are reduced.
    if (points < snapshots)
        notes.push_back("Charts show at most " + std::to_string(points) + " points for " + std::to_string(snapshots) +
                        " snapshots, and no more than they have pixels: each point is the mean of its snapshots, "
                        "with their maximum as a fainter line.");
    // Interrupted sleeps are counted into a single note; other events get one each, unless they
    // have no tag text.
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
    if (snapshots == 0)
        notes.push_back("The file holds no complete snapshot.");
    if (notes.empty())
        return;
    out += "<section class=\"notes\" id=\"notes\"><h2>Notes</h2><ul>\n";
    for (size_t i = 0; i < notes.size() && i < notes_shown; ++i)
        out += "<li>" + html_escape(notes[i]) + "</li>\n";
    out += "</ul></section>\n";
}

// The configuration copy, folded away.
void write_config(std::string &out, const capture_data &d)
{
    if (d.config.empty())
        return;
    out += "<details class=\"config\" id=\"config\"><summary>Configuration of the machine (" +
           std::to_string(d.config.size()) + " lines)</summary><pre class=\"config\">";
    for (const capture_config &c : d.config) {
        // Line breaks inside pre show as written, so the leading one sets a blank line before each
        // title.
        if (c.title)
            out += "\n== " + html_escape(c.item) + " ==\n";
        else
            out += html_escape(c.text) + "\n";
    }
    out += "</pre></details>\n";
}

} // namespace

std::string render_page(const capture_data &d, const report_model &m, const std::string &source_name, size_t points)
{
    // The buckets are worked out once and used for both the note and the chart data, so the number
    // of points stated is the number written.
    std::vector<size_t> starts = bucket_starts(m.seconds.size(), points);
    std::string out;
    // Room for 1 MiB up front spares repeated regrowth; a longer page still grows as needed.
    out.reserve(1 << 20);
    write_head(out, d);
    write_run_header(out, d, m, source_name);
    write_summary(out, m);
    write_problems(out, d);
    write_notes(out, d, m, starts.size());
    parts::write_charts(out, m);
    write_config(out, d);
    out += "</main>\n";
    // The data goes ahead of page_script, which runs as soon as it is parsed and can then find
    // both the data and the chart sections in the document.
    parts::write_chart_data(out, m, starts);
    out += "<script>\n";
    out += page_script;
    out += "</script>\n</body></html>\n";
    return out;
}

} // namespace pelk::report
