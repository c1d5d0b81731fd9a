#include "export/rrd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <rrd.h>

#include "capture_reader/output_file.h"
#include "export/figures.h"
#include "export/zone.h"

namespace pelk {

namespace {

constexpr int64_t max_rows = 5'000'000;   // a file whose times span years at a short step
constexpr size_t max_ds_name = 19;

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string rrd_error()
{
    std::string e = rrd_get_error() ? rrd_get_error() : "unknown rrd error";
    rrd_clear_error();
    return e;
}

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

// ":" in a path inside a graph definition separates fields.
std::string graph_path(const std::string &path)
{
    std::string out;
    for (char c : path) {
        if (c == ':' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string shell_word(const std::string &s)
{
    bool plain = !s.empty();
    for (char c : s)
        if (!(isalnum(static_cast<unsigned char>(c)) || std::strchr("._-/+%=@", c)))
            plain = false;
    if (plain)
        return s;
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct database {
    std::string file;
    const capture_section *section = nullptr;
    std::vector<std::string> ds;
};

bool draw_graph(const std::string &png, const std::string &rrd, const database &db, int64_t start, int64_t end,
                const std::string &title, std::string &error)
{
    static constexpr std::array<const char *, 12> colours = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                                             "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                                                             "#bcbd22", "#17becf", "#393b79", "#637939"};
    std::vector<std::string> args = {"graph",    png,     "--start", std::to_string(start), "--end",
                                     std::to_string(end), "--title", title,   "--imgformat", "PNG",
                                     "--width",  "900",   "--height", "300"};
    if (db.ds.size() > 24)
        args.push_back("--no-legend");
    for (size_t i = 0; i < db.ds.size(); ++i) {
        args.push_back("DEF:d" + std::to_string(i) + "=" + graph_path(rrd) + ":" + db.ds[i] + ":AVERAGE");
        std::string legend = db.section->columns[i];
        std::string safe;
        for (char c : legend)
            safe += c == ':' ? '_' : c;
        args.push_back("LINE1:d" + std::to_string(i) + colours[i % colours.size()] + ":" + safe);
    }
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    optind = 0;
    rrd_clear_error();
    rrd_info_t *info = rrd_graph_v(int(args.size()), argv.data());
    if (!info || rrd_test_error()) {
        error = "graph " + png + ": " + rrd_error();
        if (info)
            rrd_info_free(info);
        return false;
    }
    rrd_info_free(info);
    return true;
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

} // namespace

bool clock_jump(int64_t before, int64_t after, int64_t step)
{
    int64_t gap = after - before;
    return gap > max_gap_seconds || (step > 0 && gap / step > max_gap_steps);
}

std::string rrd_file_for(std::string_view section)
{
    if (section == "CPU_ALL")
        return "cpu.rrd";
    // CPU01 is cpu00.rrd; past CPU99 the number widens (CPU100, cpu99.rrd).
    if (section.substr(0, 8) != "CPUTICKS")
        if (int n = cpu_section_number(section); n > 0) {
            char buf[24];
            snprintf(buf, sizeof buf, "cpu%02d.rrd", n - 1);
            return buf;
        }
    if (section == "NFSSVRV2")
        return "nfsvriv2.rrd";
    if (section == "NFSSVRV3")
        return "nfsvriv3.rrd";
    if (section == "DGSIZE")
        return "dgbsize.rrd";
    std::string out;
    for (char c : section)
        out += char(isalnum(static_cast<unsigned char>(c)) ? tolower(static_cast<unsigned char>(c)) : '_');
    return out + ".rrd";
}

std::vector<std::string> ds_names(const std::vector<std::string> &columns)
{
    std::vector<std::string> out;
    std::set<std::string> used;
    for (size_t i = 0; i < columns.size(); ++i) {
        std::string n;
        for (char c : columns[i]) {
            bool word = isalnum(static_cast<unsigned char>(c)) || c == '_';
            if (word)
                n += c;
            else if (!n.empty() && n.back() != '_')
                n += '_';
        }
        while (!n.empty() && n.back() == '_')
            n.pop_back();
        if (n.empty())
            n = columns[i] == "/" ? std::string("root") : std::string(1, 'c').append(std::to_string(i + 1));
        if (n.size() > max_ds_name)
            n.resize(max_ds_name);
        for (int k = 2; used.count(n); ++k) {
            std::string suffix = std::to_string(k);
            suffix.insert(suffix.begin(), '_');
            std::string base = n.substr(0, std::min(n.size(), max_ds_name - suffix.size()));
            while (base.size() + suffix.size() > max_ds_name)
                base.pop_back();
            if (!used.count(base + suffix)) {
                n = base + suffix;
                break;
            }
        }
        used.insert(n);
        out.push_back(n);
    }
    return out;
}

std::vector<std::string> rrd_archives(int64_t step, int64_t rows)
{
    int64_t day = std::max<int64_t>(1, 86400 / step), month = std::max<int64_t>(1, 30 * 86400 / step);
    std::string r = std::to_string(std::max<int64_t>(rows, 1));
    return {"RRA:AVERAGE:0.5:1:" + r,
            "RRA:AVERAGE:0.5:" + std::to_string(day) + ":400",
            "RRA:MAX:0.5:" + std::to_string(day) + ":400",
            "RRA:AVERAGE:0.5:" + std::to_string(month) + ":120",
            "RRA:MAX:0.5:" + std::to_string(month) + ":120"};
}

bool export_rrd(const capture_data &d, const std::vector<int64_t> &times, const std::string &dir, bool graphs,
                rrd_result &result, std::string &error)
{
    result = {};
    // The step: the run's interval, or the shortest gap between snapshots.
    int64_t step = d.run.interval;
    if (step <= 0) {
        for (size_t i = 1; i < times.size(); ++i)
            if (times[i] > 0 && times[i - 1] > 0 && times[i] > times[i - 1] &&
                (step <= 0 || times[i] - times[i - 1] < step))
                step = times[i] - times[i - 1];
    }
    if (step <= 0) {
        error = "the file names no interval and has too few snapshots to tell it";
        return false;
    }

    // Each snapshot goes to the step of the database that holds its time
    // (rrd steps are whole multiples of the step since the epoch), so that
    // its values are stored as they are instead of mixed with a neighbour's.
    // (A snapshot at the epoch itself has no step before it to start from.)
    std::vector<int64_t> slot(times.size(), -1);
    int64_t last = -1;
    for (size_t i = 0; i < times.size(); ++i) {
        if (times[i] <= 0) {
            result.notes.push_back("snapshot " + d.snapshots[i].tag_text + " has no time; left out");
            continue;
        }
        int64_t u = (times[i] + step - 1) / step * step;
        if (u <= last) {
            result.notes.push_back("snapshot " + d.snapshots[i].tag_text + " falls in the step of the one before; left out");
            continue;
        }
        slot[i] = u;
        last = u;
    }
    // A jump of the clock would make the database hold a row for every step
    // across it (a snapshot dated 1970 in a run of today: decades of steps).
    // The longest stretch without one is kept, the others named and left out.
    std::vector<stretch> parts = stretches_of(slot, step);
    if (parts.size() > 1) {
        size_t keep = longest(parts);
        for (size_t k = 0; k < parts.size(); ++k) {
            if (k == keep)
                continue;
            const stretch &p = parts[k];
            bool before = k < keep;
            int64_t gap = before ? slot[parts[k + 1].first] - slot[p.last] : slot[p.first] - slot[parts[k - 1].last];
            result.notes.push_back("snapshots " + d.snapshots[p.first].tag_text + " to " +
                                   d.snapshots[p.last].tag_text + " (from " + utc_text(times[p.first]) +
                                   ") left out: the clock jumps " + days_text(gap) +
                                   (before ? " after them" : " before them") +
                                   " (more than 31 days or 100000 steps); the longest stretch is exported");
            for (size_t i = p.first; i <= p.last; ++i)
                slot[i] = -1;
        }
    }

    std::vector<database> dbs;
    std::set<std::string> files;
    for (const capture_section &s : d.sections) {
        bool any = false;
        for (size_t i = 0; i < s.rows.size(); ++i)
            any = any || (!s.rows[i].empty() && slot[i] >= 0);
        if (!any || s.columns.empty())
            continue;
        // Two sections of one database name (an unknown section "CPU" and
        // CPU_ALL, say) each keep their own.
        const std::string base = rrd_file_for(s.name);
        std::string file = base;
        for (int k = 2; files.count(file); ++k)
            file = base.substr(0, base.size() - 4) + "_" + std::to_string(k) + ".rrd";
        files.insert(file);
        dbs.push_back({file, &s, ds_names(s.columns)});
    }
    if (dbs.empty()) {
        error = "no section has values at a known time";
        return false;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = dir + ": not a directory";
        return false;
    }
    for (const database &db : dbs) {
        if (exists(dir + "/" + db.file)) {
            error = dir + "/" + db.file + " exists already; nothing written";
            return false;
        }
        if (graphs && exists(dir + "/" + db.file.substr(0, db.file.size() - 4) + ".png")) {
            error = dir + "/" + db.file.substr(0, db.file.size() - 4) + ".png exists already; nothing written";
            return false;
        }
    }

    std::string work = dir + "/.pelk-export-XXXXXX";
    if (!mkdtemp(work.data())) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    // Removed with what is in it on every way out, a signal too; empty
    // once everything has been moved in place.
    scoped_temporary guard(work, true);
    std::vector<std::string> made;
    auto fail = [&](std::string why) {
        error = std::move(why);
        return false;
    };

    for (const database &db : dbs) {
        const capture_section &s = *db.section;
        int64_t first_u = -1, last_u = -1;
        for (size_t i = 0; i < s.rows.size(); ++i)
            if (!s.rows[i].empty() && slot[i] >= 0) {
                if (first_u < 0)
                    first_u = slot[i];
                last_u = slot[i];
            }
        int64_t rows = (last_u - first_u) / step + 1;
        if (rows > max_rows) {
            result.notes.push_back(db.file + ": the run spans " + std::to_string(rows) +
                                   " steps; full resolution keeps the last " + std::to_string(max_rows));
            rows = max_rows;
        }
        std::vector<std::string> args;
        for (const std::string &n : db.ds)
            args.push_back("DS:" + n + ":GAUGE:" + std::to_string(2 * step) + ":U:U");
        for (std::string &a : rrd_archives(step, rows))
            args.push_back(std::move(a));
        std::vector<const char *> argv;
        for (const std::string &a : args)
            argv.push_back(a.c_str());
        const std::string path = work + "/" + db.file;
        rrd_clear_error();
        // The start is a second at least: the library takes 0 for "now".
        time_t start = time_t(std::max<int64_t>(first_u - step, 1));
        if (rrd_create_r(path.c_str(), (unsigned long)step, start, int(argv.size()), argv.data()) != 0)
            return fail(db.file + ": " + rrd_error());
        made.push_back(db.file);

        // The updates, a batch at a time.
        std::vector<std::string> lines;
        auto send = [&] {
            if (lines.empty())
                return true;
            std::vector<const char *> up;
            for (const std::string &l : lines)
                up.push_back(l.c_str());
            rrd_clear_error();
            bool ok = rrd_update_r(path.c_str(), nullptr, int(up.size()), up.data()) == 0;
            result.updates += lines.size();
            lines.clear();
            return ok;
        };
        for (size_t i = 0; i < s.rows.size(); ++i) {
            if (s.rows[i].empty() || slot[i] < 0)
                continue;
            std::string l = std::to_string(slot[i]);
            for (size_t c = 0; c < db.ds.size(); ++c) {
                l += ':';
                append_number(l, c < s.rows[i].size() ? export_value(s.name, s.rows[i][c]) : capture_missing);
            }
            lines.push_back(std::move(l));
            if (lines.size() >= 512 && !send())
                return fail(db.file + ": " + rrd_error());
        }
        if (!send())
            return fail(db.file + ": " + rrd_error());
        ++result.databases;

        if (graphs) {
            std::string png = db.file.substr(0, db.file.size() - 4) + ".png";
            std::string title = s.title.empty() ? s.name : s.title;
            std::string why;
            if (!draw_graph(work + "/" + png, path, db, first_u - step, last_u, title, why))
                return fail(why);
            made.push_back(png);
            ++result.graphs;
        }
    }

    // Into place. A rename that fails takes back the ones done before it.
    std::vector<std::string> moved;
    for (const std::string &n : made) {
        if (rename((work + "/" + n).c_str(), (dir + "/" + n).c_str()) != 0) {
            std::string why = dir + "/" + n + ": " + std::strerror(errno);
            for (const std::string &m : moved)
                rename((dir + "/" + m).c_str(), (work + "/" + m).c_str());
            return fail(why);
        }
        moved.push_back(n);
    }
    return true;
}

bool rrd_create_commands(const capture_data &d, std::string &out, std::vector<std::string> &notes,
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
    struct target {
        std::vector<int64_t> times;
        size_t values = 0;
        std::map<int64_t, int> per_time;
    };
    std::vector<std::string> order;
    std::map<std::string, target> by_file;
    for (const capture_rrd &r : d.rrd) {
        auto [it, fresh] = by_file.try_emplace(r.file);
        if (fresh)
            order.push_back(r.file);
        it->second.times.push_back(r.seconds);
        it->second.values = std::max(it->second.values, r.values.size());
        ++it->second.per_time[r.seconds];
    }
    for (const std::string &file : order) {
        target &t = by_file[file];
        if (t.values == 0) {
            // Older recorders wrote updates for a section without columns;
            // there is nothing to store and no database to make.
            notes.push_back(file + " has updates without values; no database is made for it");
            continue;
        }
        std::sort(t.times.begin(), t.times.end());
        t.times.erase(std::unique(t.times.begin(), t.times.end()), t.times.end());
        for (const auto &[when, n] : t.per_time)
            if (n > 1) {
                notes.push_back(file + " is updated " + std::to_string(n) + " times at " + std::to_string(when) +
                                "; rrdtool takes one update per time, so the later lines fail");
                break;
            }
        // The step: the gap between updates seen most often.
        std::map<int64_t, int> gaps;
        for (size_t i = 1; i < t.times.size(); ++i)
            ++gaps[t.times[i] - t.times[i - 1]];
        int64_t step = 0;
        int best = 0;
        for (const auto &[g, n] : gaps)
            if (n > best) {
                best = n;
                step = g;
            }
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
                            utc_text(t.times[p.first]) + " to " + utc_text(t.times[p.last]) +
                            " and rrdtool refuses the " + std::to_string(t.times.size() - p.count) + " updates outside");
            t.times = std::vector<int64_t>(t.times.begin() + std::ptrdiff_t(p.first),
                                           t.times.begin() + std::ptrdiff_t(p.last) + 1);
        }
        // Column names from the section's header (its block, for disks).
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
        if (columns.size() > t.values)
            columns.resize(t.values);
        while (columns.size() < t.values)
            columns.push_back(std::string(1, 'v').append(std::to_string(columns.size() + 1)));
        int64_t rows = (t.times.back() - t.times.front()) / step + 1;
        rows = std::min(rows, max_rows);
        // Starting a step before the first update makes the first update's
        // step a whole one, not one of a single known second.
        out += "rrdtool create " + shell_word(file) + " --start " + std::to_string(t.times.front() - step) +
               " --step " + std::to_string(step);
        for (const std::string &n : ds_names(columns))
            out += " DS:" + n + ":GAUGE:" + std::to_string(2 * step) + ":U:U";
        for (const std::string &a : rrd_archives(step, rows))
            out += " " + a;
        out += "\n";
    }
    return true;
}

} // namespace pelk
