#include "export/rrd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/sections.h"
#include "capture_reader/output_file.h"
#include "export/rrd_graph.h"
#include "export/rrd_write.h"
#include "capture_reader/zone.h"

namespace pelk {

namespace {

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

// One input planned.
struct planned_input {
    const rrd_input *in = nullptr;
    rrd_plan plan;
    int64_t first = -1;   // its earliest update
};

// One database of the export, over all inputs.
struct target {
    bool existed = false;        // in dir before the export
    bool ready = false;          // in the work directory, made or copied
    database_facts facts;
    std::string last_from;       // what its last update came from
    std::string graph, title;
    const section_def *def = nullptr;
    int64_t start = -1, end = -1;   // the span of this export's updates
    std::map<std::string, source_stats> stats;
};

using targets = std::map<std::string, target>;

// dir is a directory; what the export writes there is a regular file where
// it exists already (a database to append to, a graph to draw anew).
bool check_dir(const std::vector<planned_input> &inputs, const std::string &dir, targets &all, std::string &error)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        error = dir + (errno == ENOENT ? ": no such directory" : std::string(": ") + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = dir + ": not a directory";
        return false;
    }
    for (const planned_input &p : inputs)
        for (const planned_database &db : p.plan.databases)
            for (const std::string &file : {db.file, db.graph}) {
                if (file.empty() || lstat((dir + "/" + file).c_str(), &st) != 0)
                    continue;
                if (!S_ISREG(st.st_mode)) {
                    error = dir + "/" + file + " exists and is not a regular file; nothing written";
                    return false;
                }
                if (file == db.file)
                    all[file].existed = true;
            }
    return true;
}

// Copies the databases that exist into work and reads what they are.
bool copy_existing(targets &all, const std::string &dir, const std::string &work, std::string &error)
{
    for (auto &[file, t] : all) {
        if (!t.existed)
            continue;
        std::error_code ec;
        std::filesystem::copy_file(dir + "/" + file, work + "/" + file, ec);
        if (ec) {
            error = dir + "/" + file + ": " + ec.message() + "; nothing written";
            return false;
        }
        std::string why;
        if (!read_database(work + "/" + file, t.facts, why)) {
            error = dir + "/" + file + " exists and is not a database to append to (" + why + "); nothing written";
            return false;
        }
        t.ready = true;
        t.last_from = dir + "/" + file;
    }
    return true;
}

// Appends db of input p to the database t made before.
bool append_one(const planned_input &p, const planned_database &db, target &t, const std::string &path,
                rrd_result &result, std::string &error)
{
    const std::string &file = p.in->path;
    if (t.facts.step != p.plan.step) {
        error = file + ": " + db.file + " has a step of " + std::to_string(t.facts.step) + " s and the file an "
                "interval of " + std::to_string(p.plan.step) + " s; nothing written";
        return false;
    }
    if (db.first <= t.facts.last_update) {
        error = file + ": its " + db.file + " updates begin at " + utc_text(db.first) + ", not later than the last "
                "update of " + t.last_from + " at " + utc_text(t.facts.last_update) +
                "; only later times are appended; nothing written";
        return false;
    }
    std::vector<size_t> columns;
    std::vector<std::string> ds;
    for (size_t c = 0; c < db.ds.size(); ++c) {
        if (std::find(t.facts.ds.begin(), t.facts.ds.end(), db.ds[c]) == t.facts.ds.end()) {
            result.notes.push_back(file + ": " + db.file + " has no data source " + db.ds[c] + " (column " +
                                   db.section->columns[c] + "); its values are left out");
            continue;
        }
        columns.push_back(c);
        ds.push_back(db.ds[c]);
    }
    if (columns.empty())
        return true;
    return append_database(p.plan, db, columns, ds, t.facts.last_update, path, result.updates, error);
}

// Sends every input's updates to its databases in work, in time order.
bool fill(const std::vector<planned_input> &inputs, targets &all, const std::string &work, rrd_result &result,
          std::string &error)
{
    for (const planned_input &p : inputs)
        for (const planned_database &db : p.plan.databases) {
            target &t = all[db.file];
            const std::string path = work + "/" + db.file;
            if (!db.rows_note.empty())
                result.notes.push_back(p.in->path + ": " + db.rows_note);
            if (!t.ready) {
                if (!write_database(p.plan, db, path, result.updates, error))
                    return false;
                t.facts = {p.plan.step, 0, db.ds};
                t.ready = true;
            } else if (!append_one(p, db, t, path, result, error)) {
                return false;
            }
            t.facts.last_update = db.last;
            t.last_from = p.in->path;
            t.start = t.start < 0 ? db.first - p.plan.step : t.start;
            t.end = db.last;
            t.graph = db.graph;
            t.title = db.title;
            t.def = db.def;
            add_source_stats(p.plan, db, t.stats);
        }
    return true;
}

// Draws the graph of every database that has one; made lists the files
// to move in place.
bool draw_all(targets &all, const std::string &work, rrd_result &result, std::vector<std::string> &made,
              std::string &error)
{
    for (auto &[file, t] : all) {
        made.push_back(file);
        if (t.graph.empty())
            continue;
        graph_plan g = plan_graph(t.title, t.def, t.facts.ds, t.stats, t.start, t.end);
        if (!draw_graph(g, work + "/" + file, work + "/" + t.graph, error))
            return false;
        made.push_back(t.graph);
        ++result.graphs;
    }
    return true;
}

// Moves what was made from work into dir. What it replaces is kept in work
// until every file is in place, so that a rename that fails can take back
// the ones done before it.
bool commit(const std::vector<std::string> &made, const std::string &work, const std::string &dir, std::string &error)
{
    std::vector<std::pair<std::string, bool>> moved;   // name, had a file before
    auto undo = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            rename((dir + "/" + it->first).c_str(), (work + "/" + it->first).c_str());
            if (it->second)
                rename((work + "/" + it->first + ".before").c_str(), (dir + "/" + it->first).c_str());
        }
    };
    for (const std::string &n : made) {
        const std::string at = dir + "/" + n;
        bool before = link(at.c_str(), (work + "/" + n + ".before").c_str()) == 0;
        if (rename((work + "/" + n).c_str(), at.c_str()) != 0) {
            error = at + ": " + std::strerror(errno);
            if (before)
                unlink((work + "/" + n + ".before").c_str());
            undo();
            return false;
        }
        moved.push_back({n, before});
    }
    return true;
}

} // namespace

bool export_rrd(const std::vector<rrd_input> &inputs, const std::string &dir, bool graphs, rrd_result &result,
                std::string &error)
{
    result = {};
    std::vector<planned_input> planned;
    for (const rrd_input &in : inputs) {
        planned_input p;
        p.in = &in;
        bool ok = plan_rrd_export(*in.data, in.times, graphs, p.plan, error);
        for (const std::string &n : p.plan.notes)
            result.notes.push_back(in.path + ": " + n);
        if (!ok) {
            error = in.path + ": " + error;
            return false;
        }
        for (const planned_database &db : p.plan.databases)
            p.first = p.first < 0 ? db.first : std::min(p.first, db.first);
        planned.push_back(std::move(p));
    }
    std::stable_sort(planned.begin(), planned.end(),
                     [](const planned_input &a, const planned_input &b) { return a.first < b.first; });
    targets all;
    if (!check_dir(planned, dir, all, error))
        return false;
    std::string work = dir + "/.pelk-export-XXXXXX";
    std::optional<signals_held> held(std::in_place);
    if (!mkdtemp(work.data())) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    // Removed with what is in it on every way out, a signal too.
    scoped_temporary guard(work, true);
    held.reset();
    std::vector<std::string> made;
    if (!copy_existing(all, dir, work, error) || !fill(planned, all, work, result, error) ||
        !draw_all(all, work, result, made, error) || !commit(made, work, dir, error))
        return false;
    result.databases = all.size();
    for (const auto &[file, t] : all)
        result.appended += t.existed;
    return true;
}

bool rrd_create_commands(const capture_data &d, std::string &out, std::vector<std::string> &notes,
                         std::string &error)
{
    std::vector<planned_create> creates;
    if (!plan_rrd_create(d, creates, notes, error))
        return false;
    for (const planned_create &c : creates) {
        const std::string file = shell_word(c.file);
        out += "test -e " + file + " || rrdtool create " + file + " --start " + std::to_string(c.start) +
               " --step " + std::to_string(c.step);
        for (const std::string &ds : rrd_data_sources(c.ds, c.step))
            out += " " + ds;
        for (const std::string &a : rrd_archives(c.step, c.rows))
            out += " " + a;
        // A database made by an earlier run takes the first of these
        // updates as unknown after the pause since its last one, unless
        // an unknown update a step before ends the pause; the library
        // skips it where the database is new or already holds that time.
        out += "\nrrdtool update " + file + " --skip-past-updates " + std::to_string(c.start);
        for (size_t k = 0; k < c.ds.size(); ++k)
            out += ":U";
        out += "\n";
    }
    return true;
}

} // namespace pelk
