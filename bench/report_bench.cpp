// How long pelk-report takes on a large capture file, and how big the page
// is. Generates the file (a day of 5-minute snapshots of a machine with 64
// CPUs and 150 disks by default), runs the pelk-report program on it
// --reps times and prints the median and best wall-clock times, then the
// time of each step measured in this process.
//   report_bench --report build/pelk-report --dir /tmp/x [--snapshots 288 --cpus 64 --disks 150 --reps 5 --damaged 5]
// --damaged MB also runs it once on the file with one NET line MB long and
// prints the peak memory against the file size (0: not).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "capture_reader/capture_reader.h"
#include "capture_synth.h"
#include "report/model.h"
#include "report/page.h"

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
        execv(a[0], a.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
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
    std::string report = "pelk-report", dir = ".";
    int reps = 5;
    double damaged_mb = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--damaged")
            damaged_mb = std::atof(v.c_str());
        else if (k == "--report")
            report = v;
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
        else {
            fprintf(stderr, "report_bench: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    std::string capture = dir + "/day.pelk", page = dir + "/day.html";
    std::string text = pelk::synth::synth_capture(shape);
    FILE *f = fopen(capture.c_str(), "we");
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
        perror(capture.c_str());
        return 1;
    }
    printf("capture file: %s, %d snapshots x %d CPUs x %d disks, %.1f MB\n", capture.c_str(), shape.snapshots,
           shape.cpus, shape.disks, double(text.size()) / 1e6);

    std::vector<double> times;
    for (int r = 0; r < reps; ++r) {
        double t0 = now_ms();
        int status = run({report, capture, "-o", page});
        times.push_back(now_ms() - t0);
        if (status != 0) {
            fprintf(stderr, "report_bench: %s exited with %d\n", report.c_str(), status);
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    printf("pelk-report run: median %.0f ms, best %.0f ms over %d runs (limit 1000 ms)\n", times[times.size() / 2],
           times[0], reps);

    double t0 = now_ms();
    pelk::capture_data d = pelk::read_capture(text);
    double t1 = now_ms();
    pelk::report::report_model m = pelk::report::build_model(d);
    double t2 = now_ms();
    std::string html = pelk::report::render_page(d, m, "day.pelk");
    double t3 = now_ms();
    printf("steps: read %.0f ms, charts %.0f ms, page %.0f ms\n", t1 - t0, t2 - t1, t3 - t2);
    printf("page: %s, %.2f MB (limit 5 MB), %zu charts\n", page.c_str(), double(html.size()) / 1e6, m.charts.size());
    printf("verdict: report %s 1 s, page %s 5 MB\n", times[times.size() / 2] < 1000 ? "under" : "OVER",
           html.size() < 5000000 ? "under" : "OVER");

    // One damaged line: memory stays in proportion to the file.
    if (damaged_mb > 0) {
        std::string damaged = with_damaged_line(text, shape.snapshots, damaged_mb), path = dir + "/damaged.pelk";
        FILE *g = fopen(path.c_str(), "we");
        if (!g || fwrite(damaged.data(), 1, damaged.size(), g) != damaged.size() || fclose(g) != 0) {
            perror(path.c_str());
            return 1;
        }
        measured clean = run_measured({report, capture, "-o", page});
        measured dm = run_measured({report, path, "-o", dir + "/damaged.html"});
        printf("damaged line of %.1f MB (file %.1f MB): %.0f ms, peak %.0f MB (%.1f x the file); the whole file: %.0f "
               "ms, peak %.0f MB\n",
               damaged_mb, double(damaged.size()) / 1e6, dm.ms, dm.peak_mb, dm.peak_mb * 1e6 / double(damaged.size()),
               clean.ms, clean.peak_mb);
    }
    return 0;
}
