/*
 * Turns capture files into rrd databases, rrdtool create commands or OpenMetrics text. export_main
 * picks the command by the first argument and hands the remaining ones to its run function, which
 * parses them, reads the files through load and returns the exit status. Both output streams
 * travel together in one struct, so messages and results go where the caller wants them. The
 * openmetrics path loads and checks all its files before it opens the output, which is why its
 * refusals can say that nothing was written.
 */
#include "export/export.h"

#include <cerrno>
#include <cstring>

#include "capture/sections.h"
#include "capture_reader/capture_reader.h"
#include "capture_reader/output_file.h"
#include "core/text.h"
#include "core/version.h"
#include "export/figures.h"
#include "export/openmetrics.h"
#include "export/rrd.h"
#include "capture_reader/zone.h"

namespace pelk {

namespace {

using args_t = std::vector<std::string>;

// Where the program writes: its output and its messages.
struct streams {
    std::FILE *out;
    std::FILE *err;
};

// The run functions return this result directly as exit status 2. An empty why, as with no
// arguments at all, prints the usage text alone.
int usage(const streams &io, const std::string &why)
{
    if (!why.empty())
        std::fprintf(io.err, "pelk-export: %s\n", shown_text(why).c_str());
    std::fputs(export_usage_text, io.err);
    return 2;
}

// One line on standard error about a file; what names outside text (paths,
// the rrd library's reasons) is shown with its control characters escaped.
void say(const streams &io, const std::string &path, const std::string &text)
{
    std::fprintf(io.err, "pelk-export: %s: %s\n", shown_text(path).c_str(), shown_text(text).c_str());
}

// Reads a file and reports what could not be read in it.
bool load(const streams &io, const std::string &path, capture_data &d)
{
    std::string error;
    if (!read_capture_file(path, d, error)) {
        say(io, path, error);
        return false;
    }
    // Tested before the problems are listed, so a file of another kind gets this one message and
    // no list of damaged lines.
    if (!d.recognised) {
        say(io, path, "not a capture file");
        return false;
    }
    // The reader quotes the file's text escaped already.
    const std::string shown = shown_text(path);
    // The problem text is printed as it stands, since a second pass through shown_text would
    // double its backslashes. Only a problem with a positive line number is reported as a skipped
    // line.
    for (const capture_problem &p : d.problems) {
        if (p.line > 0)
            std::fprintf(io.err, "pelk-export: %s: line %d: %s; skipped\n", shown.c_str(), p.line, p.text.c_str());
        else
            std::fprintf(io.err, "pelk-export: %s: %s\n", shown.c_str(), p.text.c_str());
    }
    // Neither listed problems nor a dropped snapshot fail the load: the caller goes on with what
    // could be read.
    if (!d.dropped_snapshot.empty())
        say(io, path, "snapshot " + d.dropped_snapshot + " left out: the run was cut short there");
    return true;
}

// "--NAME VALUE" or "--NAME=VALUE" at args[i] (i moved past its value);
// false for any other argument.
bool valued_option(const args_t &args, size_t &i, std::string_view name, std::string &value)
{
    const std::string &a = args[i];
    // The next argument is taken as the value even when it starts with '-'. A name that is the
    // last argument matches nothing here, and the callers then answer it as an unknown option.
    if (a == name && i + 1 < args.size()) {
        value = args[++i];
        return true;
    }
    // "--zone=UTC" gives UTC and "--zone=" an empty value, while "--zones=UTC" fails because the
    // character after the name is not '='.
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
        value = a.substr(name.size() + 1);
        return true;
    }
    return false;
}

bool is_option(const std::string &a)
{
    // A lone "-" is no option, so the argument loops take it as a path.
    return a.size() > 1 && a[0] == '-';
}

int run_rrd(const streams &io, const args_t &args)
{
    bool graphs = false;
    std::string zone_text, host;
    std::vector<std::string> rest;
    // Known options are tried before is_option, which would match them too. An option given twice
    // keeps its later value.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--graphs")
            graphs = true;
        else if (valued_option(args, i, "--zone", zone_text) || valued_option(args, i, "--host", host))
            continue;
        else if (is_option(args[i]))
            return usage(io, "unknown option " + args[i]);
        else
            rest.push_back(args[i]);
    }
    if (rest.size() < 2)
        return usage(io, "rrd takes one FILE or more and one DIR");
    capture_zone zone;
    std::string error;
    if (!parse_zone(zone_text, zone, error))
        return usage(io, error);
    // The last plain argument is the directory: "a b out" leaves a and b as inputs.
    const std::string dir = rest.back();
    rest.pop_back();
    // Sized once for all files, because inputs keeps pointers to these elements and a growing
    // vector would move them.
    std::vector<capture_data> data(rest.size());
    std::vector<rrd_input> inputs;
    std::string first_host, first_file;
    for (size_t k = 0; k < rest.size(); ++k) {
        if (!load(io, rest[k], data[k]))
            return 1;
        // One directory of databases is one host's; a file that names none
        // is taken as the others'.
        std::string h = host.empty() ? data[k].run.host : host;
        // Each file is compared with the first one that named a host: with hosts h1, none and h2,
        // the third file is refused. With --host all files get the same name and the test cannot
        // fail. It runs before export_rrd is called, so a refusal leaves the directory alone.
        if (!h.empty() && !first_host.empty() && h != first_host) {
            say(io, rest[k], "is of host \"" + h + "\" and " + first_file + " of host \"" + first_host +
                                 "\": the databases of a directory are one host's (--host NAME takes them as "
                                 "one); nothing written");
            return 1;
        }
        if (first_host.empty() && !h.empty()) {
            first_host = h;
            first_file = rest[k];
        }
        inputs.push_back({rest[k], &data[k], snapshot_epochs(data[k], zone)});
    }
    rrd_result r;
    bool ok = export_rrd(inputs, dir, graphs, r, error);
    // Notes are printed whether or not the export succeeded, ahead of any error.
    for (const std::string &n : r.notes)
        std::fprintf(io.err, "pelk-export: %s\n", shown_text(n).c_str());
    if (!ok) {
        std::fprintf(io.err, "pelk-export: %s\n", shown_text(error).c_str());
        return 1;
    }
    std::string graphs_text = graphs ? ", " + std::to_string(r.graphs) + " graphs" : "";
    std::string appended = r.appended ? " (" + std::to_string(r.appended) + " appended to)" : "";
    std::fprintf(io.err, "pelk-export: %zu databases%s, %zu updates%s in %s\n", r.databases, appended.c_str(),
                 r.updates, graphs_text.c_str(), shown_text(dir).c_str());
    return 0;
}

int run_rrd_create(const streams &io, const args_t &args)
{
    // For an empty argument args[0][0] reads the string's closing '\0', which is defined, and load
    // then gets the empty path. Unlike is_option, this test refuses a lone "-" too.
    if (args.size() != 1 || args[0][0] == '-')
        return usage(io, "rrd-create takes one FILE");
    capture_data d;
    if (!load(io, args[0], d))
        return 1;
    std::string out, error;
    std::vector<std::string> notes;
    bool ok = rrd_create_commands(d, out, notes, error);
    for (const std::string &n : notes)
        say(io, args[0], n);
    if (!ok) {
        say(io, args[0], error);
        return 1;
    }
    // The flush belongs to the test: fwrite may only have filled the stdio buffer, and a full disk
    // can show up first when that is written out.
    if (std::fwrite(out.data(), 1, out.size(), io.out) != out.size() || std::fflush(io.out) != 0) {
        std::fprintf(io.err, "pelk-export: writing the commands: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// What the openmetrics command was asked for.
struct openmetrics_request {
    std::string zone_text, out_path, host;
    series_options series;
    std::vector<std::string> paths;
};

// Each capture file of the request, read and turned into series; false
// when one cannot be (said on err).
bool load_files(const streams &io, const openmetrics_request &req, const capture_zone &zone,
                std::vector<export_file> &files)
{
    // Each capture_data ends with its pass of the loop, so only the finished series of all files
    // are held together. The first file that fails ends the whole load.
    for (const std::string &p : req.paths) {
        capture_data d;
        if (!load(io, p, d))
            return false;
        export_file f;
        f.path = p;
        f.host = req.host.empty() ? d.run.host : req.host;
        if (f.host.empty()) {
            say(io, p, "names no host (no AAA,host line, no section header ending in one), so its series cannot "
                       "be told from other hosts'; give it with --host NAME; nothing written");
            return false;
        }
        // The host is known to be non-empty here, so the run label always has a value: host "h"
        // without a run name gives run "h".
        f.run = d.run.runname.empty() ? f.host : d.run.runname;
        // The times are also needed by capture_series, which divides counts per interval by the
        // gap between two of them.
        f.times = snapshot_epochs(d, zone);
        capture_figures fig = capture_series(d, f.times, req.series);
        for (const std::string &n : fig.notes)
            say(io, p, n);
        f.series = std::move(fig.series);
        files.push_back(std::move(f));
    }
    return true;
}

// The prepared files written to out_path, or to standard output.
bool write_files(const streams &io, const std::vector<export_file> &files, const std::string &out_path)
{
    std::string error;
    if (out_path.empty()) {
        if (!write_openmetrics(files, io.out)) {
            std::fprintf(io.err, "pelk-export: writing standard output: %s\n", std::strerror(errno));
            return false;
        }
    } else if (!write_output(out_path, [&](std::FILE *f) { return write_openmetrics(files, f); }, error)) {
        say(io, out_path, error + "; nothing written");
        return false;
    }
    return true;
}

int run_openmetrics(const streams &io, const args_t &args)
{
    openmetrics_request req;
    for (size_t i = 0; i < args.size(); ++i) {
        if (valued_option(args, i, "--zone", req.zone_text) || valued_option(args, i, "--host", req.host))
            continue;
        // -o takes its path only from the next argument; "-oOUT", or "-o" as the last argument,
        // ends as an unknown option.
        if (args[i] == "--processes")
            req.series.processes = true;
        else if (args[i] == "-o" && i + 1 < args.size())
            req.out_path = args[++i];
        else if (is_option(args[i]))
            return usage(io, "unknown option " + args[i]);
        else
            req.paths.push_back(args[i]);
    }
    if (req.paths.empty())
        return usage(io, "openmetrics takes one FILE or more");
    capture_zone zone;
    std::string error;
    if (!parse_zone(req.zone_text, zone, error))
        return usage(io, error);
    // Settled before load_files, so naming an input as the output is refused without parsing any
    // capture.
    if (!req.out_path.empty()) {
        std::string input = output_is_input(req.out_path, req.paths);
        if (!input.empty()) {
            say(io, req.out_path, "is the capture file " + input + " itself; nothing written");
            return 1;
        }
    }
    std::vector<export_file> files;
    if (!load_files(io, req, zone, files))
        return 1;
    // Overlap can only be judged across the files together, so it waits until all of them are
    // loaded.
    std::string overlap = overlap_problem(files);
    if (!overlap.empty()) {
        std::fprintf(io.err, "pelk-export: %s; nothing written\n", shown_text(overlap).c_str());
        return 1;
    }
    openmetrics_count c = prepare_openmetrics(files);
    if (c.left_out)
        std::fprintf(io.err, "pelk-export: %zu samples left out: not later than the one before in their series (%s)\n",
                     c.left_out, shown_text(c.left_out_series).c_str());
    // write_files has not been called yet, so a run without samples leaves an existing output file
    // as it was.
    if (c.samples == 0) {
        std::fprintf(io.err, "pelk-export: no figures to export; nothing written\n");
        return 1;
    }
    if (!write_files(io, files, req.out_path))
        return 1;
    std::fprintf(io.err, "pelk-export: %zu files, %zu series, %zu samples\n", files.size(), c.series, c.samples);
    return 0;
}

} // namespace

int export_main(const std::vector<std::string> &args, std::FILE *out, std::FILE *err)
{
    const streams io{out, err};
    if (args.empty())
        return usage(io, "");
    const std::string &cmd = args[0];
    // Help that was asked for goes to out with status 0, whereas the same text after a mistake
    // goes to err with status 2.
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        std::fputs(export_usage_text, out);
        return 0;
    }
    if (cmd == "--version") {
        std::fprintf(out, "pelk version %s\n", version);
        return 0;
    }
    // The command's name is dropped, so the run functions see their own first argument at index 0.
    const args_t rest(args.begin() + 1, args.end());
    if (cmd == "rrd")
        return run_rrd(io, rest);
    if (cmd == "rrd-create")
        return run_rrd_create(io, rest);
    if (cmd == "openmetrics")
        return run_openmetrics(io, rest);
    return usage(io, "unknown command " + cmd);
}

} // namespace pelk
