// What one scrape of the metrics endpoint costs, beside the floor of the
// same kernel files:
//
//  - the endpoint: pelk --listen in the foreground, scraped over HTTP a
//    second apart (so that every scrape takes a reading of its own); its
//    CPU time (the scheduler's run time of pelk and of its filesystem
//    helpers) from after two scrapes to after the last, divided by the
//    scrapes, so that start-up and exit are not in it;
//  - the floor: floor -s (the system-wide files, no processes) the same
//    way, a small and a large number of snapshots, a second apart as the
//    scrapes are (caches as cold), and back to back;
//  - HTTP alone: the endpoint asked for its page at / the same way (no
//    reading, no text), and the HTTP floor (http_floor.c: accept, one read,
//    a fixed answer, close) asked the same way;
//  - the formatting alone: the text of one reading built again and again
//    in this process.
//
//   scrape_cost --pelk PATH --floor PATH --http-floor PATH [--small N] [--large N] [--reps N]
//               [-- extra pelk options]
//
// --large scrapes (and floor snapshots) are timed; the floor's --small run
// is taken off its large one.

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "metrics/families.h"
#include "metrics/reading.h"

namespace {

double cpu_us(const rusage &ru)
{
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// One GET of path; the bytes of the answer, 0 when none came.
size_t scrape(int port, const char *path = "/metrics")
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    size_t got = 0;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        std::string req = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
            char buf[65536];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                got += static_cast<size_t>(n);
        }
    }
    close(fd);
    return got;
}

pid_t start(const std::vector<std::string> &args, bool debug)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (debug)
            setenv("PELKDEBUG", "1", 1);
        std::vector<std::string> a = args;
        std::vector<char *> argv;
        for (std::string &s : a)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

double finish(pid_t pid)
{
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "scrape_cost: a run ended with status %d\n", WEXITSTATUS(status));
        std::exit(1);
    }
    return cpu_us(ru);
}

// Microseconds on a CPU of pid and of its children so far (the
// scheduler's own count, to the nanosecond).
double run_time_us(pid_t pid)
{
    auto of = [](const std::string &p) {
        FILE *f = std::fopen(("/proc/" + p + "/schedstat").c_str(), "r");
        unsigned long long ns = 0;
        if (f) {
            if (std::fscanf(f, "%llu", &ns) != 1)
                ns = 0;
            std::fclose(f);
        }
        return static_cast<double>(ns) / 1000.0;
    };
    std::string self = std::to_string(pid);
    double us = of(self);
    FILE *f = std::fopen(("/proc/" + self + "/task/" + self + "/children").c_str(), "r");
    if (f) {
        int child = 0;
        while (std::fscanf(f, "%d", &child) == 1)
            us += of(std::to_string(child));
        std::fclose(f);
    }
    return us;
}

// CPU microseconds per request of a server started with args (listening
// on port) asked for path n times, a second apart; bytes of the last answer
// in last_bytes.
double server_run(const std::vector<std::string> &args, bool debug, int port, int n, size_t &last_bytes,
                  const char *path)
{
    pid_t pid = start(args, debug);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (scrape(port, path) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "scrape_cost: %s does not answer\n", args[0].c_str());
            kill(pid, SIGKILL);
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    scrape(port, path);
    double before = run_time_us(pid);
    for (int i = 0; i < n; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1050));
        last_bytes = scrape(port, path);
    }
    double after = run_time_us(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return (after - before) / n;
}

double endpoint_run(const std::string &pelk, int n, const std::vector<std::string> &extra, size_t &last_bytes,
                    const char *path = "/metrics")
{
    int port = free_port();
    std::vector<std::string> args = {pelk, "--listen", "127.0.0.1:" + std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    return server_run(args, true, port, n, last_bytes, path);
}

double floor_run(const std::string &floor, int n, int gap_ms)
{
    return finish(start({floor, "-s", "-i", std::to_string(gap_ms), std::to_string(n)}, false));
}

// Microseconds to build the text of one reading of this machine (or of
// PELK_ROOT), the reading taken once.
double format_us(int rounds, size_t &bytes)
{
    pelk::settings set;
    pelk::host_facts host = pelk::host_from_system();
    const char *root = std::getenv("PELK_ROOT");
    pelk::metrics_reading m;
    pelk::metrics_reading_start(m, pelk::root_from(root ? root : ""), set, host);
    pelk::metrics_read(m, set);
    pelk::exposition x;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++)
        pelk::metrics_text(x, pelk::metrics_input_of(m), pelk::metrics_format::text);
    auto t1 = std::chrono::steady_clock::now();
    bytes = x.out.size();
    pelk::metrics_reading_end(m);
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / rounds;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    std::string pelk = "build/pelk", floor, http_floor;
    int small = 3, large = 15, reps = 3;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--") {
            extra.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "usage: scrape_cost --pelk PATH --floor PATH [--small N] [--large N] [--reps N]\n");
            return 2;
        }
        if (a == "--pelk")
            pelk = argv[++i];
        else if (a == "--floor")
            floor = argv[++i];
        else if (a == "--http-floor")
            http_floor = argv[++i];
        else if (a == "--small")
            small = std::atoi(argv[++i]);
        else if (a == "--large")
            large = std::atoi(argv[++i]);
        else if (a == "--reps")
            reps = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "scrape_cost: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (floor.empty() || http_floor.empty() || large <= small || reps < 1) {
        std::fprintf(stderr, "scrape_cost: --floor and --http-floor are needed, --large must exceed --small, --reps at "
                             "least 1\n");
        return 2;
    }
    std::vector<double> scrape_us, floor_us, floor_fast_us, page_us, http_us, ratio, net_ratio;
    size_t bytes = 0;
    for (int r = 0; r < reps; r++) {
        double s = endpoint_run(pelk, large, extra, bytes);
        double f = (floor_run(floor, large, 1050) - floor_run(floor, small, 1050)) / (large - small);
        // Back to back its snapshots are cheap: a thousand apart.
        double fast = (floor_run(floor, 2000 + large * 100, 0) - floor_run(floor, 2000, 0)) / (large * 100);
        size_t page_bytes = 0;
        double page = endpoint_run(pelk, large, extra, page_bytes, "/");
        int port = free_port();
        double http = server_run({http_floor, std::to_string(port)}, false, port, large, page_bytes, "/");
        page_us.push_back(page);
        http_us.push_back(http);
        net_ratio.push_back((s - http) / f);
        scrape_us.push_back(s);
        floor_us.push_back(f);
        floor_fast_us.push_back(fast);
        ratio.push_back(s / f);
        std::fprintf(stderr,
                     "rep %d: scrape %.1f us, page %.1f us, HTTP floor %.1f us, floor-system a second apart %.1f us, "
                     "back to back %.1f us\n",
                     r + 1, s, page, http, f, fast);
    }
    size_t text_bytes = 0;
    double fmt = format_us(2000, text_bytes);
    double s = median(scrape_us), f = median(floor_us);
    std::printf("one scrape (reading, text, HTTP), a second apart: %.1f us CPU (median of %d; min %.1f, max %.1f), "
                "%zu bytes\n",
                s, reps, *std::min_element(scrape_us.begin(), scrape_us.end()),
                *std::max_element(scrape_us.begin(), scrape_us.end()), bytes);
    std::printf("floor-system snapshot, a second apart:           %.1f us CPU (back to back %.1f us)\n", f,
                median(floor_fast_us));
    std::printf("HTTP alone (GET / a second apart):               %.1f us CPU; the HTTP floor %.1f us\n",
                median(page_us), median(http_us));
    std::printf("formatting the text alone, warm:                 %.1f us (%zu bytes)\n", fmt, text_bytes);
    std::printf("scrape / floor-system: %.2fx (median of the paired ratios); (scrape - formatting) / floor-system: "
                "%.2fx\n",
                median(ratio), (s - fmt) / f);
    std::printf("(scrape - HTTP floor) / floor-system: %.2fx (median of the paired ratios), %.2fx without the "
                "formatting\n",
                median(net_ratio), median(net_ratio) - fmt / f);
    return 0;
}
