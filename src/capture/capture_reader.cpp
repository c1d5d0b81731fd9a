#include "capture/capture_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <unordered_map>

#include "core/text.h"

namespace pelk {

namespace {

constexpr std::string_view too_many_disks = "Too-Many-Disks";
// Every block past the fifteenth was named "Too-Many-Disks" by earlier
// recorders: those blocks share the number after every numbered one.
constexpr int too_many_block = std::numeric_limits<int>::max();
constexpr int64_t most_blocks = 10'000'000;   // a block number beyond it is not a disk block

// The five disk sections and the five disk-group sections.
constexpr std::array<std::string_view, 5> disk_bases = {"DISKBUSY", "DISKREAD", "DISKWRITE", "DISKXFER",
                                                       "DISKBSIZE"};

// Splits at commas; the last field takes the rest of the line once max_fields
// fields are reached (0: no limit).
std::vector<std::string_view> split_fields(std::string_view s, size_t max_fields = 0)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        if (max_fields && out.size() + 1 == max_fields) {
            out.push_back(s.substr(start));
            break;
        }
        size_t comma = s.find(',', start);
        if (comma == std::string_view::npos) {
            out.push_back(s.substr(start));
            break;
        }
        out.push_back(s.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

bool all_digits(std::string_view s)
{
    if (s.empty() || s.size() > 18)
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool parse_int(std::string_view s, int64_t &v)
{
    if (s.empty())
        return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

int to_int(std::string_view s)
{
    int64_t v = 0;
    if (!parse_int(s, v) || v < 0 || v > 1000000000)
        return 0;
    return int(v);
}

// A value field: a number, or empty / "U" for a missing value. Returns false
// for anything else.
bool parse_value(std::string_view s, double &v)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    if (s.empty() || s == "U") {
        v = capture_missing;
        return true;
    }
    if (s.front() == '+')
        s.remove_prefix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A snapshot tag: "T0001" (spreadsheet form) or decimal seconds (rrd form
// and the lines it writes without an rrd form).
bool parse_tag(std::string_view s, int64_t &tag, bool &seconds)
{
    if (s.size() > 1 && s[0] == 'T' && all_digits(s.substr(1))) {
        seconds = false;
        return parse_int(s.substr(1), tag);
    }
    if (all_digits(s)) {
        seconds = true;
        return parse_int(s, tag);
    }
    return false;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// "10:15:08" and "05-MAR-2024" as seconds counted as if UTC; -1 when unreadable.
int64_t clock_seconds(std::string_view clock, std::string_view date)
{
    static constexpr std::array<std::string_view, 12> months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (clock.size() != 8 || clock[2] != ':' || clock[5] != ':')
        return -1;
    int64_t h, mi, s;
    if (!parse_int(clock.substr(0, 2), h) || !parse_int(clock.substr(3, 2), mi) ||
        !parse_int(clock.substr(6, 2), s) || h > 23 || mi > 59 || s > 60)
        return -1;
    if (date.size() < 10 || date[2] != '-' || date[6] != '-')
        return -1;
    int64_t d, y;
    if (!parse_int(date.substr(0, 2), d) || !parse_int(date.substr(7), y) || d < 1 || d > 31 || y < 1 ||
        y > 99999)
        return -1;
    auto m = std::find(months.begin(), months.end(), date.substr(3, 3));
    if (m == months.end())
        return -1;
    unsigned month = unsigned(m - months.begin()) + 1;
    return days_from_civil(y, month, unsigned(d)) * 86400 + h * 3600 + mi * 60 + s;
}

bool known_section(std::string_view name)
{
    static constexpr std::array<std::string_view, 17> exact = {
        "CPU_ALL", "MEM",      "HUGEPAGES", "VM",     "PROC",   "NET",     "NETPACKET", "JFSFILE", "DGBUSY",
        "DGREAD",  "DGWRITE",  "DGSIZE",    "DGXFER", "NFSCLIV2", "NFSSVRV2", "NFSCLIV3", "NFSSVRV3"};
    if (std::find(exact.begin(), exact.end(), name) != exact.end())
        return true;
    if (cpu_section_number(name) > 0 || name == "CPUTICKS_ALL")
        return true;
    for (auto b : disk_bases)
        if (name.substr(0, b.size()) == b)
            return true;
    return false;
}

// Where the recorder writes a section within a snapshot, in its order of
// areas: CPUs, memory, paging, kernel, NFS, network, filesystems, disks,
// disk groups. Sections it does not know come last.
int write_rank(std::string_view name)
{
    static constexpr std::array<std::string_view, 14> order = {"CPU_ALL", "MEM", "HUGEPAGES", "VM", "PROC", "NFS",
                                                              "NET",     "NETPACKET", "JFSFILE", "DISKBUSY",
                                                              "DISKREAD", "DISKWRITE", "DISKXFER", "DISKBSIZE"};
    if (name.rfind("CPUTICKS_ALL", 0) == 0)
        return 1;
    if (name.rfind("CPU", 0) == 0 && name != "CPU_ALL")
        return 0;   // CPU01, CPU02, ... and their tick sections come first
    if (name.rfind("NFS", 0) == 0)
        return 6;
    if (name.rfind("DG", 0) == 0)
        return 15;
    for (size_t i = 0; i < order.size(); ++i)
        if (name == order[i])
            return int(i) + 1;
    return 16;
}

// A data line waiting for the snapshots to be known.
struct pending_data {
    int name = 0;                     // index into the names as written, block suffix included
    int64_t tag = 0;
    std::string_view tag_text;        // as written: "T0001", "T00001", seconds
    bool seconds = false;
    std::vector<double> numbers;      // the values, read at once
    bool bad = false;                 // a value was not a number
    int line = 0;
    size_t bytes = 0;                 // the line's length
};

// The values of a data line after its first two fields.
void read_values(std::string_view rest, std::vector<double> &out, bool &bad)
{
    size_t start = 0;
    while (true) {
        size_t comma = rest.find(',', start);
        std::string_view f = rest.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        double v;
        if (!parse_value(f, v)) {
            bad = true;
            v = capture_missing;
        }
        out.push_back(v);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
}

// One header line of a section block.
struct pending_header {
    std::string name;
    std::string title;
    std::vector<std::string> columns;
    int line = 0;
    size_t bytes = 0;
};

struct block_place {
    size_t offset = 0;                // first column of the block in the joined section
    size_t width = 0;
    int order = 0;                    // sort key: block number, then appearance
};

// A data line given its place: the snapshot and the block it fills.
struct placed_line {
    size_t data = 0;                  // index into the scan's data lines
    size_t snapshot = 0;
    size_t block = 0;
};

struct section_build {
    capture_section sec;
    std::vector<block_place> blocks;  // in block order
    // For each written name ("DISKBUSY1"), the indexes into blocks.
    std::map<std::string, std::vector<size_t>, std::less<>> by_name;
    std::vector<placed_line> lines;   // in file order
    size_t bytes = 0;                 // of its header and data lines in the file
    size_t added = 0;                 // numbered columns past the header's
    int first_line = 0;               // its first line in the file
    // Rows filled per snapshot, counted by block, to tell a complete row.
    std::vector<int> filled;
    bool warned_header = false;
};

void add_problem(capture_data &d, int line, std::string text)
{
    d.problems.push_back({line, std::move(text)});
}

// Outside text (a section's name, a damaged line) as a message quotes it.
std::string shown(std::string_view text)
{
    return shown_text(text);
}

void fill_run(capture_data &d)
{
    capture_run &r = d.run;
    for (const capture_fact &f : d.facts) {
        std::string first = f.values.empty() ? std::string() : f.values[0];
        auto all = [&] {
            std::string s;
            for (size_t i = 0; i < f.values.size(); ++i)
                s += (i ? "," : "") + f.values[i];
            return s;
        };
        if (f.name == "progname")
            r.progname = first;
        else if (f.name == "command") {
            r.command = all();
            while (!r.command.empty() && r.command.back() == ' ')
                r.command.pop_back();
        } else if (f.name == "version")
            r.version = first;
        else if (f.name == "host")
            r.host = first;
        else if (f.name == "user")
            r.user = first;
        else if (f.name == "OS") {
            r.os = all();
            if (f.values.size() > 1)
                r.os_release = f.values[1];
        } else if (f.name == "runname")
            r.runname = first;
        else if (f.name == "time")
            r.time = first;
        else if (f.name == "date")
            r.date = first;
        else if (f.name == "interval")
            r.interval = to_int(first);
        else if (f.name == "snapshots")
            r.snapshots = to_int(first);
        else if (f.name == "cpus")
            r.cpus = to_int(first);
        else if (f.name == "disks")
            r.disks = to_int(first);
        else if (f.name == "disks_per_line")
            r.disks_per_line = to_int(first);
    }
}

// How an "rrdtool update" line was read.
enum class rrd_shape {
    whole,        // as the recorder writes it
    bad_value,    // its shape, but a value that is not a number
    bad_name,     // a file name the recorder does not write
    other,        // not an update line at all
};

// rest is what follows "rrdtool update": " FILE SECONDS:v:v..." with FILE a
// plain rrd file name, SECONDS digits and each value a number or "U",
// nothing else. A shell runs these lines as they are, so a line with any
// other character (a second space, ';', '$', a quote) is not taken.
rrd_shape parse_rrd(std::string_view rest, capture_rrd &out, std::string_view &seconds_text)
{
    if (rest.size() < 2 || rest[0] != ' ')
        return rrd_shape::other;
    rest.remove_prefix(1);
    size_t sp = rest.find(' ');
    if (sp == std::string_view::npos || sp == 0)
        return rrd_shape::other;
    out.file = std::string(rest.substr(0, sp));
    std::string_view vals = rest.substr(sp + 1);
    for (char c : vals)
        if (!((c >= '0' && c <= '9') || c == '.' || c == ':' || c == '+' || c == '-' || c == 'e' || c == 'E' ||
              c == 'U'))
            return rrd_shape::other;
    size_t colon = vals.find(':');
    seconds_text = vals.substr(0, colon);
    if (!all_digits(seconds_text) || !parse_int(seconds_text, out.seconds))
        return rrd_shape::other;
    if (!rrd_file_name(out.file))
        return rrd_shape::bad_name;
    bool bad_value = false;
    while (colon != std::string_view::npos) {
        vals = vals.substr(colon + 1);
        colon = vals.find(':');
        double v;
        if (!parse_value(vals.substr(0, colon), v)) {
            bad_value = true;
            v = capture_missing;
        }
        out.values.push_back(v);
    }
    return bad_value ? rrd_shape::bad_value : rrd_shape::whole;
}

struct time_line {
    int64_t tag;
    std::string_view tag_text;
    std::string_view clock, date;
    int line;
};

struct top_line {
    capture_top row;
    int64_t tag;
    std::string_view tag_text;
    bool seconds;
};

// What one pass over the lines gathers before the snapshots are known.
struct scan {
    std::vector<pending_header> headers;
    std::vector<pending_data> data;
    std::vector<std::string> names;             // section names of the data lines, as written
    std::map<std::string, int, std::less<>> name_ids;
    std::vector<time_line> times;
    std::vector<top_line> tops;
    bool any_tagged = false, any_seconds = false;
    bool known = false;                         // a line only a capture file has
    size_t bytes = 0;                           // the file's length
};

int name_id(scan &sc, std::string_view name)
{
    auto it = sc.name_ids.find(name);
    if (it != sc.name_ids.end())
        return it->second;
    sc.names.emplace_back(name);
    sc.name_ids.emplace(std::string(name), int(sc.names.size() - 1));
    return int(sc.names.size() - 1);
}

// Reads one line of the file into the scan (or into d, for the lines that
// need no snapshot: facts, configuration, groups, notes, command lines).
void read_line(scan &sc, capture_data &d, std::string_view line, int lineno)
{
    if (line.substr(0, 14) == "rrdtool update") {
        capture_rrd r;
        std::string_view seconds_text;
        r.line = lineno;
        rrd_shape shape = parse_rrd(line.substr(14), r, seconds_text);
        if (shape != rrd_shape::whole)
            d.rrd_damaged.push_back(lineno);
        if (shape == rrd_shape::other) {
            add_problem(d, lineno, "not an rrd update line as pelk writes it: \"" + shown(line.substr(0, 60)) + "\"");
            return;
        }
        if (shape == rrd_shape::bad_name) {
            add_problem(d, lineno, "\"" + shown(r.file) + "\" is not an rrd file name pelk writes (a plain NAME.rrd)");
            return;
        }
        if (shape == rrd_shape::bad_value)
            add_problem(d, lineno, "a value of " + r.file + " is not a number");
        sc.known = true;
        sc.any_seconds = true;
        std::string sec = rrd_section(r.file);
        if (!sec.empty()) {
            pending_data p;
            p.name = name_id(sc, sec);
            p.tag = r.seconds;
            p.tag_text = seconds_text;
            p.seconds = true;
            p.line = lineno;
            p.bytes = line.size() + 1;
            p.numbers = r.values;
            sc.data.push_back(std::move(p));
        }
        d.rrd.push_back(std::move(r));
        return;
    }
    if (line == "sleep got interrupted" || line.substr(0, 8) == "ret was " ||
        line.substr(0, 10) == "errno was ") {
        d.events.push_back({"", std::string(line), lineno});
        return;
    }
    size_t comma = line.find(',');
    if (comma == std::string_view::npos || comma == 0) {
        add_problem(d, lineno, "not a capture line: \"" + shown(line.substr(0, 60)) + "\"");
        return;
    }
    std::string_view tag = line.substr(0, comma);

    if (tag == "AAA") {
        auto f = split_fields(line);
        if (f.size() < 2 || f[1].empty()) {
            add_problem(d, lineno, "AAA line without an item name");
            return;
        }
        capture_fact fact;
        fact.name = std::string(f[1]);
        for (size_t i = 2; i < f.size(); ++i)
            fact.values.emplace_back(f[i]);
        // Trailing empty fields ("AAA,disks,3,") are separators, not values.
        while (fact.values.size() > 1 && fact.values.back().empty())
            fact.values.pop_back();
        fact.line = lineno;
        d.facts.push_back(std::move(fact));
        sc.known = true;
        return;
    }
    if (tag == "BBBP") {
        auto f = split_fields(line, 4);
        int64_t n;
        if (f.size() < 3 || !all_digits(f[1]) || !parse_int(f[1], n) || n > 1000000000) {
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
            std::string_view t = f[3];
            if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
                t = t.substr(1, t.size() - 2);
            c.text = std::string(t);
        }
        d.config.push_back(std::move(c));
        sc.known = true;
        return;
    }
    if (tag == "BBBG") {
        auto f = split_fields(line);
        if (f.size() < 3 || !all_digits(f[1])) {
            add_problem(d, lineno, "BBBG line without a line number");
            return;
        }
        if (f[2] == "User Defined Disk Groups Name")
            return;
        capture_group g;
        g.name = std::string(f[2]);
        for (size_t i = 3; i < f.size(); ++i)
            if (!f[i].empty())
                g.disks.emplace_back(f[i]);
        d.groups.push_back(std::move(g));
        return;
    }
    if (tag == "ZZZZ") {
        auto f = split_fields(line);
        int64_t t;
        bool secs;
        if (f.size() < 4 || !parse_tag(f[1], t, secs) || secs) {
            add_problem(d, lineno, "time line without a snapshot tag");
            return;
        }
        sc.times.push_back({t, f[1], f[2], f[3], lineno});
        sc.any_tagged = true;
        sc.known = true;
        return;
    }
    if (tag == "TOP") {
        auto f = split_fields(line, 14);
        if (f.size() >= 2 && (f[1].empty() || f[1][0] == '+' || f[1][0] == '%'))
            return;   // the two header lines
        top_line t;
        int64_t pid;
        if (f.size() < 14 || !all_digits(f[1]) || !parse_int(f[1], pid) || !parse_tag(f[2], t.tag, t.seconds)) {
            add_problem(d, lineno, "TOP line with " + std::to_string(f.size()) + " of 14 fields");
            return;
        }
        t.row.pid = pid;
        t.tag_text = f[2];
        std::array<double *, 10> nums = {&t.row.cpu,      &t.row.usr,      &t.row.sys,         &t.row.size,
                                         &t.row.res_set,  &t.row.res_text, &t.row.res_data,    &t.row.shd_lib,
                                         &t.row.major_fault, &t.row.minor_fault};
        bool ok = true;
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
        return;
    }
    if (tag == "UARG") {
        auto f = split_fields(line, 5);
        if (f.size() >= 2 && !f[1].empty() && f[1][0] == '+')
            return;   // "UARG,+Time,PID,ProgName,FullCommand"
        int64_t t, pid;
        bool secs;
        if (f.size() < 5 || !parse_tag(f[1], t, secs) || !all_digits(f[2]) || !parse_int(f[2], pid)) {
            add_problem(d, lineno, "UARG line with " + std::to_string(f.size()) + " of 5 fields");
            return;
        }
        d.uargs.push_back({pid, std::string(f[1]), std::string(f[3]), std::string(f[4]), lineno});
        sc.known = true;
        return;
    }
    if (tag == "ERROR") {
        auto f = split_fields(line, 3);
        d.events.push_back({std::string(f[1]), f.size() > 2 ? std::string(f[2]) : std::string(), lineno});
        return;
    }

    // A section's header line or data line.
    if (cpu_section_number(tag) < 0) {
        add_problem(d, lineno, shown(tag) + " is no CPU section (CPU01 to CPU" + std::to_string(max_cpu_section) +
                                   "); line left out");
        return;
    }
    std::string_view second = line.substr(comma + 1);
    size_t comma2 = second.find(',');
    int64_t t;
    bool secs;
    if (parse_tag(second.substr(0, comma2), t, secs)) {
        pending_data p;
        p.name = name_id(sc, tag);
        p.tag = t;
        p.tag_text = second.substr(0, comma2);
        p.seconds = secs;
        if (comma2 != std::string_view::npos)
            read_values(second.substr(comma2 + 1), p.numbers, p.bad);
        p.line = lineno;
        p.bytes = line.size() + 1;
        (secs ? sc.any_seconds : sc.any_tagged) = true;
        sc.data.push_back(std::move(p));
    } else {
        auto f = split_fields(line);
        pending_header h;
        h.name = std::string(tag);
        h.title = std::string(f[1]);
        for (size_t i = 2; i < f.size(); ++i)
            h.columns.emplace_back(f[i]);
        // "NET,...,eth0-write-KB/s," ends in a separator, not in a column.
        while (!h.columns.empty() && h.columns.back().empty())
            h.columns.pop_back();
        h.line = lineno;
        h.bytes = line.size() + 1;
        sc.headers.push_back(std::move(h));
    }
    if (known_section(tag))
        sc.known = true;
}

// The snapshots in tag order, from the time lines and from the tags that
// data lines use; returns the position of each tag.
std::map<int64_t, size_t> make_snapshots(scan &sc, capture_data &d)
{
    const bool by_seconds = d.form == capture_form::rrd;
    std::map<int64_t, size_t> index;
    {
        std::map<int64_t, capture_snapshot> snaps;
        for (const time_line &t : sc.times) {
            if (snaps.count(t.tag)) {
                add_problem(d, t.line, "second time line for " + std::string(t.tag_text) + "; the first is kept");
                continue;
            }
            capture_snapshot s;
            s.tag = t.tag;
            s.tag_text = std::string(t.tag_text);
            s.clock = std::string(t.clock);
            s.date = std::string(t.date);
            s.seconds = clock_seconds(t.clock, t.date);
            if (s.seconds < 0)
                add_problem(d, t.line, "time line with an unreadable time");
            s.line = t.line;
            snaps.emplace(t.tag, std::move(s));
        }
        // A tag is its number: T0001 and T00001 are one snapshot, and the
        // order is the numbers' (the text of the first line naming it is kept).
        auto want = [&](int64_t tag, std::string_view text, bool seconds, int line) {
            if (seconds != by_seconds)
                return false;
            if (!snaps.count(tag)) {
                capture_snapshot s;
                s.tag = tag;
                s.tag_text = std::string(text);
                if (seconds)
                    s.seconds = tag;
                else
                    add_problem(d, line, "no time line for snapshot " + s.tag_text);
                snaps.emplace(tag, std::move(s));
            }
            return true;
        };
        for (pending_data &p : sc.data)
            if (!want(p.tag, p.tag_text, p.seconds, p.line)) {
                add_problem(d, p.line, "snapshot tag of the other form in " + shown(sc.names[size_t(p.name)]));
                p.line = -p.line;   // marks the line as left out
            }
        for (top_line &t : sc.tops)
            if (!want(t.tag, t.tag_text, t.seconds, t.row.line))
                t.row.line = -t.row.line;
        for (auto &[tag, s] : snaps) {
            index[tag] = d.snapshots.size();
            d.snapshots.push_back(std::move(s));
        }
    }
    return index;
}

// The sections, their disk blocks joined, with the data lines in their rows.
std::vector<section_build> make_sections(scan &sc, capture_data &d, std::map<int64_t, size_t> &index)
{
    const size_t nsnap = d.snapshots.size();

    // Sections: join the blocks of each disk section in block order.
    std::vector<section_build> builds;
    std::map<std::string, size_t, std::less<>> by_base;
    auto build_for = [&](const std::string &base) -> section_build & {
        auto it = by_base.find(base);
        if (it != by_base.end())
            return builds[it->second];
        by_base.emplace(base, builds.size());
        builds.emplace_back();
        builds.back().sec.name = base;
        return builds.back();
    };
    {
        // Blocks of one base in block order; headers seen twice for the same
        // block name are a second run's copy, except "Too-Many-Disks", which
        // every block past the sixteenth shares.
        std::vector<size_t> order(sc.headers.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return disk_block(sc.headers[a].name).block < disk_block(sc.headers[b].name).block;
        });
        for (size_t i : order) {
            pending_header &h = sc.headers[i];
            capture_block cb = disk_block(h.name);
            section_build &b = build_for(cb.base);
            if (b.by_name.count(h.name) && cb.block != too_many_block) {
                add_problem(d, h.line, "second header line for " + shown(h.name) + "; the first is kept");
                continue;
            }
            if (b.blocks.empty()) {
                b.sec.title = h.title;
                b.sec.header_line = h.line;
            }
            block_place bp;
            bp.offset = b.sec.columns.size();
            bp.width = h.columns.size();
            b.by_name[h.name].push_back(b.blocks.size());
            b.blocks.push_back(bp);
            for (auto &c : h.columns)
                b.sec.columns.push_back(std::move(c));
        }
    }

    for (const pending_header &h : sc.headers) {
        section_build &b = build_for(disk_block(h.name).base);
        b.bytes += h.bytes;
        if (!b.first_line || h.line < b.first_line)
            b.first_line = h.line;
    }

    // Data lines to their blocks; the columns grow here, the rows later.
    std::unordered_map<uint64_t, int> placed;   // per name and snapshot: lines placed
    for (size_t di = 0; di < sc.data.size(); ++di) {
        pending_data &p = sc.data[di];
        if (p.line < 0)
            continue;
        const std::string &name = sc.names[size_t(p.name)];
        size_t snap = index[p.tag];
        capture_block cb = disk_block(name);
        section_build &b = build_for(cb.base);
        b.bytes += p.bytes;
        if (!b.first_line || p.line < b.first_line)
            b.first_line = p.line;
        std::vector<double> &vals = p.numbers;
        if (b.blocks.empty() || !b.by_name.count(name)) {
            // No header line: the values keep numbered columns.
            if (!b.warned_header) {
                add_problem(d, p.line, "no header line for " + shown(name) + "; its columns are numbered");
                b.warned_header = true;
            }
            block_place bp;
            bp.offset = b.sec.columns.size();
            bp.width = vals.size();
            for (size_t i = 0; i < bp.width; ++i)
                b.sec.columns.push_back(std::to_string(b.sec.columns.size() + 1));
            b.by_name[name].push_back(b.blocks.size());
            b.blocks.push_back(bp);
        }
        int &count = placed[(uint64_t(p.name) << 32) | snap];
        const std::vector<size_t> &choices = b.by_name.find(name)->second;
        if (size_t(count) >= choices.size()) {
            add_problem(d, p.line,
                        "second " + shown(name) + " line for snapshot " + d.snapshots[snap].tag_text +
                            "; the first is kept");
            continue;
        }
        size_t bi = choices[size_t(count)];
        ++count;
        block_place &bp = b.blocks[bi];
        // Values past the header's columns: separators at the end of the
        // line ("NET,T0001,1.0,"), or interfaces that appeared after the
        // header was written; the latter get numbered columns when the
        // block is the section's last, up to max_added_columns for the
        // section. Any other line longer than its header is damaged.
        while (vals.size() > bp.width && std::isnan(vals.back()))
            vals.pop_back();
        if (vals.size() > bp.width) {
            size_t more = vals.size() - bp.width;
            if (bi + 1 == b.blocks.size() && more <= max_added_columns - b.added) {
                for (size_t k = 0; k < more; ++k)
                    b.sec.columns.push_back(std::to_string(b.sec.columns.size() + 1));
                bp.width += more;
                b.added += more;
            } else {
                add_problem(d, p.line, shown(name) + " line with " + std::to_string(vals.size()) + " values for " +
                                           std::to_string(bp.width) + " columns; the rest are left out");
                vals.resize(bp.width);
                vals.shrink_to_fit();
            }
        }
        if (p.bad)
            add_problem(d, p.line, shown(name) + " line with a value that is not a number");
        b.lines.push_back({di, snap, bi});
    }

    // The rows hold a value per column and snapshot (the report and the
    // export make a series of every column), so a section of many columns
    // over many snapshots costs memory its lines need not have paid for: a
    // header of a million columns over short lines. All sections together
    // get one value per byte of the file and a floor; past that, the
    // sections least backed by their own lines are left out.
    const size_t budget = sc.bytes + capture_value_floor;
    auto cost = [&](const section_build &b) { return (b.sec.columns.size() + 3) * std::max<size_t>(nsnap, 1); };
    size_t total = 0;
    for (const section_build &b : builds)
        total += cost(b);
    if (total > budget) {
        std::vector<size_t> order(builds.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        auto excess = [&](size_t i) { return double(cost(builds[i])) - double(builds[i].bytes); };
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return excess(a) > excess(b); });
        std::vector<bool> out(builds.size(), false);
        for (size_t i : order) {
            if (total <= budget)
                break;
            const section_build &b = builds[i];
            add_problem(d, b.first_line,
                        shown(b.sec.name) + " left out: its " + std::to_string(b.sec.columns.size()) +
                            " columns over " + std::to_string(nsnap) + " snapshots are far more than its " +
                            std::to_string(b.lines.size()) + " data lines hold");
            total -= cost(b);
            out[i] = true;
        }
        std::vector<section_build> kept;
        for (size_t i = 0; i < builds.size(); ++i)
            if (!out[i])
                kept.push_back(std::move(builds[i]));
        builds = std::move(kept);
    }

    for (section_build &b : builds) {
        b.sec.rows.resize(nsnap);
        b.filled.assign(nsnap, 0);
        for (const placed_line &l : b.lines) {
            std::vector<double> &vals = sc.data[l.data].numbers;
            const block_place &bp = b.blocks[l.block];
            std::vector<double> &row = b.sec.rows[l.snapshot];
            if (row.empty())
                row.resize(b.sec.columns.size(), capture_missing);
            std::copy(vals.begin(), vals.end(), row.begin() + std::ptrdiff_t(bp.offset));
            std::vector<double>().swap(vals);
            ++b.filled[l.snapshot];
        }
        std::vector<placed_line>().swap(b.lines);
        b.sec.blocks = int(std::max<size_t>(1, b.blocks.size()));
        b.sec.column_blocks.resize(b.blocks.size());
        for (const auto &[name, indexes] : b.by_name)
            for (size_t i : indexes)
                b.sec.column_blocks[i] = {name, b.blocks[i].offset, b.blocks[i].width};
    }
    return builds;
}

// Leaves out the last snapshot of a run cut short: its last line was cut,
// or it lacks lines that the snapshot before it has and nothing the
// recorder writes after those lines arrived. (A section can also stop for
// good, as HUGEPAGES does when the huge pages are released; the sections
// written after it then still arrive.)
void drop_partial(capture_data &d, std::vector<section_build> &builds, std::map<int64_t, size_t> &index,
                  bool cut_line)
{
    const size_t nsnap = d.snapshots.size();
    if (nsnap > 0) {
        size_t last = nsnap - 1;
        bool partial = cut_line;
        if (!partial && nsnap > 1) {
            int reached = -1;
            for (const section_build &b : builds)
                if (b.filled[last] > 0)
                    reached = std::max(reached, write_rank(b.sec.name));
            for (const section_build &b : builds)
                if (b.filled[last] < b.filled[last - 1] && write_rank(b.sec.name) >= reached) {
                    partial = true;
                    break;
                }
        }
        if (partial) {
            d.dropped_snapshot = d.snapshots[last].tag_text;
            index.erase(d.snapshots[last].tag);
            d.snapshots.pop_back();
            for (section_build &b : builds) {
                b.sec.rows.pop_back();
                b.filled.pop_back();
            }
        }
    }
}

// The sections in place, the top rows on their snapshots, the command lines
// mended, everything in order.
void finish(scan &sc, capture_data &d, std::vector<section_build> &builds, const std::map<int64_t, size_t> &index)
{
    for (section_build &b : builds)
        d.sections.push_back(std::move(b.sec));
    // Sections that never had a line and no header cannot exist; sections with
    // a header but no data are kept (an area selected but never written).

    for (top_line &t : sc.tops) {
        if (t.row.line < 0)
            continue;
        auto it = index.find(t.tag);
        if (it == index.end())
            continue;   // the dropped snapshot
        t.row.snapshot = it->second;
        d.top.push_back(std::move(t.row));
    }
    // A program name with a comma in it splits a UARG line one field early;
    // the TOP lines of the same process carry the name whole.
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
    std::stable_sort(d.top.begin(), d.top.end(),
                     [](const capture_top &a, const capture_top &b) { return a.snapshot < b.snapshot; });
    std::stable_sort(d.config.begin(), d.config.end(),
                     [](const capture_config &a, const capture_config &b) { return a.number < b.number; });
    std::stable_sort(d.problems.begin(), d.problems.end(),
                     [](const capture_problem &a, const capture_problem &b) { return a.line < b.line; });
    fill_run(d);
}

} // namespace

capture_block disk_block(std::string_view name)
{
    for (auto b : disk_bases) {
        if (name.substr(0, b.size()) != b)
            continue;
        std::string_view suffix = name.substr(b.size());
        if (suffix.empty())
            return {std::string(b), 0};
        if (suffix == too_many_disks)
            return {std::string(b), too_many_block};
        int64_t n;
        if (all_digits(suffix) && suffix[0] != '0' && parse_int(suffix, n) && n <= most_blocks)
            return {std::string(b), int(n)};
    }
    return {std::string(name), 0};
}

int cpu_section_number(std::string_view name)
{
    std::string_view digits;
    if (name.substr(0, 8) == "CPUTICKS")
        digits = name.substr(8);
    else if (name.substr(0, 3) == "CPU")
        digits = name.substr(3);
    else
        return 0;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // Written "%02d": two digits at least, and no leading zero past them.
    if (digits.size() < 2 || (digits.size() > 2 && digits[0] == '0') || digits.size() > 5)
        return -1;
    int64_t n;
    if (!parse_int(digits, n) || n < 1 || n > max_cpu_section)
        return -1;
    return int(n);
}

bool rrd_file_name(std::string_view name)
{
    if (name.size() < 5 || name.size() > 255)
        return false;
    std::string_view end = name.substr(name.size() - 4);
    if (end != ".rrd" && end != ".rdd")
        return false;
    auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alnum(name[0]))
        return false;
    return std::all_of(name.begin(), name.end(), [&](char c) { return alnum(c) || c == '_' || c == '-' || c == '.'; });
}

std::string rrd_section(std::string_view file)
{
    std::string_view stem;
    if (file.size() > 4 && (file.substr(file.size() - 4) == ".rrd" || file.substr(file.size() - 4) == ".rdd"))
        stem = file.substr(0, file.size() - 4);
    else
        return {};
    if (stem == "cpu")
        return "CPU_ALL";
    if (stem.size() > 3 && stem.substr(0, 3) == "cpu" && all_digits(stem.substr(3))) {
        int64_t n;
        if (!parse_int(stem.substr(3), n) || n > 9998)
            return {};
        char buf[16];
        snprintf(buf, sizeof buf, "CPU%02d", int(n + 1));
        return buf;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> plain = {{
        {"mem", "MEM"},
        {"proc", "PROC"},
        {"vm", "VM"},
        {"net", "NET"},
        {"netpacket", "NETPACKET"},
        {"jfsfile", "JFSFILE"},
        {"nfscliv2", "NFSCLIV2"},
        {"nfsvriv2", "NFSSVRV2"},
        {"nfscliv3", "NFSCLIV3"},
        {"nfsvriv3", "NFSSVRV3"},
        {"dgbusy", "DGBUSY"},
        {"dgread", "DGREAD"},
        {"dgwrite", "DGWRITE"},
    }};
    for (auto &[k, v] : plain)
        if (stem == k)
            return std::string(v);
    if (stem == "dgbsize")
        return "DGSIZE";
    if (stem == "dgxfer")
        return "DGXFER";
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> disks = {{
        {"diskbusy", "DISKBUSY"},
        {"diskread", "DISKREAD"},
        {"diskwrite", "DISKWRITE"},
        {"diskxfer", "DISKXFER"},
        {"diskbsize", "DISKBSIZE"},
    }};
    for (auto &[k, v] : disks)
        if (stem.substr(0, k.size()) == k) {
            std::string name = std::string(v) + std::string(stem.substr(k.size()));
            if (disk_block(name).base == v)
                return name;
        }
    return {};
}

const capture_section *find_section(const capture_data &d, std::string_view name)
{
    for (const capture_section &s : d.sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

int column_index(const capture_section &s, std::string_view name)
{
    for (size_t i = 0; i < s.columns.size(); ++i)
        if (s.columns[i] == name)
            return int(i);
    return -1;
}

const capture_fact *find_fact(const capture_data &d, std::string_view name)
{
    for (const capture_fact &f : d.facts)
        if (f.name == name)
            return &f;
    return nullptr;
}

capture_data read_capture(std::string_view text)
{
    capture_data d;
    scan sc;
    // A run cut short leaves its last line without a line end: that line is
    // part of the incomplete snapshot and is not read.
    bool cut_line = !text.empty() && text.back() != '\n';

    size_t pos = 0;
    int lineno = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        bool last = nl == std::string_view::npos;
        std::string_view line = text.substr(pos, last ? std::string_view::npos : nl - pos);
        pos = last ? text.size() : nl + 1;
        ++lineno;
        if (last && cut_line)
            break;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;

        read_line(sc, d, line, lineno);
    }
    d.lines = lineno;
    sc.bytes = text.size();
    d.recognised = sc.known;
    d.form = (!sc.any_tagged && sc.any_seconds) ? capture_form::rrd : capture_form::spreadsheet;

    std::map<int64_t, size_t> index = make_snapshots(sc, d);
    std::vector<section_build> builds = make_sections(sc, d, index);
    drop_partial(d, builds, index, cut_line);
    finish(sc, d, builds, index);
    return d;
}

bool read_capture_file(const std::string &path, capture_data &out, std::string &error)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[1 << 16];
    while (true) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buf, size_t(n));
    }
    close(fd);
    out = read_capture(text);
    return true;
}

} // namespace pelk
