// Two endpoints on two small roots whose CPU counters advance with the
// clock, scraped by a real Prometheus (127.0.0.1 only, its storage in a
// scratch directory): one query over the fleet returns both instances with
// the rates the roots are made to give.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>

#include "export/export_support.h"
#include "support/program.h"
#include "support/support.h"

namespace pelk::test {
namespace {

using namespace std::chrono_literals;

// A root whose CPUs advance: for each CPU the user and idle ticks it gains
// per second (the kernel counts 100 a second per CPU).
struct ticking_root {
    temp_dir dir;
    std::vector<std::pair<double, double>> cpus;   // user, idle ticks per second
    explicit ticking_root(std::vector<std::pair<double, double>> c) : cpus(std::move(c))
    {
        mkdir(dir.file("proc").c_str(), 0755);
        write(0);
    }
    // /proc/stat at t seconds, replaced whole so that no reading sees half
    // of it (the endpoint re-opens its files: PELKBUG1).
    void write(double t)
    {
        std::string text, lines;
        long long all_user = 0, all_idle = 0;
        for (size_t i = 0; i < cpus.size(); i++) {
            long long user = 100000 + static_cast<long long>(cpus[i].first * t);
            long long idle = 100000 + static_cast<long long>(cpus[i].second * t);
            all_user += user, all_idle += idle;
            lines += "cpu" + std::to_string(i) + " " + std::to_string(user) + " 0 0 " + std::to_string(idle) +
                     " 0 0 0 0 0 0\n";
        }
        text = "cpu  " + std::to_string(all_user) + " 0 0 " + std::to_string(all_idle) + " 0 0 0 0 0 0\n" + lines +
               "ctxt 100\nbtime 1700000000\nprocesses 10\nprocs_running 1\nprocs_blocked 0\n";
        write_file(dir.file("proc/stat.new"), text);
        std::rename(dir.file("proc/stat.new").c_str(), dir.file("proc/stat").c_str());
    }
};

// "{instance="127.0.0.1:123"} => 0.5 @[...]" lines of promtool query: the
// value by instance.
std::map<std::string, double> by_instance(const std::string &out)
{
    std::map<std::string, double> got;
    for (const std::string &line : split_lines(out)) {
        size_t at = line.find("instance=\"");
        size_t arrow = line.find("=> ");
        if (at == std::string::npos || arrow == std::string::npos)
            continue;
        at += 10;
        got[line.substr(at, line.find('"', at) - at)] = std::atof(line.c_str() + arrow + 3);
    }
    return got;
}

std::map<std::string, double> query(int port, const std::string &expr)
{
    run_result r = run_command({"promtool", "query", "instant", "http://127.0.0.1:" + std::to_string(port), expr});
    EXPECT_EQ(r.status, 0) << r.err;
    return by_instance(r.out);
}

TEST(metrics_prometheus, two_endpoints_scraped_and_queried_in_a_real_prometheus)
{
    // One CPU half busy; two CPUs, a quarter and three quarters busy.
    ticking_root one({{50, 50}}), two({{25, 75}, {75, 25}});
    auto start = std::chrono::steady_clock::now();
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop) {
            double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            one.write(t);
            two.write(t);
            std::this_thread::sleep_for(10ms);
        }
    });
    struct ticker_end {
        std::atomic<bool> &stop;
        std::thread &t;
        ~ticker_end()
        {
            stop = true;
            t.join();
        }
    } end{stop, ticker};

    int port_one = free_port(), port_two = free_port(), port_prom = free_port();
    const std::string a = "127.0.0.1:" + std::to_string(port_one), b = "127.0.0.1:" + std::to_string(port_two);
    auto endpoint = [](const ticking_root &root, const std::string &address) {
        return std::make_unique<background>(std::vector<std::string>{
            "env", "PELKDEBUG=1", "PELKBUG1=1", "PELK_ROOT=" + root.dir.path, pelk_binary(), "--listen", address});
    };
    auto pelk_one = endpoint(one, a), pelk_two = endpoint(two, b);

    temp_dir prom;
    write_file(prom.file("prometheus.yml"), "global:\n  scrape_interval: 2s\n  scrape_timeout: 1s\n"
                                            "scrape_configs:\n  - job_name: pelk\n    static_configs:\n"
                                            "      - targets: ['" + a + "', '" + b + "']\n");
    auto server = std::make_unique<background>(std::vector<std::string>{
        "prometheus", "--config.file=" + prom.file("prometheus.yml"), "--storage.tsdb.path=" + prom.file("data"),
        "--web.listen-address=127.0.0.1:" + std::to_string(port_prom)});
    ASSERT_TRUE(wait_until([&] { return http_get(port_prom, "/-/ready").first == 200; }, 60s)) << server->err();
    // Four samples of each, so that the rates have three steps to go by.
    bool scraped = wait_until(
        [&] {
            std::map<std::string, double> n = query(port_prom, "count_over_time(pelk_cpus_online[1m])");
            return n.size() == 2 && n[a] >= 4 && n[b] >= 4;
        },
        60s);
    ASSERT_TRUE(scraped) << server->err() << pelk_one->err() << pelk_two->err();

    std::map<std::string, double> cpus = query(port_prom, "sum by (instance) (rate(pelk_cpu_seconds_total[1m]))");
    ASSERT_EQ(cpus.size(), 2u);
    EXPECT_GT(cpus[a], 0);
    EXPECT_GT(cpus[b], 0);
    // The last step of each: a CPU is a second a second, busy or not.
    cpus = query(port_prom, "sum by (instance) (irate(pelk_cpu_seconds_total[1m]))");
    EXPECT_NEAR(cpus[a], 1.0, 0.05);
    EXPECT_NEAR(cpus[b], 2.0, 0.1);
    std::map<std::string, double> busy =
        query(port_prom, "sum by (instance) (irate(pelk_cpu_seconds_total{mode=\"user\"}[1m]))");
    EXPECT_NEAR(busy[a], 0.5, 0.03);
    EXPECT_NEAR(busy[b], 1.0, 0.05);
    // The busiest CPU of the fleet.
    std::map<std::string, double> top =
        query(port_prom, "topk(1, irate(pelk_cpu_seconds_total{mode=\"user\"}[1m]))");
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top.begin()->first, b);
    EXPECT_NEAR(top.begin()->second, 0.75, 0.04);

    server.reset();   // stopped before its directory goes
}

} // namespace
} // namespace pelk::test
