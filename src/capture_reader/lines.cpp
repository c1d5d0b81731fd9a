/*
 * Decides from the start of a line, mostly its first field, which reader takes it; a name outside
 * the fixed table is read as a section line. A reader either stores the line or notes a problem
 * and leaves it out. What is complete goes into capture_data, while times, processes, headers and
 * section data wait in scan. Entries in scan keep views of their tags and clocks, so the file's
 * text must outlive it. The flags any_tagged, any_seconds and known are only ever raised here, by
 * lines that were accepted.
 */
#include "capture_reader/lines.h"

#include <array>

#include "capture/sections.h"
#include "capture_reader/fields.h"
#include "core/text.h"

namespace pelk::capture_reading {

namespace {

// Reads a whole line of one kind, numbered lineno in the file.
using line_kind = void (*)(scan &sc, capture_data &d, std::string_view line, int lineno);

// "AAA,name,value[,more]": a fact of the run.
void read_fact(scan &sc, capture_data &d, std::string_view line, int lineno)
{
    auto f = split_fields(line);
    if (f.size() < 2 || f[1].empty()) {
        add_problem(d, lineno, "AAA line without an item name");
        return;
    }
    capture_fact fact;
    fact.name = std::string(f[1]);
    // The first value is kept even when empty: "AAA,user," gives one empty value, "AAA,disks,3,"
    // just "3", and "AAA,user" none.
    for (size_t i = 2; i < f.size(); ++i)
        fact.values.emplace_back(f[i]);
    // Trailing empty fields ("AAA,disks,3,") are separators, not values.
    while (fact.values.size() > 1 && fact.values.back().empty())
        fact.values.pop_back();
    fact.line = lineno;
    d.facts.push_back(std::move(fact));
    sc.known = true;
}

// "BBBP,001,/proc/cpuinfo,\"processor : 0\"" or the title line
// "BBBP,000,/proc/cpuinfo": a line of the configuration copy.
void read_config(scan &sc, capture_data &d, std::string_view line, int lineno)
{
    // The limit of 4 leaves the commas of the copied text in the last field.
    auto f = split_fields(line, 4);
    int64_t n;
    // plain_number turns away the minus sign parse_int would take, and the upper limit keeps n
    // within int for the cast below.
    if (f.size() < 3 || !plain_number(f[1]) || !parse_int(f[1], n) || n > 1000000000) {
        add_problem(d, lineno, "BBBP line without a line number");
        return;
    }
    capture_config c;
    c.number = int(n);
    c.item = std::string(f[2]);
    c.line = lineno;
    if (f.size() == 3) {
        c.title = true;
    } else {
        // One pair of enclosing quotes is taken off; the size test keeps a lone quote from
        // counting as both ends.
        std::string_view t = f[3];
        if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
            t = t.substr(1, t.size() - 2);
        c.text = std::string(t);
    }
    d.config.push_back(std::move(c));
    sc.known = true;
}

// "BBBG,001,name,disk,disk...": a disk group of the listing.
void read_group(scan &, capture_data &d, std::string_view line, int lineno)
{
    auto f = split_fields(line);
    if (f.size() < 3 || !plain_number(f[1])) {
        add_problem(d, lineno, "BBBG line without a line number");
        return;
    }
    // The listing's own heading is numbered like a group, so it is known by its text and skipped
    // without a problem.
    if (f[2] == "User Defined Disk Groups Name")
        return;
    capture_group g;
    g.name = std::string(f[2]);
    for (size_t i = 3; i < f.size(); ++i)
        if (!f[i].empty())
            g.disks.emplace_back(f[i]);
    d.groups.push_back(std::move(g));
}

// "ZZZZ,T0001,10:15:08,05-MAR-2024": a snapshot's time line.
void read_time(scan &sc, capture_data &d, std::string_view line, int lineno)
{
    auto f = split_fields(line);
    int64_t t;
    bool secs;
    // The order matters: secs is set only when parse_tag succeeds. A tag in decimal seconds is
    // refused, as a time line has to carry the "T" form.
    if (f.size() < 4 || !parse_tag(f[1], t, secs) || secs) {
        add_problem(d, lineno, "time line without a snapshot tag");
        return;
    }
    // Clock and date are kept as written and not checked here.
    sc.times.push_back({t, f[1], f[2], f[3], lineno});
    sc.any_tagged = true;
    sc.known = true;
}

// "TOP,PID,tag,%CPU,...,MinorFault,Command": a process of a snapshot; the
// command is the last field and may hold commas.
void read_top(scan &sc, capture_data &d, std::string_view line, int lineno)
{
    // 14 fields are the kind, the process id, the tag, ten numbers and the command.
    auto f = split_fields(line, 14);
    if (f.size() >= 2 && (f[1].empty() || f[1][0] == '+' || f[1][0] == '%'))
        return;   // the two header lines
    top_line t;
    int64_t pid;
    if (f.size() < 14 || !plain_number(f[1]) || !parse_int(f[1], pid) || !parse_tag(f[2], t.tag, t.seconds)) {
        add_problem(d, lineno, "TOP line with " + std::to_string(f.size()) + " of 14 fields");
        return;
    }
    t.row.pid = pid;
    t.tag_text = f[2];
    // Targets for fields 3 to 12 in the order of the line, so f[3] goes to cpu and f[12] to
    // minor_fault. They point into t, which must not be moved until the loop below is done.
    std::array<double *, 10> nums = {&t.row.cpu,      &t.row.usr,      &t.row.sys,         &t.row.size,
                                     &t.row.res_set,  &t.row.res_text, &t.row.res_data,    &t.row.shd_lib,
                                     &t.row.major_fault, &t.row.minor_fault};
    bool ok = true;
    // Only NaN differs from itself, so a field that reads as NaN spoils the line as text would.
    // Unlike a section's data line, which keeps its other values, the whole row is then left out.
    for (size_t i = 0; i < nums.size(); ++i)
        if (!parse_value(f[3 + i], *nums[i]) || *nums[i] != *nums[i])
            ok = false;
    if (!ok) {
        add_problem(d, lineno, "TOP line with a value that is not a number");
        return;
    }
    t.row.command = std::string(f[13]);
    t.row.line = lineno;
    (t.seconds ? sc.any_seconds : sc.any_tagged) = true;
    sc.tops.push_back(std::move(t));
    sc.known = true;
}

// "UARG,tag,PID,ProgName,FullCommand": a process's command line, the last
// field holding commas.
void read_uarg(scan &sc, capture_data &d, std::string_view line, int lineno)
{
    auto f = split_fields(line, 5);
    if (f.size() >= 2 && !f[1].empty() && f[1][0] == '+')
        return;   // "UARG,+Time,PID,ProgName,FullCommand"
    int64_t t, pid;
    bool secs;
    // The tag is parsed only to check it; the entry keeps its text, and neither tag flag is
    // raised.
    if (f.size() < 5 || !parse_tag(f[1], t, secs) || !plain_number(f[2]) || !parse_int(f[2], pid)) {
        add_problem(d, lineno, "UARG line with " + std::to_string(f.size()) + " of 5 fields");
        return;
    }
    d.uargs.push_back({pid, std::string(f[1]), std::string(f[3]), std::string(f[4]), lineno});
    sc.known = true;
}

// "ERROR,tag,text": an overrunning snapshot command.
void read_error(scan &, capture_data &d, std::string_view line, int lineno)
{
    // read_line comes here only after finding a comma, so f[1] exists even for "ERROR,".
    auto f = split_fields(line, 3);
    d.events.push_back({std::string(f[1]), f.size() > 2 ? std::string(f[2]) : std::string(), lineno});
}

// A section's data line ("MEM,T0001,1.0,...") or header line
// ("MEM,Memory MB run,memtotal,..."): told apart by the second field, a tag
// or a title.
void read_section_line(scan &sc, capture_data &d, std::string_view line, std::string_view name, int lineno)
{
    if (cpu_section_number(name) < 0) {
        add_problem(d, lineno, shown_text(name) + " is no CPU section (CPU01 to CPU" +
                                   std::to_string(max_cpu_section) + "); line left out");
        return;
    }
    // The caller cut name at the first comma, so one comma follows it and this start is never past
    // the end of the line.
    std::string_view second = line.substr(name.size() + 1);
    size_t comma = second.find(',');
    int64_t t;
    bool secs;
    if (parse_tag(second.substr(0, comma), t, secs)) {
        pending_data p;
        // The data line carries a small index instead of its own copy of the section name.
        p.name = name_id(sc, name);
        p.tag = t;
        p.tag_text = second.substr(0, comma);
        p.seconds = secs;
        // "MEM,T0001" leaves numbers empty, while "MEM,T0001," gives one missing value.
        if (comma != std::string_view::npos)
            read_values(second.substr(comma + 1), p.numbers, p.bad);
        p.line = lineno;
        // The extra one counts the line end, which was taken off before the line came here.
        p.bytes = line.size() + 1;
        (secs ? sc.any_seconds : sc.any_tagged) = true;
        sc.data.push_back(std::move(p));
    } else {
        auto f = split_fields(line);
        pending_header h;
        h.name = std::string(name);
        h.title = std::string(f[1]);
        // Empty columns in the middle stay, so that the later ones keep their positions; only
        // those at the end are dropped below.
        for (size_t i = 2; i < f.size(); ++i)
            h.columns.emplace_back(f[i]);
        // "NET,...,eth0-write-KB/s," ends in a separator, not in a column.
        while (!h.columns.empty() && h.columns.back().empty())
            h.columns.pop_back();
        h.line = lineno;
        h.bytes = line.size() + 1;
        sc.headers.push_back(std::move(h));
    }
    // A section that is not in the table is stored all the same, but it does not show that this is
    // a capture file.
    if (parse_section_name(name).def)
        sc.known = true;
}

} // namespace

void add_problem(capture_data &d, int line, std::string text)
{
    d.problems.push_back({line, std::move(text)});
}

int name_id(scan &sc, std::string_view name)
{
    // The map's std::less<> lets a string_view be looked up without building a string.
    auto it = sc.name_ids.find(name);
    if (it != sc.name_ids.end())
        return it->second;
    // An id is the position in names, so both containers grow together and names must not be
    // reordered: the first name gets 0, the next new one 1.
    sc.names.emplace_back(name);
    sc.name_ids.emplace(std::string(name), int(sc.names.size() - 1));
    return int(sc.names.size() - 1);
}

void read_line(scan &sc, capture_data &d, std::string_view line, int lineno)
{
    if (line.substr(0, 14) == "rrdtool update") {
        read_rrd_line(sc, d, line, lineno);
        return;
    }
    // These notes need not hold a comma, so they are picked out before the comma test would report
    // them as problems. They become events with an empty tag.
    if (line == "sleep got interrupted" || line.substr(0, 8) == "ret was " ||
        line.substr(0, 10) == "errno was ") {
        d.events.push_back({"", std::string(line), lineno});
        return;
    }
    size_t comma = line.find(',');
    // A comma at the very start would mean an empty name, so such a line is refused too.
    if (comma == std::string_view::npos || comma == 0) {
        add_problem(d, lineno, "not a capture line: \"" + shown_text(line.substr(0, 60)) + "\"");
        return;
    }
    static constexpr std::pair<std::string_view, line_kind> kinds[] = {
        {"AAA", read_fact},           {"BBBP", read_config},          {"BBBG", read_group}, {"ZZZZ", read_time},
        {section::top.tag, read_top}, {section::uarg.tag, read_uarg}, {"ERROR", read_error},
    };
    std::string_view tag = line.substr(0, comma);
    // The whole first field has to match, so a longer name such as "TOPX" goes on to the section
    // reader.
    for (const auto &[kind, read] : kinds)
        if (tag == kind) {
            read(sc, d, line, lineno);
            return;
        }
    read_section_line(sc, d, line, tag, lineno);
}

} // namespace pelk::capture_reading
