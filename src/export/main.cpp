// pelk-export: capture files into rrdtool databases and into OpenMetrics
// text for Prometheus.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "capture_reader/capture_reader.h"
#include "capture_reader/output_file.h"
#include "core/text.h"
#include "core/version.h"
#include "export/figures.h"
#include "export/openmetrics.h"
#include "export/rrd.h"
#include "export/zone.h"

namespace {

using namespace pelk;

const char usage_text[] =
    "usage: pelk-export rrd [--graphs] [--zone ZONE] FILE DIR\n"
    "       pelk-export rrd-create FILE\n"
    "       pelk-export openmetrics [--zone ZONE] [-o OUT] FILE...\n"
    "       pelk-export --version\n"
    "\n"
    "rrd          one rrd database per section of the capture FILE in DIR, a data\n"
    "             source per column, the run's interval as step, the whole run at\n"
    "             full resolution plus daily and monthly averages and maxima;\n"
    "             --graphs also draws one PNG per section. Databases that exist\n"
    "             in DIR already are not touched: the export is refused.\n"
    "rrd-create   the \"rrdtool create\" commands for the rrd files that the update\n"
    "             lines of FILE (recorded with -R) name; run them, then the lines.\n"
    "openmetrics  the FILEs as OpenMetrics text with time stamps, on standard output\n"
    "             or into OUT, for \"promtool tsdb create-blocks-from openmetrics\".\n"
    "             Series are named pelk_<area>_<figure>_<unit>, for example\n"
    "             pelk_cpu_busy_percent{host=\"h\",run=\"h\",cpu=\"3\"} (cpu counts from\n"
    "             0 as the kernel does: section CPU01 is cpu \"0\"; busy is user +\n"
    "             sys), pelk_disk_read_kilobytes_per_second{...,disk=\"sda\"}. Files of\n"
    "             one host whose times overlap are refused.\n"
    "\n"
    "--zone ZONE  capture files hold local clock times without a zone: ZONE is the\n"
    "             zone they were recorded in, a name such as Europe/Berlin, UTC, or\n"
    "             an offset +HH:MM. Default: the local zone of this machine (TZ,\n"
    "             else /etc/localtime). Files recorded with -R hold epoch seconds.\n"
    "\n"
    "Figures the recorder could not read (-1) and disk busy figures out of range\n"
    "(101.00) are left out. Damaged lines are reported by line number and skipped.\n"
    "rrd takes a jump of the clock (two snapshots more than 31 days or 100,000\n"
    "steps apart) as the end of the run it keeps: the longest stretch is exported,\n"
    "the rest named and left out. rrd-create refuses a file whose update lines\n"
    "are not all as pelk writes them (a plain NAME.rrd, numbers), naming them.\n"
    "-o writes a regular file whole or not at all; a device, a FIFO or a link is\n"
    "written into, never replaced; an input is never overwritten.\n"
    "Exit status: 0 done, 1 nothing to export or refused (nothing written), 2 usage.\n";

int usage(const std::string &why)
{
    if (!why.empty())
        std::fprintf(stderr, "pelk-export: %s\n", shown_text(why).c_str());
    std::fputs(usage_text, stderr);
    return 2;
}

// One line on standard error about a file; what names outside text (paths,
// the rrd library's reasons) is shown with its control characters escaped.
void say(const std::string &path, const std::string &text)
{
    std::fprintf(stderr, "pelk-export: %s: %s\n", shown_text(path).c_str(), shown_text(text).c_str());
}

// Reads a file and reports what could not be read in it.
bool load(const std::string &path, capture_data &d)
{
    std::string error;
    if (!read_capture_file(path, d, error)) {
        say(path, error);
        return false;
    }
    if (!d.recognised) {
        say(path, "not a capture file");
        return false;
    }
    // The reader quotes the file's text escaped already.
    const std::string shown = shown_text(path);
    for (const capture_problem &p : d.problems) {
        if (p.line > 0)
            std::fprintf(stderr, "pelk-export: %s: line %d: %s; skipped\n", shown.c_str(), p.line, p.text.c_str());
        else
            std::fprintf(stderr, "pelk-export: %s: %s\n", shown.c_str(), p.text.c_str());
    }
    if (!d.dropped_snapshot.empty())
        say(path, "snapshot " + d.dropped_snapshot + " left out: the run was cut short there");
    return true;
}

int run_rrd(int argc, char **argv)
{
    bool graphs = false;
    std::string zone_text;
    std::vector<std::string> rest;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--graphs")
            graphs = true;
        else if (a == "--zone" && i + 1 < argc)
            zone_text = argv[++i];
        else if (a.rfind("--zone=", 0) == 0)
            zone_text = a.substr(7);
        else if (a.size() > 1 && a[0] == '-')
            return usage("unknown option " + a);
        else
            rest.push_back(a);
    }
    if (rest.size() != 2)
        return usage("rrd takes one FILE and one DIR");
    export_zone zone;
    std::string error;
    if (!parse_zone(zone_text, zone, error))
        return usage(error);
    capture_data d;
    if (!load(rest[0], d))
        return 1;
    std::vector<int64_t> times = snapshot_epochs(d, zone);
    rrd_result r;
    bool ok = export_rrd(d, times, rest[1], graphs, r, error);
    for (const std::string &n : r.notes)
        say(rest[0], n);
    if (!ok) {
        say(rest[0], error);
        return 1;
    }
    std::fprintf(stderr, "pelk-export: %zu databases, %zu updates%s in %s\n", r.databases, r.updates,
                 graphs ? (", " + std::to_string(r.graphs) + " graphs").c_str() : "", shown_text(rest[1]).c_str());
    return 0;
}

int run_rrd_create(int argc, char **argv)
{
    if (argc != 1 || argv[0][0] == '-')
        return usage("rrd-create takes one FILE");
    capture_data d;
    if (!load(argv[0], d))
        return 1;
    std::string out, error;
    std::vector<std::string> notes;
    bool ok = rrd_create_commands(d, out, notes, error);
    for (const std::string &n : notes)
        say(argv[0], n);
    if (!ok) {
        say(argv[0], error);
        return 1;
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "pelk-export: writing the commands: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

int run_openmetrics(int argc, char **argv)
{
    std::string zone_text, out_path;
    std::vector<std::string> paths;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--zone" && i + 1 < argc)
            zone_text = argv[++i];
        else if (a.rfind("--zone=", 0) == 0)
            zone_text = a.substr(7);
        else if (a == "-o" && i + 1 < argc)
            out_path = argv[++i];
        else if (a.size() > 1 && a[0] == '-')
            return usage("unknown option " + a);
        else
            paths.push_back(a);
    }
    if (paths.empty())
        return usage("openmetrics takes one FILE or more");
    export_zone zone;
    std::string error;
    if (!parse_zone(zone_text, zone, error))
        return usage(error);
    if (!out_path.empty()) {
        std::string input = output_is_input(out_path, paths);
        if (!input.empty()) {
            say(out_path, "is the capture file " + input + " itself; nothing written");
            return 1;
        }
    }

    std::vector<export_file> files;
    for (const std::string &p : paths) {
        capture_data d;
        if (!load(p, d))
            return 1;
        if (d.run.host.empty()) {
            say(p, "no host line (AAA,host), so its series cannot be told from other hosts'; nothing written");
            return 1;
        }
        export_file f;
        f.path = p;
        f.host = d.run.host;
        f.run = d.run.runname.empty() ? d.run.host : d.run.runname;
        f.times = snapshot_epochs(d, zone);
        f.series = capture_series(d);
        files.push_back(std::move(f));
    }
    std::string overlap = overlap_problem(files);
    if (!overlap.empty()) {
        std::fprintf(stderr, "pelk-export: %s; nothing written\n", shown_text(overlap).c_str());
        return 1;
    }
    openmetrics_count c = prepare_openmetrics(files);
    if (c.left_out)
        std::fprintf(stderr, "pelk-export: %zu samples left out: not later than the one before in their series\n",
                     c.left_out);
    if (c.samples == 0) {
        std::fprintf(stderr, "pelk-export: no figures to export; nothing written\n");
        return 1;
    }

    if (out_path.empty()) {
        if (!write_openmetrics(files, stdout)) {
            std::fprintf(stderr, "pelk-export: writing standard output: %s\n", std::strerror(errno));
            return 1;
        }
    } else if (!write_output(out_path, [&](std::FILE *f) { return write_openmetrics(files, f); }, error)) {
        say(out_path, error + "; nothing written");
        return 1;
    }
    std::fprintf(stderr, "pelk-export: %zu files, %zu series, %zu samples\n", files.size(), c.series, c.samples);
    return 0;
}

int run(int argc, char **argv)
{
    if (argc < 2)
        return usage("");
    std::string cmd = argv[1];
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (cmd == "--version") {
        std::printf("pelk version %s\n", version);
        return 0;
    }
    if (cmd == "rrd")
        return run_rrd(argc - 2, argv + 2);
    if (cmd == "rrd-create")
        return run_rrd_create(argc - 2, argv + 2);
    if (cmd == "openmetrics")
        return run_openmetrics(argc - 2, argv + 2);
    return usage("unknown command " + cmd);
}

} // namespace

int main(int argc, char **argv)
{
    remove_temporaries_on_signal();
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        // Out of memory, most likely: what was half made is removed on the way out.
        std::fprintf(stderr, "pelk-export: %s; nothing written\n", e.what());
        return 1;
    }
}
