// How long pelk --replay takes to open a large capture file and to redraw
// each step, and how much memory it holds. Generates the file (a week of
// 5-minute snapshots of a machine with 64 CPUs, 150 disks and top processes
// by default), opens it --reps times in a child process each (the time to
// the store, and the child's peak resident size beside that of a child that
// opens nothing), then steps through it on a terminal-library screen of
// every panel writing to /dev/null: one snapshot on at a time, ten at a
// time, the first and the last.
//   replay_bench --dir /tmp/x [--snapshots 2016 --cpus 64 --disks 150 --processes 20 --reps 5 --steps 300]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <curses.h>

#include "capture_synth.h"
#include "replay/replay.h"
#include "replay/replay_file.h"
#include "replay/replay_screen.h"
#include "screen/keys.h"

namespace {

double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct child_run {
    double ms = 0;
    double peak_mb = 0;
};

// Runs work in a child; its time (written back through a pipe) and peak
// resident size.
child_run in_child(const std::string &path, bool open)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double t0 = now_ms();
        if (open) {
            pelk::replay_store st;
            pelk::replay_source src;
            std::string error;
            if (!pelk::replay_open(path, st, src, error))
                _exit(1);
        }
        double ms = now_ms() - t0;
        if (write(fds[1], &ms, sizeof ms) != sizeof ms)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    child_run r;
    if (read(fds[0], &r.ms, sizeof r.ms) != sizeof r.ms)
        r.ms = -1;
    close(fds[0]);
    int status = 0;
    struct rusage ru {};
    while (wait4(pid, &status, 0, &ru) < 0) {
    }
    r.peak_mb = double(ru.ru_maxrss) / 1024;
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    pelk::synth::synth_shape shape;
    shape.snapshots = 2016;
    std::string dir = ".";
    int reps = 5, steps = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--dir")
            dir = v;
        else if (k == "--snapshots")
            shape.snapshots = std::atoi(v.c_str());
        else if (k == "--cpus")
            shape.cpus = std::atoi(v.c_str());
        else if (k == "--disks")
            shape.disks = std::atoi(v.c_str());
        else if (k == "--processes")
            shape.processes = std::atoi(v.c_str());
        else if (k == "--reps")
            reps = std::max(1, std::atoi(v.c_str()));
        else if (k == "--steps")
            steps = std::max(1, std::atoi(v.c_str()));
        else {
            std::fprintf(stderr, "replay_bench: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    std::string path = dir + "/week.pelk";
    std::string text = pelk::synth::synth_capture(shape);
    FILE *f = std::fopen(path.c_str(), "we");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    const double file_mb = double(text.size()) / 1e6;
    // The same file sorted, as for a spreadsheet: its time lines come last,
    // so it is read whole.
    std::string sorted_path = dir + "/week-sorted.pelk";
    {
        std::vector<std::string_view> lines;
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            lines.push_back(std::string_view(text).substr(at, nl - at));
            at = nl + 1;
        }
        std::sort(lines.begin(), lines.end());
        FILE *g = std::fopen(sorted_path.c_str(), "we");
        for (std::string_view l : lines)
            if (!g || std::fwrite(l.data(), 1, l.size(), g) != l.size() || std::fputc('\n', g) == EOF)
                return 1;
        if (std::fclose(g) != 0)
            return 1;
    }
    std::string().swap(text);
    std::printf("capture file: %d snapshots x %d CPUs x %d disks x %d processes, %.1f MB\n", shape.snapshots,
                shape.cpus, shape.disks, shape.processes, file_mb);

    std::vector<double> open_ms, peak;
    for (int r = 0; r < reps; r++) {
        child_run c = in_child(path, true);
        open_ms.push_back(c.ms);
        peak.push_back(c.peak_mb);
    }
    child_run bare = in_child(path, false);
    child_run sorted = in_child(sorted_path, true);
    pelk::replay_store st;
    pelk::replay_source src;
    std::string error;
    if (!pelk::replay_open(path, st, src, error)) {
        std::fprintf(stderr, "replay_bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("open: median %.0f ms, best %.0f ms over %d runs (limit 1000 ms)\n", median(open_ms),
                *std::min_element(open_ms.begin(), open_ms.end()), reps);
    std::printf("memory: peak while opening %.0f MB (a child that opens nothing: %.0f MB), so %.1f x the file; "
                "held after: %.1f MB of values, rows and texts (%.2f x the file)\n",
                median(peak), bare.peak_mb, (median(peak) - bare.peak_mb) / file_mb, double(st.bytes()) / 1e6,
                double(st.bytes()) / 1e6 / file_mb);

    std::printf("the file sorted: open %.0f ms, peak %.0f MB (%.1f x the file)\n", sorted.ms, sorted.peak_mb,
                (sorted.peak_mb - bare.peak_mb) / file_mb);

    // Every panel on a tall screen, as "PELK=clmLVkNnjoDgtr" would show it.
    setenv("LINES", "400", 1);
    setenv("COLUMNS", "160", 1);
    FILE *out = std::fopen("/dev/null", "w"), *in = std::fopen("/dev/null", "r");
    SCREEN *term = newterm("xterm", out, in);
    if (!term) {
        std::fprintf(stderr, "replay_bench: no xterm terminal type\n");
        return 1;
    }
    set_term(term);
    pelk::settings set;
    for (char c : std::string("clmLVkNnjoDgtrv"))
        pelk::apply_key(set, static_cast<unsigned char>(c));
    pelk::screen scr;
    scr.welcome = 0;
    pelk::make_pads(scr);
    pelk::replay_panels panels = pelk::replay_panels_of(st);
    pelk::replay_figs figs;
    pelk::replay_pads pads;
    size_t n = st.snapshots.size();
    auto draw = [&](size_t snap, std::vector<double> &figures_ms, std::vector<double> &total_ms) {
        double t0 = now_ms();
        pelk::replay_figures(st, snap, 0, figs);
        double t1 = now_ms();
        pelk::replay_title_facts t{st.host, pelk::replay_when_text(st, snap), pelk::replay_position(st, snap), 0, ""};
        pelk::replay_paint(scr, set, st, panels, figs, snap, pads, t, "");
        double t2 = now_ms();
        figures_ms.push_back(t1 - t0);
        total_ms.push_back(t2 - t0);
    };
    std::vector<double> fig_one, all_one, fig_ten, all_ten, fig_ends, all_ends;
    size_t at = n / 2;
    for (int i = 0; i < steps; i++)
        draw(at = std::min(n - 1, at + 1), fig_one, all_one);
    for (int i = 0; i < steps / 10 + 1; i++)
        draw(at = (at + 10) % n, fig_ten, all_ten);
    for (int i = 0; i < 10; i++)
        draw(i % 2 ? n - 1 : 0, fig_ends, all_ends);
    endwin();
    delscreen(term);
    auto line = [](const char *what, const std::vector<double> &fig, const std::vector<double> &all) {
        std::printf("step %-14s median %5.1f ms, 95th %5.1f ms, most %5.1f ms (figures %4.1f ms of it) over %zu\n",
                    what, median(all), percentile(all, 0.95), *std::max_element(all.begin(), all.end()), median(fig),
                    all.size());
    };
    line("one on:", fig_one, all_one);
    line("ten on:", fig_ten, all_ten);
    line("first and last:", fig_ends, all_ends);
    double worst = std::max({*std::max_element(all_one.begin(), all_one.end()),
                             *std::max_element(all_ten.begin(), all_ten.end()),
                             *std::max_element(all_ends.begin(), all_ends.end())});
    std::printf("verdict: open %s 1 s, every step %s 50 ms\n", median(open_ms) < 1000 ? "under" : "OVER",
                worst < 50 ? "under" : "OVER");
    return 0;
}
