#include "export/rrd_write.h"

#include <algorithm>
#include <ctime>

#include <rrd.h>

namespace pelk {

namespace {

// Updates sent to the library at once.
constexpr size_t update_batch = 512;

std::string rrd_error()
{
    std::string e = rrd_get_error() ? rrd_get_error() : "unknown rrd error";
    rrd_clear_error();
    return e;
}

// The library's argument vector of args.
std::vector<const char *> arguments(const std::vector<std::string> &args)
{
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    return argv;
}

bool send(const std::string &path, const char *order, std::vector<std::string> &lines, size_t &updates)
{
    if (lines.empty())
        return true;
    std::vector<const char *> up = arguments(lines);
    rrd_clear_error();
    bool ok = rrd_update_r(path.c_str(), order, int(up.size()), up.data()) == 0;
    updates += lines.size();
    lines.clear();
    return ok;
}

// Sends the updates of db's kept snapshots, of columns alone when given,
// in the order of the data sources order names ("a:b:c"; nullptr: all, in
// the database's order).
bool send_updates(const rrd_plan &plan, const planned_database &db, const std::vector<size_t> *columns,
                  const char *order, const std::string &path, size_t &updates, std::string &error,
                  std::vector<std::string> lines = {})
{
    const capture_section &s = *db.section;
    for (size_t i = 0; i < s.rows.size(); ++i) {
        if (s.rows[i].empty() || plan.slot[i] < 0)
            continue;
        lines.push_back(rrd_update_line(plan, db, i, columns));
        if (lines.size() >= update_batch && !send(path, order, lines, updates)) {
            error = db.file + ": " + rrd_error();
            return false;
        }
    }
    if (!send(path, order, lines, updates)) {
        error = db.file + ": " + rrd_error();
        return false;
    }
    return true;
}

} // namespace

bool read_database(const std::string &path, database_facts &facts, std::string &error)
{
    facts = {};
    rrd_clear_error();
    rrd_info_t *info = rrd_info_r(path.c_str());
    if (!info) {
        error = rrd_error();
        return false;
    }
    std::vector<std::pair<unsigned long, std::string>> sources;
    for (rrd_info_t *p = info; p; p = p->next) {
        std::string key = p->key;
        if (key == "step" && p->type == RD_I_CNT)
            facts.step = int64_t(p->value.u_cnt);
        else if (key == "last_update" && p->type == RD_I_CNT)
            facts.last_update = int64_t(p->value.u_cnt);
        else if (key.rfind("ds[", 0) == 0 && key.size() > 10 && key.compare(key.size() - 7, 7, "].index") == 0 &&
                 p->type == RD_I_CNT)
            sources.push_back({p->value.u_cnt, key.substr(3, key.size() - 10)});
    }
    rrd_info_free(info);
    std::sort(sources.begin(), sources.end());
    for (auto &[index, name] : sources)
        facts.ds.push_back(std::move(name));
    if (facts.step <= 0 || facts.ds.empty()) {
        error = "not a database with a step and data sources";
        return false;
    }
    return true;
}

bool write_database(const rrd_plan &plan, const planned_database &db, const std::string &path, size_t &updates,
                    std::string &error)
{
    std::vector<std::string> args = rrd_data_sources(db.ds, plan.step);
    for (std::string &a : rrd_archives(plan.step, db.rows))
        args.push_back(std::move(a));
    std::vector<const char *> argv = arguments(args);
    rrd_clear_error();
    if (rrd_create_r(path.c_str(), (unsigned long)plan.step, time_t(rrd_start(plan, db)), int(argv.size()),
                     argv.data()) != 0) {
        error = db.file + ": " + rrd_error();
        return false;
    }
    return send_updates(plan, db, nullptr, nullptr, path, updates, error);
}

bool append_database(const rrd_plan &plan, const planned_database &db, const std::vector<size_t> &columns,
                     const std::vector<std::string> &ds, int64_t last_update, const std::string &path,
                     size_t &updates, std::string &error)
{
    std::string order;
    for (const std::string &n : ds)
        order += (order.empty() ? "" : ":") + n;
    // After a pause longer than the heartbeat the library takes the first
    // update's step as unknown; an unknown update a step before it ends
    // the pause there, so that the first snapshot is stored whole.
    std::vector<std::string> lines;
    if (db.first - plan.step > last_update) {
        lines.push_back(std::to_string(db.first - plan.step));
        for (size_t k = 0; k < columns.size(); ++k)
            lines.back() += ":U";
    }
    const size_t bridge = lines.size();
    if (!send_updates(plan, db, &columns, order.c_str(), path, updates, error, std::move(lines)))
        return false;
    updates -= bridge;   // not one of the file's
    return true;
}

} // namespace pelk
