// How fast pelk-export turns a large capture file into OpenMetrics text and
// into rrd databases. Generates the file (a day of 5-minute snapshots of a
// machine with 64 CPUs and 150 disks by default), runs the pelk-export
// program on it --reps times per path and prints the median and best
// wall-clock times with the sizes, then the steps timed in this process.
//   export_bench --export build/pelk-export --dir /tmp/x [--snapshots 288 --cpus 64 --disks 150 --reps 5 --damaged 5]
// --damaged MB also runs both exports once on the file with one NET line MB
// long and prints their peak memory against the file size (0: not).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "capture_reader/capture_reader.h"
#include "capture_synth.h"
#include "export/figures.h"
#include "export/openmetrics.h"
#include "capture_reader/zone.h"

namespace {

double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

int run(const std::vector<std::string> &argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> a;
        for (auto &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        if (!freopen("/dev/null", "w", stderr))
            _exit(126);
        execv(a[0], a.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

long long file_size(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

struct timing {
    double median = 0, best = 0;
};

timing summary(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front()};
}


// The capture text with the NET line of its middle snapshot replaced by a
// damaged one of about mb megabytes of values ("1.0,1.0,..."), as a file
// gets when a line end is lost among many lines or a disk returns garbage.
std::string with_damaged_line(const std::string &text, int snapshots, double mb)
{
    char tag[32];
    snprintf(tag, sizeof tag, "\nNET,T%04d,", std::max(1, snapshots / 2));
    size_t at = text.find(tag);
    if (at == std::string::npos)
        return text;
    size_t end = text.find('\n', at + 1);
    std::string line = std::string(tag + 1);
    while (double(line.size()) < mb * 1e6)
        line += "1.0,";
    line.pop_back();
    return text.substr(0, at + 1) + line + text.substr(end);
}

// Runs argv once; its wall-clock time in ms and its peak resident size in MB.
struct measured {
    int status = 0;
    double ms = 0, peak_mb = 0;
};
measured run_measured(const std::vector<std::string> &argv)
{
    double t0 = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> a;
        for (auto &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        if (!freopen("/dev/null", "w", stderr))
            _exit(126);
        execv(a[0], a.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    while (wait4(pid, &status, 0, &ru) < 0) {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, now_ms() - t0, double(ru.ru_maxrss) / 1024};
}

} // namespace

int main(int argc, char **argv)
{
    pelk::synth::synth_shape shape;
    std::string exporter = "pelk-export", dir = ".";
    int reps = 5;
    double damaged_mb = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--damaged")
            damaged_mb = std::atof(v.c_str());
        else if (k == "--export")
            exporter = v;
        else if (k == "--dir")
            dir = v;
        else if (k == "--snapshots")
            shape.snapshots = std::atoi(v.c_str());
        else if (k == "--cpus")
            shape.cpus = std::atoi(v.c_str());
        else if (k == "--disks")
            shape.disks = std::atoi(v.c_str());
        else if (k == "--reps")
            reps = std::max(1, std::atoi(v.c_str()));
    }
    std::string text = pelk::synth::synth_capture(shape);
    std::string file = dir + "/day.pelk";
    FILE *f = std::fopen(file.c_str(), "w");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::perror(file.c_str());
        return 1;
    }
    std::printf("capture file: %d snapshots every %d s, %d CPUs, %d disks, %d interfaces, %d filesystems, %d "
                "processes per snapshot; %.1f MB\n",
                shape.snapshots, shape.interval, shape.cpus, shape.disks, shape.interfaces, shape.filesystems,
                shape.processes, double(text.size()) / 1e6);

    std::string om = dir + "/day.om";
    std::vector<double> om_ms, rrd_ms;
    for (int r = 0; r < reps; ++r) {
        double t0 = now_ms();
        if (run({exporter, "openmetrics", "--zone", "UTC", "-o", om, file}) != 0) {
            std::fprintf(stderr, "openmetrics failed\n");
            return 1;
        }
        om_ms.push_back(now_ms() - t0);
        std::string out = dir + "/rrd" + std::to_string(r);
        mkdir(out.c_str(), 0755);
        t0 = now_ms();
        if (run({exporter, "rrd", "--zone", "UTC", file, out}) != 0) {
            std::fprintf(stderr, "rrd failed\n");
            return 1;
        }
        rrd_ms.push_back(now_ms() - t0);
        run({"/bin/rm", "-rf", out});
    }
    std::string gdir = dir + "/graphs";
    mkdir(gdir.c_str(), 0755);
    double g0 = now_ms();
    if (run({exporter, "rrd", "--graphs", "--zone", "UTC", file, gdir}) != 0) {
        std::fprintf(stderr, "rrd --graphs failed\n");
        return 1;
    }
    double graphs_ms = now_ms() - g0;

    // The steps in this process, once.
    double t0 = now_ms();
    pelk::capture_data d = pelk::read_capture(text);
    double t1 = now_ms();
    pelk::capture_zone utc;
    std::string error;
    pelk::parse_zone("UTC", utc, error);
    std::vector<pelk::export_file> files(1);
    files[0].path = file;
    files[0].host = d.run.host;
    files[0].run = d.run.runname;
    files[0].times = pelk::snapshot_epochs(d, utc);
    files[0].series = pelk::capture_series(d, files[0].times).series;
    double t2 = now_ms();
    pelk::openmetrics_count c = pelk::prepare_openmetrics(files);
    FILE *null = std::fopen("/dev/null", "w");
    pelk::write_openmetrics(files, null);
    std::fclose(null);
    double t3 = now_ms();

    timing o = summary(om_ms), r = summary(rrd_ms);
    double mb = double(text.size()) / 1e6;
    std::printf("openmetrics: median %.0f ms, best %.0f ms over %d runs (%.1f MB/s of capture file); "
                "%zu series, %zu samples, %.1f MB of text (%.2f M samples/s)\n",
                o.median, o.best, reps, mb / (o.median / 1000), c.series, c.samples, double(file_size(om)) / 1e6,
                double(c.samples) / 1e6 / (o.median / 1000));
    std::printf("rrd:         median %.0f ms, best %.0f ms over %d runs (%.1f MB/s); with --graphs %.0f ms\n",
                r.median, r.best, reps, mb / (r.median / 1000), graphs_ms);
    std::printf("in process:  read %.0f ms, series %.0f ms, OpenMetrics text %.0f ms\n", t1 - t0, t2 - t1, t3 - t2);

    // One damaged line: memory stays in proportion to the file.
    if (damaged_mb > 0) {
        std::string damaged = with_damaged_line(text, shape.snapshots, damaged_mb), path = dir + "/damaged.pelk";
        FILE *g = std::fopen(path.c_str(), "w");
        if (!g || std::fwrite(damaged.data(), 1, damaged.size(), g) != damaged.size() || std::fclose(g) != 0) {
            std::perror(path.c_str());
            return 1;
        }
        std::string out = dir + "/damaged-rrd";
        mkdir(out.c_str(), 0755);
        measured om_m = run_measured({exporter, "openmetrics", "--zone", "UTC", "-o", dir + "/damaged.om", path});
        measured rrd_m = run_measured({exporter, "rrd", "--zone", "UTC", path, out});
        run({"/bin/rm", "-rf", out});
        double size_mb = double(damaged.size()) / 1e6;
        std::printf("damaged line of %.1f MB (file %.1f MB): openmetrics %.0f ms, peak %.0f MB (%.1f x the file); "
                    "rrd %.0f ms, peak %.0f MB (%.1f x)\n",
                    damaged_mb, size_mb, om_m.ms, om_m.peak_mb, om_m.peak_mb / size_mb, rrd_m.ms, rrd_m.peak_mb,
                    rrd_m.peak_mb / size_mb);
    }
    return 0;
}
