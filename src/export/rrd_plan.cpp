#include "export/rrd_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "capture/sections.h"
#include "export/figures.h"
#include "capture_reader/zone.h"

namespace pelk {

namespace {

void append_number(std::string &out, double v)
{
    if (std::isnan(v)) {
        out += 'U';
        return;
    }
    char num[64];
    auto r = std::to_chars(num, num + sizeof num, v);
    out.append(num, r.ptr);
}

// A stretch of known times (>= 0, in order) without a jump of the clock.
struct stretch {
    size_t first = 0, last = 0;   // indexes into the times, both kept
    size_t count = 0;             // known times in it
};

std::vector<stretch> stretches_of(const std::vector<int64_t> &times, int64_t step)
{
    std::vector<stretch> out;
    int64_t prev = -1;
    for (size_t i = 0; i < times.size(); ++i) {
        if (times[i] < 0)
            continue;
        if (out.empty() || clock_jump(prev, times[i], step))
            out.push_back({i, i, 0});
        out.back().last = i;
        ++out.back().count;
        prev = times[i];
    }
    return out;
}

// The longest stretch; a tie goes to the later one, as a clock is more
// often set right during a run than wrong.
size_t longest(const std::vector<stretch> &all)
{
    size_t best = 0;
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i].count >= all[best].count)
            best = i;
    return best;
}

std::string days_text(int64_t seconds)
{
    if (seconds >= 2 * 86400)
        return std::to_string(seconds / 86400) + " days";
    return std::to_string(seconds) + " seconds";
}

// The step of an export: the run's interval, or the shortest gap between
// snapshots; 0 when neither is known.
int64_t export_step(const capture_data &d, const std::vector<int64_t> &times)
{
    int64_t step = d.run.interval;
    if (step <= 0) {
        for (size_t i = 1; i < times.size(); ++i)
            if (times[i] > 0 && times[i - 1] > 0 && times[i] > times[i - 1] &&
                (step <= 0 || times[i] - times[i - 1] < step))
                step = times[i] - times[i - 1];
    }
    return step;
}

// Each snapshot to the step of the database that holds its time (rrd steps
// are whole multiples of the step since the epoch). A snapshot at the epoch
// itself has no step before it to start from.
void place_snapshots(const capture_data &d, const std::vector<int64_t> &times, rrd_plan &plan)
{
    const int64_t step = plan.step;
    plan.slot.assign(times.size(), -1);
    int64_t last = -1;
    for (size_t i = 0; i < times.size(); ++i) {
        if (times[i] <= 0) {
            plan.notes.push_back("snapshot " + d.snapshots[i].tag_text + " has no time; left out");
            continue;
        }
        int64_t u = (times[i] + step - 1) / step * step;
        if (u <= last) {
            plan.notes.push_back("snapshot " + d.snapshots[i].tag_text + " falls in the step of the one before; left out");
            continue;
        }
        plan.slot[i] = u;
        last = u;
    }
}

// A jump of the clock would make the database hold a row for every step
// across it (a snapshot dated 1970 in a run of today: decades of steps).
// The longest stretch without one is kept, the others named and left out.
void keep_longest_stretch(const capture_data &d, const std::vector<int64_t> &times, rrd_plan &plan)
{
    std::vector<int64_t> &slot = plan.slot;
    std::vector<stretch> parts = stretches_of(slot, plan.step);
    if (parts.size() <= 1)
        return;
    size_t keep = longest(parts);
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k == keep)
            continue;
        const stretch &p = parts[k];
        bool before = k < keep;
        int64_t gap = before ? slot[parts[k + 1].first] - slot[p.last] : slot[p.first] - slot[parts[k - 1].last];
        plan.notes.push_back("snapshots " + d.snapshots[p.first].tag_text + " to " + d.snapshots[p.last].tag_text +
                             " (from " + utc_text(times[p.first]) + ") left out: the clock jumps " + days_text(gap) +
                             (before ? " after them" : " before them") +
                             " (more than 31 days or 100000 steps); the longest stretch is exported");
        for (size_t i = p.first; i <= p.last; ++i)
            slot[i] = -1;
    }
}

// A database per section with values at a kept time. Two sections of one
// database name (an unknown section "CPU" and CPU_ALL, say) each keep
// their own.
void plan_databases(const capture_data &d, bool graphs, rrd_plan &plan)
{
    std::set<std::string> files;
    for (const capture_section &s : d.sections) {
        planned_database db;
        for (size_t i = 0; i < s.rows.size(); ++i)
            if (!s.rows[i].empty() && plan.slot[i] >= 0) {
                if (db.first < 0)
                    db.first = plan.slot[i];
                db.last = plan.slot[i];
            }
        if (db.first < 0 || s.columns.empty())
            continue;
        const std::string base = rrd_file_for(s.name);
        db.file = base;
        for (int k = 2; files.count(db.file); ++k)
            db.file = base.substr(0, base.size() - 4) + "_" + std::to_string(k) + ".rrd";
        files.insert(db.file);
        db.section = &s;
        db.def = parse_section_name(s.name).def;
        db.ds = ds_names(s.columns);
        db.rows = (db.last - db.first) / plan.step + 1;
        if (db.rows > max_rows) {
            db.rows_note = db.file + ": the run spans " + std::to_string(db.rows) +
                           " steps; full resolution keeps the last " + std::to_string(max_rows);
            db.rows = max_rows;
        }
        if (graphs)
            db.graph = db.file.substr(0, db.file.size() - 4) + ".png";
        db.title = s.title.empty() ? s.name : s.title;
        plan.databases.push_back(std::move(db));
    }
}

// The gap between updates seen most often; 0 for fewer than two.
int64_t common_gap(const std::vector<int64_t> &times)
{
    std::map<int64_t, int> gaps;
    for (size_t i = 1; i < times.size(); ++i)
        ++gaps[times[i] - times[i - 1]];
    int64_t step = 0;
    int best = 0;
    for (const auto &[g, n] : gaps)
        if (n > best) {
            best = n;
            step = g;
        }
    return step;
}

// Column names from the section's header (its block, for disks), as many
// as the updates carry values; v1, v2, ... where the header has none.
std::vector<std::string> create_columns(const capture_data &d, const std::string &file, size_t values)
{
    std::vector<std::string> columns;
    std::string section = rrd_section(file);
    if (!section.empty())
        if (const capture_section *s = find_section(d, disk_block(section).base)) {
            size_t from = 0, width = s->columns.size();
            for (const capture_column_block &b : s->column_blocks)
                if (b.name == section) {
                    from = b.offset;
                    width = b.width;
                    break;
                }
            for (size_t i = from; i < from + width && i < s->columns.size(); ++i)
                columns.push_back(s->columns[i]);
        }
    if (columns.size() > values)
        columns.resize(values);
    while (columns.size() < values)
        columns.push_back(std::string(1, 'v').append(std::to_string(columns.size() + 1)));
    return columns;
}

// The updates of one file.
struct update_target {
    std::vector<int64_t> times;
    size_t values = 0;
    std::map<int64_t, int> per_time;
};

// The database of one file's updates; false when it needs none.
bool plan_one_create(const capture_data &d, const std::string &file, update_target &t, planned_create &c,
                     std::vector<std::string> &notes)
{
    if (t.values == 0) {
        // Older recorders wrote updates for a section without columns;
        // there is nothing to store and no database to make.
        notes.push_back(file + " has updates without values; no database is made for it");
        return false;
    }
    std::sort(t.times.begin(), t.times.end());
    t.times.erase(std::unique(t.times.begin(), t.times.end()), t.times.end());
    for (const auto &[when, n] : t.per_time)
        if (n > 1) {
            notes.push_back(file + " is updated " + std::to_string(n) + " times at " + std::to_string(when) +
                            "; rrdtool takes one update per time, so the later lines fail");
            break;
        }
    int64_t step = common_gap(t.times);
    if (step <= 0) {
        step = 1;
        notes.push_back(file + " has a single update; its step is taken as 1 second");
    }
    // Past a jump of the clock the database starts at the longest
    // stretch; rrdtool refuses the updates before it.
    std::vector<stretch> parts = stretches_of(t.times, step);
    if (parts.size() > 1) {
        const stretch &p = parts[longest(parts)];
        notes.push_back(file + ": the clock jumps (more than 31 days or 100000 steps between updates); its "
                               "database holds " +
                        utc_text(t.times[p.first]) + " to " + utc_text(t.times[p.last]) + " and rrdtool refuses the " +
                        std::to_string(t.times.size() - p.count) + " updates outside");
        t.times = std::vector<int64_t>(t.times.begin() + std::ptrdiff_t(p.first),
                                       t.times.begin() + std::ptrdiff_t(p.last) + 1);
    }
    c.file = file;
    c.step = step;
    // Starting a step before the first update makes the first update's
    // step a whole one, not one of a single known second.
    c.start = t.times.front() - step;
    c.ds = ds_names(create_columns(d, file, t.values));
    c.rows = std::min((t.times.back() - t.times.front()) / step + 1, max_rows);
    return true;
}

} // namespace

bool clock_jump(int64_t before, int64_t after, int64_t step)
{
    int64_t gap = after - before;
    return gap > max_gap_seconds || (step > 0 && gap / step > max_gap_steps);
}

bool plan_rrd_export(const capture_data &d, const std::vector<int64_t> &times, bool graphs, rrd_plan &plan,
                     std::string &error)
{
    plan = {};
    plan.step = export_step(d, times);
    if (plan.step <= 0) {
        error = "the file names no interval and has too few snapshots to tell it";
        return false;
    }
    plan.first_snapshot = run_first_snapshot(d);
    place_snapshots(d, times, plan);
    keep_longest_stretch(d, times, plan);
    plan_databases(d, graphs, plan);
    if (plan.databases.empty()) {
        error = "no section has values at a known time";
        return false;
    }
    return true;
}

std::string rrd_update_line(const rrd_plan &plan, const planned_database &db, size_t i,
                            const std::vector<size_t> *columns)
{
    const capture_section &s = *db.section;
    std::string l = std::to_string(plan.slot[i]);
    const size_t n = columns ? columns->size() : db.ds.size();
    for (size_t k = 0; k < n; ++k) {
        const size_t c = columns ? (*columns)[k] : k;
        const bool known = c < s.rows[i].size() && (i != plan.first_snapshot || measured_at_start(db.def, s.columns[c]));
        l += ':';
        append_number(l, known ? export_value(db.def, s.rows[i][c]) : capture_missing);
    }
    return l;
}

int64_t rrd_start(const rrd_plan &plan, const planned_database &db)
{
    return std::max<int64_t>(db.first - plan.step, 1);
}

bool plan_rrd_create(const capture_data &d, std::vector<planned_create> &out, std::vector<std::string> &notes,
                     std::string &error)
{
    if (!d.rrd_damaged.empty()) {
        // These lines go to a shell as they are: one that is not the
        // recorder's own could name any file, or be any command.
        error = "update lines not as pelk writes them (a plain NAME.rrd, then numbers) at line";
        error += d.rrd_damaged.size() > 1 ? "s " : " ";
        for (size_t i = 0; i < d.rrd_damaged.size() && i < 10; ++i)
            error += (i ? ", " : "") + std::to_string(d.rrd_damaged[i]);
        if (d.rrd_damaged.size() > 10)
            error += " and " + std::to_string(d.rrd_damaged.size() - 10) + " more";
        error += "; no commands written";
        return false;
    }
    if (d.rrd.empty()) {
        error = "no \"rrdtool update\" lines (the file was not recorded with -R)";
        return false;
    }
    std::vector<std::string> order;
    std::map<std::string, update_target> by_file;
    for (const capture_rrd &r : d.rrd) {
        auto [it, fresh] = by_file.try_emplace(r.file);
        if (fresh)
            order.push_back(r.file);
        it->second.times.push_back(r.seconds);
        it->second.values = std::max(it->second.values, r.values.size());
        ++it->second.per_time[r.seconds];
    }
    for (const std::string &file : order) {
        planned_create c;
        if (plan_one_create(d, file, by_file[file], c, notes))
            out.push_back(std::move(c));
    }
    return true;
}

} // namespace pelk
