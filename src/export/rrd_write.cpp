/*
 * Writes a round-robin database and its graph through librrd. Creation turns the plan into data
 * source and archive arguments, then the rows of the capture section follow as update lines in
 * batches; drawing builds a graph command line over the finished file. The library takes arrays of
 * C strings, so the strings are gathered first and the pointers to them taken last. Its error
 * message is kept state: it is cleared before a call and read after one that fails.
 */
#include "export/rrd_write.h"

#include <array>
#include <ctime>
#include <unistd.h>
#include <vector>

#include <rrd.h>

namespace pelk {

namespace {

// Updates sent to the library at once.
constexpr size_t update_batch = 512;

// The message is copied before it is cleared, as the pointer leads to the library's own text.
std::string rrd_error()
{
    std::string e = rrd_get_error() ? rrd_get_error() : "unknown rrd error";
    rrd_clear_error();
    return e;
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

// The library's argument vector of args.
std::vector<const char *> arguments(const std::vector<std::string> &args)
{
    // The pointers lead into args, which has to outlive this vector and stay unchanged while it is
    // in use.
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    return argv;
}

// Empties lines whether or not the library accepts them, so the caller goes on filling the same
// vector. With no lines it succeeds without a call.
bool send(const std::string &path, std::vector<std::string> &lines, size_t &updates)
{
    if (lines.empty())
        return true;
    std::vector<const char *> up = arguments(lines);
    rrd_clear_error();
    bool ok = rrd_update_r(path.c_str(), nullptr, int(up.size()), up.data()) == 0;
    updates += lines.size();
    lines.clear();
    return ok;
}

} // namespace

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
    const capture_section &s = *db.section;
    std::vector<std::string> lines;
    // plan.slot runs parallel to the rows; an empty row or a negative slot gives no update.
    for (size_t i = 0; i < s.rows.size(); ++i) {
        if (s.rows[i].empty() || plan.slot[i] < 0)
            continue;
        lines.push_back(rrd_update_line(plan, db, i));
        if (lines.size() >= update_batch && !send(path, lines, updates)) {
            error = db.file + ": " + rrd_error();
            return false;
        }
    }
    // Sends what is left below a full batch: 1200 lines go as 512, 512 and 176.
    if (!send(path, lines, updates)) {
        error = db.file + ": " + rrd_error();
        return false;
    }
    return true;
}

bool draw_graph(const rrd_plan &plan, const planned_database &db, const std::string &rrd, const std::string &png,
                std::string &error)
{
    static constexpr std::array<const char *, 12> colours = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                                             "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                                                             "#bcbd22", "#17becf", "#393b79", "#637939"};
    // An average stored at db.first covers the step that ends there, so the graph begins one step
    // earlier.
    std::vector<std::string> args = {"graph",
                                     png,
                                     "--start",
                                     std::to_string(db.first - plan.step),
                                     "--end",
                                     std::to_string(db.last),
                                     "--title",
                                     db.title,
                                     "--imgformat",
                                     "PNG",
                                     "--width",
                                     "900",
                                     "--height",
                                     "300"};
    if (db.ds.size() > 24)
        args.push_back("--no-legend");
    for (size_t i = 0; i < db.ds.size(); ++i) {
        args.push_back("DEF:d" + std::to_string(i) + "=" + graph_path(rrd) + ":" + db.ds[i] + ":AVERAGE");
        // A colon would end the legend field, so a column "a:b" is shown as "a_b".
        std::string safe;
        for (char c : db.section->columns[i])
            safe += c == ':' ? '_' : c;
        args.push_back("LINE1:d" + std::to_string(i) + colours[i % colours.size()] + ":" + safe);
    }
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // getopt keeps its position between calls; zero makes it parse the next graph's options from
    // the beginning.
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

} // namespace pelk
