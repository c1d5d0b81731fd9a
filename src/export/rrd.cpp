#include "export/rrd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "capture_reader/output_file.h"
#include "export/rrd_write.h"

namespace pelk {

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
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

// dir is a directory without any file the plan makes.
bool free_to_write(const rrd_plan &plan, const std::string &dir, std::string &error)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = dir + ": not a directory";
        return false;
    }
    for (const planned_database &db : plan.databases)
        for (const std::string &file : {db.file, db.graph})
            if (!file.empty() && exists(dir + "/" + file)) {
                error = dir + "/" + file + " exists already; nothing written";
                return false;
            }
    return true;
}

// Makes every database of the plan (and its graph) in work; made lists
// what is there so far.
bool write_all(const rrd_plan &plan, const std::string &work, rrd_result &result, std::vector<std::string> &made,
               std::string &error)
{
    for (const planned_database &db : plan.databases) {
        if (!db.rows_note.empty())
            result.notes.push_back(db.rows_note);
        const std::string path = work + "/" + db.file;
        if (!write_database(plan, db, path, result.updates, error))
            return false;
        made.push_back(db.file);
        ++result.databases;
        if (!db.graph.empty()) {
            if (!draw_graph(plan, db, path, work + "/" + db.graph, error))
                return false;
            made.push_back(db.graph);
            ++result.graphs;
        }
    }
    return true;
}

// Moves what was made from work into dir. A rename that fails takes back
// the ones done before it.
bool commit(const std::vector<std::string> &made, const std::string &work, const std::string &dir, std::string &error)
{
    std::vector<std::string> moved;
    for (const std::string &n : made) {
        if (rename((work + "/" + n).c_str(), (dir + "/" + n).c_str()) != 0) {
            error = dir + "/" + n + ": " + std::strerror(errno);
            for (const std::string &m : moved)
                rename((dir + "/" + m).c_str(), (work + "/" + m).c_str());
            return false;
        }
        moved.push_back(n);
    }
    return true;
}

} // namespace

bool export_rrd(const capture_data &d, const std::vector<int64_t> &times, const std::string &dir, bool graphs,
                rrd_result &result, std::string &error)
{
    result = {};
    rrd_plan plan;
    bool planned = plan_rrd_export(d, times, graphs, plan, error);
    result.notes = plan.notes;
    if (!planned || !free_to_write(plan, dir, error))
        return false;
    std::string work = dir + "/.pelk-export-XXXXXX";
    if (!mkdtemp(work.data())) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    // Removed with what is in it on every way out, a signal too; empty
    // once everything has been moved in place.
    scoped_temporary guard(work, true);
    std::vector<std::string> made;
    return write_all(plan, work, result, made, error) && commit(made, work, dir, error);
}

bool rrd_create_commands(const capture_data &d, std::string &out, std::vector<std::string> &notes,
                         std::string &error)
{
    std::vector<planned_create> creates;
    if (!plan_rrd_create(d, creates, notes, error))
        return false;
    for (const planned_create &c : creates) {
        out += "rrdtool create " + shell_word(c.file) + " --start " + std::to_string(c.start) + " --step " +
               std::to_string(c.step);
        for (const std::string &ds : rrd_data_sources(c.ds, c.step))
            out += " " + ds;
        for (const std::string &a : rrd_archives(c.step, c.rows))
            out += " " + a;
        out += "\n";
    }
    return true;
}

} // namespace pelk
