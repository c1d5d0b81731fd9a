// The last step of reading a capture file: the sections handed over, the
// process rows on their snapshots, the command lines mended, everything in
// order and the run's facts taken from the AAA lines.
#include <algorithm>

#include "capture/sections.h"
#include "capture_reader/assembly.h"
#include "capture_reader/fields.h"

namespace pelk::capture_reading {

namespace {

// The fields of a fact as the line wrote them.
std::string joined(const std::vector<std::string> &values)
{
    std::string s;
    for (size_t i = 0; i < values.size(); ++i)
        s += (i ? "," : "") + values[i];
    return s;
}

// The facts a report shows, from the AAA lines; a later line of a name
// stands over an earlier one.
void fill_run(capture_data &d)
{
    using text = std::string capture_run::*;
    using count = int capture_run::*;
    static constexpr std::pair<std::string_view, text> first_values[] = {
        {"progname", &capture_run::progname}, {"version", &capture_run::version}, {"host", &capture_run::host},
        {"user", &capture_run::user},         {"runname", &capture_run::runname}, {"time", &capture_run::time},
        {"date", &capture_run::date},
    };
    static constexpr std::pair<std::string_view, count> counts[] = {
        {"interval", &capture_run::interval}, {"snapshots", &capture_run::snapshots}, {"cpus", &capture_run::cpus},
        {"disks", &capture_run::disks},       {"disks_per_line", &capture_run::disks_per_line},
    };
    capture_run &r = d.run;
    for (const capture_fact &f : d.facts) {
        const std::string first = f.values.empty() ? std::string() : f.values[0];
        for (const auto &[name, member] : first_values)
            if (f.name == name)
                r.*member = first;
        for (const auto &[name, member] : counts)
            if (f.name == name)
                r.*member = fact_count(first);
        if (f.name == "command") {
            r.command = joined(f.values);
            while (!r.command.empty() && r.command.back() == ' ')
                r.command.pop_back();
        } else if (f.name == "OS") {
            r.os = joined(f.values);
            if (f.values.size() > 1)
                r.os_release = f.values[1];
        }
    }
    // "AAA,time,10:15.07": the seconds after a point.
    std::string clock = r.time;
    if (clock.size() == 8 && clock[5] == '.')
        clock[5] = ':';
    r.start_seconds = r.date.empty() ? -1 : clock_seconds(clock, r.date);
}

// The name a section title ends in: "CPU Total myhost", "CPU 7 myhost",
// "Disk %Busy myhost" give "myhost"; empty for a title that carries none
// (the raw tick sections, paging, NFS) or one that is not the table's.
std::string_view title_name(const capture_section &s)
{
    const section_name n = parse_section_name(s.name);
    if (!n.def || n.def->title.empty())
        return {};
    std::string_view t = s.title;
    if (t.substr(0, n.def->title.size()) != n.def->title || t.size() <= n.def->title.size() + 1 ||
        t[n.def->title.size()] != ' ')
        return {};
    t.remove_prefix(n.def->title.size() + 1);
    if (n.def->form == tag_form::numbered) {
        // "CPU 7 myhost": the CPU's number first.
        size_t sp = t.find(' ');
        if (sp == std::string_view::npos || sp == 0 || sp + 1 == t.size())
            return {};
        t.remove_prefix(sp + 1);
    }
    return t;
}

// A file without an AAA host line (the rrd form writes none) still names
// its host at the end of its section titles: the name most of them end in.
void host_from_titles(capture_data &d)
{
    if (!d.run.host.empty())
        return;
    std::map<std::string_view, int> votes;
    std::string_view best;
    for (const capture_section &s : d.sections) {
        std::string_view name = title_name(s);
        if (name.empty())
            continue;
        int n = ++votes[name];
        if (best.empty() || n > votes[best])
            best = name;
    }
    if (best.empty())
        return;
    d.run.host = std::string(best);
    d.run.host_from_titles = true;
}

// A program name with a comma in it splits a UARG line one field early;
// the TOP lines of the same process carry the name whole.
void mend_uargs(capture_data &d)
{
    std::map<int64_t, const std::string *> commands;
    for (const capture_top &t : d.top)
        commands.emplace(t.pid, &t.command);
    for (capture_uarg &u : d.uargs) {
        auto it = commands.find(u.pid);
        if (it == commands.end() || *it->second == u.progname)
            continue;
        const std::string &whole = *it->second;
        std::string joined = u.progname + "," + u.args;
        if (whole.size() > u.progname.size() && joined.size() > whole.size() &&
            joined.compare(0, whole.size(), whole) == 0 && joined[whole.size()] == ',') {
            u.progname = whole;
            u.args = joined.substr(whole.size() + 1);
        }
    }
}

} // namespace

void finish(scan &sc, capture_data &d, std::vector<section_build> &builds, const snapshot_index &index)
{
    // Sections that never had a line and no header cannot exist; sections
    // with a header but no data are kept (an area selected but never written).
    for (section_build &b : builds)
        d.sections.push_back(std::move(b.sec));
    for (top_line &t : sc.tops) {
        if (t.row.line < 0)
            continue;
        auto it = index.find(t.tag);
        if (it == index.end())
            continue;   // the dropped snapshot
        t.row.snapshot = it->second;
        d.top.push_back(std::move(t.row));
    }
    mend_uargs(d);
    std::stable_sort(d.top.begin(), d.top.end(),
                     [](const capture_top &a, const capture_top &b) { return a.snapshot < b.snapshot; });
    std::stable_sort(d.config.begin(), d.config.end(),
                     [](const capture_config &a, const capture_config &b) { return a.number < b.number; });
    std::stable_sort(d.problems.begin(), d.problems.end(),
                     [](const capture_problem &a, const capture_problem &b) { return a.line < b.line; });
    fill_run(d);
    host_from_titles(d);
}

} // namespace pelk::capture_reading
