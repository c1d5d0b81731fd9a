// pelk-export: capture files into rrdtool databases and into OpenMetrics
// text for Prometheus.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "capture/capture_reader.h"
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
    "Exit status: 0 done, 1 nothing to export or refused (nothing written), 2 usage.\n";

int usage(const char *why)
{
    if (why)
        std::fprintf(stderr, "pelk-export: %s\n", why);
    std::fputs(usage_text, stderr);
    return 2;
}

// Reads a file and reports what could not be read in it.
bool load(const std::string &path, capture_data &d)
{
    std::string error;
    if (!read_capture_file(path, d, error)) {
        std::fprintf(stderr, "pelk-export: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    if (!d.recognised) {
        std::fprintf(stderr, "pelk-export: %s: not a capture file\n", path.c_str());
        return false;
    }
    for (const capture_problem &p : d.problems) {
        if (p.line > 0)
            std::fprintf(stderr, "pelk-export: %s: line %d: %s; skipped\n", path.c_str(), p.line, p.text.c_str());
        else
            std::fprintf(stderr, "pelk-export: %s: %s\n", path.c_str(), p.text.c_str());
    }
    if (!d.dropped_snapshot.empty())
        std::fprintf(stderr, "pelk-export: %s: snapshot %s left out: the run was cut short there\n", path.c_str(),
                     d.dropped_snapshot.c_str());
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
            return usage(("unknown option " + a).c_str());
        else
            rest.push_back(a);
    }
    if (rest.size() != 2)
        return usage("rrd takes one FILE and one DIR");
    export_zone zone;
    std::string error;
    if (!parse_zone(zone_text, zone, error))
        return usage(error.c_str());
    capture_data d;
    if (!load(rest[0], d))
        return 1;
    std::vector<int64_t> times = snapshot_epochs(d, zone);
    rrd_result r;
    bool ok = export_rrd(d, times, rest[1], graphs, r, error);
    for (const std::string &n : r.notes)
        std::fprintf(stderr, "pelk-export: %s: %s\n", rest[0].c_str(), n.c_str());
    if (!ok) {
        std::fprintf(stderr, "pelk-export: %s: %s\n", rest[0].c_str(), error.c_str());
        return 1;
    }
    std::fprintf(stderr, "pelk-export: %zu databases, %zu updates%s in %s\n", r.databases, r.updates,
                 graphs ? (", " + std::to_string(r.graphs) + " graphs").c_str() : "", rest[1].c_str());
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
        std::fprintf(stderr, "pelk-export: %s: %s\n", argv[0], n.c_str());
    if (!ok) {
        std::fprintf(stderr, "pelk-export: %s: %s\n", argv[0], error.c_str());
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
            return usage(("unknown option " + a).c_str());
        else
            paths.push_back(a);
    }
    if (paths.empty())
        return usage("openmetrics takes one FILE or more");
    export_zone zone;
    std::string error;
    if (!parse_zone(zone_text, zone, error))
        return usage(error.c_str());

    std::vector<export_file> files;
    for (const std::string &p : paths) {
        capture_data d;
        if (!load(p, d))
            return 1;
        if (d.run.host.empty()) {
            std::fprintf(stderr, "pelk-export: %s: no host line (AAA,host), so its series cannot be told from "
                                 "other hosts'; nothing written\n",
                         p.c_str());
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
        std::fprintf(stderr, "pelk-export: %s; nothing written\n", overlap.c_str());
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
    } else {
        // Written beside OUT and renamed over it when complete.
        std::string tmp = out_path + ".XXXXXX";
        int fd = mkostemp(tmp.data(), O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "pelk-export: %s: %s\n", out_path.c_str(), std::strerror(errno));
            return 1;
        }
        fchmod(fd, 0644);
        std::FILE *f = fdopen(fd, "w");
        bool ok = f && write_openmetrics(files, f);
        int saved = errno;
        ok = (f ? std::fclose(f) == 0 : (close(fd), false)) && ok;
        if (!ok || rename(tmp.c_str(), out_path.c_str()) != 0) {
            if (ok)
                saved = errno;
            unlink(tmp.c_str());
            std::fprintf(stderr, "pelk-export: %s: %s; nothing written\n", out_path.c_str(), std::strerror(saved));
            return 1;
        }
    }
    std::fprintf(stderr, "pelk-export: %zu files, %zu series, %zu samples\n", files.size(), c.series, c.samples);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage(nullptr);
    std::string cmd = argv[1];
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (cmd == "rrd")
        return run_rrd(argc - 2, argv + 2);
    if (cmd == "rrd-create")
        return run_rrd_create(argc - 2, argv + 2);
    if (cmd == "openmetrics")
        return run_openmetrics(argc - 2, argv + 2);
    return usage(("unknown command " + cmd).c_str());
}
