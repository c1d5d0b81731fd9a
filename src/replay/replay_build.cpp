#include "replay/replay_build.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <unordered_map>

#include "capture/sections.h"
#include "replay/replay_time.h"

namespace pelk {

namespace {

// A value is kept in four bytes when it comes back from them exactly, as
// the value of its text: the recorder writes one decimal ("%.1f") or whole
// numbers.
bool fits_float(double v)
{
    return std::isnan(v) || replay_tenths(static_cast<float>(v)) == v;
}

void make_wide(replay_section &sec)
{
    sec.wide.assign(sec.narrow.begin(), sec.narrow.end());
    std::vector<float>().swap(sec.narrow);
    sec.wide_values = true;
}

// Makes room for columns columns in every row already held.
void widen(replay_section &sec, size_t columns, size_t rows)
{
    size_t old = sec.columns.size();
    auto relay = [&](auto &table) {
        using value = typename std::remove_reference_t<decltype(table)>::value_type;
        std::vector<value> out(rows * columns, std::numeric_limits<value>::quiet_NaN());
        for (size_t r = 0; r < rows; r++)
            for (size_t c = 0; c < old && r * old + c < table.size(); c++)
                out[r * columns + c] = table[r * old + c];
        table.swap(out);
    };
    if (sec.wide_values)
        relay(sec.wide);
    else
        relay(sec.narrow);
}

// The positions in sec of cs's columns, adding those sec lacks.
std::vector<size_t> column_map(replay_section &sec, const capture_section &cs, size_t rows)
{
    std::vector<size_t> at(cs.columns.size());
    std::vector<std::string> added;
    for (size_t c = 0; c < cs.columns.size(); c++) {
        auto it = std::find(sec.columns.begin(), sec.columns.end(), cs.columns[c]);
        if (it == sec.columns.end()) {
            at[c] = sec.columns.size() + added.size();
            added.push_back(cs.columns[c]);
        } else {
            at[c] = static_cast<size_t>(it - sec.columns.begin());
        }
    }
    if (!added.empty()) {
        widen(sec, sec.columns.size() + added.size(), rows);
        sec.columns.insert(sec.columns.end(), added.begin(), added.end());
    }
    return at;
}

// The store's section of cs, made (with rows rows of nothing) when new.
size_t section_index(replay_store &st, const capture_section &cs, size_t rows)
{
    for (size_t i = 0; i < st.sections.size(); i++)
        if (st.sections[i].name == cs.name)
            return i;
    replay_section s;
    s.name = cs.name;
    s.title = cs.title;
    s.header_line = cs.header_line;
    for (const capture_column_block &b : cs.column_blocks)
        s.blocks.push_back({b.name, b.offset, b.width});
    s.present.assign(rows, 0);
    st.sections.push_back(std::move(s));
    return st.sections.size() - 1;
}

// Where each section of d goes in the store: its section there and the
// places of its columns, found once for all of d's snapshots.
struct placed {
    size_t section = 0;
    std::vector<size_t> at;
};

std::vector<placed> place_sections(replay_store &st, const capture_data &d)
{
    std::vector<placed> out;
    size_t rows = st.snapshots.size();
    for (const capture_section &cs : d.sections) {
        placed p;
        p.section = section_index(st, cs, rows);
        p.at = column_map(st.sections[p.section], cs, rows);
        out.push_back(std::move(p));
    }
    return out;
}

// One row of nothing for every section, then the values of the snapshot
// that d holds at index from.
void add_rows(replay_store &st, const capture_data &d, const std::vector<placed> &places, size_t from)
{
    size_t row = st.snapshots.size() - 1;
    for (replay_section &s : st.sections) {
        s.present.push_back(0);
        size_t n = s.columns.size();
        if (s.wide_values)
            s.wide.resize(s.wide.size() + n, std::numeric_limits<double>::quiet_NaN());
        else
            s.narrow.resize(s.narrow.size() + n, std::numeric_limits<float>::quiet_NaN());
    }
    for (size_t k = 0; k < d.sections.size(); k++) {
        const capture_section &cs = d.sections[k];
        if (from >= cs.rows.size() || cs.rows[from].empty())
            continue;
        replay_section &s = st.sections[places[k].section];
        const std::vector<size_t> &at = places[k].at;
        size_t n = s.columns.size();
        s.present[row] = 1;
        const std::vector<double> &v = cs.rows[from];
        for (size_t c = 0; c < v.size() && c < at.size(); c++) {
            if (!s.wide_values && !fits_float(v[c]))
                make_wide(s);
            if (s.wide_values)
                s.wide[row * n + at[c]] = v[c];
            else
                s.narrow[row * n + at[c]] = static_cast<float>(v[c]);
        }
    }
}

int64_t tag_number(std::string_view text)
{
    if (!text.empty() && text[0] == 'T')
        text.remove_prefix(1);
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || n > std::numeric_limits<int64_t>::max() / 10 - 10)
            return -1;
        n = n * 10 + (c - '0');
    }
    return text.empty() ? -1 : n;
}

// The snapshot of the store with tag, or -1.
long snapshot_of(const replay_store &st, int64_t tag)
{
    auto it = std::lower_bound(st.snapshots.begin(), st.snapshots.end(), tag,
                               [](const replay_snapshot &s, int64_t t) { return s.tag < t; });
    return it != st.snapshots.end() && it->tag == tag ? it - st.snapshots.begin() : -1;
}

replay_snapshot snapshot_from(const capture_snapshot &c, bool rrd)
{
    replay_snapshot s;
    s.tag = c.tag;
    s.tag_text = c.tag_text;
    if (!rrd) {
        s.clock = c.clock;
        s.date = c.date;
        s.local = c.seconds;
        return s;
    }
    // Seconds since the epoch: shown in local time, as the time lines are.
    time_t t = static_cast<time_t>(c.tag);
    std::tm tm{};
    if (localtime_r(&t, &tm)) {
        s.local = local_seconds(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        char text[64];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        s.clock = text;
        s.date = date_text(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    }
    return s;
}

// A problem the reader names that is a line it could not read whole. Two
// of its notes name lines read in full: a data line before any header of
// its section (the rrd form writes the NFS sections so) and one of a
// snapshot without a time line.
bool damaged(const capture_problem &p)
{
    std::string_view t = p.text;
    return t.substr(0, 18) != "no header line for" && t.substr(0, 26) != "no time line for snapshot ";
}

} // namespace

void replay_merge(replay_store &st, capture_data &d, int first_line, int line_base)
{
    int64_t last = st.snapshots.empty() ? std::numeric_limits<int64_t>::min() : st.snapshots.back().tag;
    // Keys of their own: the store's texts move as the list grows.
    std::unordered_map<std::string, uint32_t> texts;
    for (uint32_t i = 0; i < st.texts.size(); i++)
        texts.emplace(st.texts[i], i);
    auto intern = [&](const std::string &t) {
        auto [it, added] = texts.emplace(t, static_cast<uint32_t>(st.texts.size()));
        if (added)
            st.texts.push_back(t);
        return it->second;
    };
    std::vector<placed> places = place_sections(st, d);
    size_t top = 0;
    for (size_t i = 0; i < d.snapshots.size(); i++) {
        while (top < d.top.size() && d.top[top].snapshot < i)
            top++;
        if (d.snapshots[i].tag <= last)
            continue;
        st.snapshots.push_back(snapshot_from(d.snapshots[i], st.rrd));
        add_rows(st, d, places, i);
        st.top_from.push_back(st.top.size());
        for (; top < d.top.size() && d.top[top].snapshot == i; top++) {
            const capture_top &t = d.top[top];
            replay_top r;
            r.pid = static_cast<int32_t>(t.pid);
            r.cpu = static_cast<float>(t.cpu);
            r.usr = static_cast<float>(t.usr);
            r.sys = static_cast<float>(t.sys);
            auto whole = [](double v) { return v > 0 && v < 1.8e19 ? static_cast<uint64_t>(v) : uint64_t(0); };
            r.size = whole(t.size);
            r.res_set = whole(t.res_set);
            r.res_text = whole(t.res_text);
            r.res_data = whole(t.res_data);
            r.shd_lib = whole(t.shd_lib);
            r.major_fault = static_cast<int32_t>(std::clamp(t.major_fault, -2e9, 2e9));
            r.minor_fault = static_cast<int32_t>(std::clamp(t.minor_fault, -2e9, 2e9));
            r.command = intern(t.command);
            st.top.push_back(r);
        }
    }
    for (const capture_uarg &u : d.uargs) {
        int64_t tag = tag_number(u.tag_text);
        long snap = tag > last ? snapshot_of(st, tag) : -1;
        if (snap >= 0)
            st.uargs.push_back({u.pid, static_cast<size_t>(snap), intern(u.args)});
    }
    std::stable_sort(st.uargs.begin(), st.uargs.end(), [](const replay_uarg &a, const replay_uarg &b) {
        return a.pid != b.pid ? a.pid < b.pid : a.snapshot < b.snapshot;
    });
    // The damaged lines of the part read replace those counted before in it.
    int from_line = first_line + line_base;
    st.damaged.erase(std::lower_bound(st.damaged.begin(), st.damaged.end(), from_line), st.damaged.end());
    for (const capture_problem &p : d.problems)
        if (p.line >= first_line && damaged(p) && (st.damaged.empty() || st.damaged.back() != p.line + line_base))
            st.damaged.push_back(p.line + line_base);
}

void replay_describe(replay_store &st, const capture_data &d)
{
    st.rrd = d.form == capture_form::rrd;
    st.host = d.run.host;
    // rrd files have no header block: the run's name ends the titles of
    // the machine-wide sections ("CPU Total myhost").
    for (const char *name : {"CPU_ALL", "MEM", "PROC", "NET"}) {
        const capture_section *s = find_section(d, name);
        section_name sn = parse_section_name(name);
        if (!st.host.empty() || !s || !sn.def || s->title.size() <= sn.def->title.size() + 1 ||
            s->title.compare(0, sn.def->title.size(), sn.def->title) != 0)
            continue;
        st.host = s->title.substr(sn.def->title.size() + 1);
    }
    st.cpus = d.run.cpus;
    if (const capture_fact *os = find_fact(d, "OS"); os && os->values.size() >= 4) {
        st.os_release = os->values[1];
        st.os_machine = os->values.back();
        for (size_t i = 2; i + 1 < os->values.size(); i++)
            st.os_version += (i > 2 ? "," : "") + os->values[i];
    }
    st.nodename = d.run.host;
    for (const capture_config &c : d.config) {
        if (c.title)
            continue;
        if (c.item == "/proc/version")
            st.version_lines.push_back(c.text);
        else if (c.item == "/proc/cpuinfo")
            st.cpuinfo_lines.push_back(c.text);
        else if (c.item == "/etc/release")
            st.release_lines.push_back(c.text);
        else if (c.item == "lsb_release")
            st.lsb_lines.push_back(c.text);
        else if (c.item == "/proc/meminfo" && c.text.compare(0, 13, "Hugepagesize:") == 0)
            st.huge_page_kb = std::strtol(c.text.c_str() + 13, nullptr, 10);
    }
    for (const capture_group &g : d.groups)
        st.groups.push_back({g.name, g.disks});
}

int replay_last_snapshot_line(const capture_data &d)
{
    if (d.snapshots.empty())
        return 0;
    const capture_snapshot &s = d.snapshots.back();
    if (d.form != capture_form::rrd)
        return s.line;
    int first = 0;
    for (const capture_rrd &r : d.rrd)
        if (r.seconds == s.tag && (first == 0 || r.line < first))
            first = r.line;
    return first;
}

} // namespace pelk
