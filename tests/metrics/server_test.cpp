// The endpoint over HTTP, served as the run serves it: what it answers,
// what it refuses, and that refusals and slow or idle clients neither take
// a reading nor keep scrapes out.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "export/export_support.h"
#include "metrics/metrics_support.h"
#include "support/program.h"
#include "support/support.h"

namespace pelk::test {
namespace {

// An endpoint listening on a free loopback port over a fixture root. It takes the system's host
// facts, not fixed ones, because the tests below measure its timeouts in real time. The settings
// and host are declared before ep and so are destroyed after it. A bind that works returns -1
// here.
struct endpoint_on_root {
    settings set;
    host_facts host = host_from_system();
    metrics_endpoint ep;
    int port = free_port();
    explicit endpoint_on_root(const char *root)
    {
        EXPECT_EQ(endpoint_bind(ep, "127.0.0.1:" + std::to_string(port)), -1);
        EXPECT_TRUE(endpoint_start(ep, root_from(fixture_root(root).c_str()), set, host));
    }
};

TEST(metrics_server, bad_requests_are_refused_and_take_no_reading)
{
    endpoint_on_root e("sysstat-root1");
    struct row {
        const char *what;
        std::string request;
        int status;
    };
    const std::string big(10240, 'a');
    const row rows[] = {
        {"POST", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello", 405},
        {"PUT of the page", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405},
        {"DELETE", "DELETE /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
        {"a path out of the tree", get_request("/../etc/passwd"), 404},
        {"a file", get_request("/etc/passwd"), 404},
        {"a path below /metrics", get_request("/metrics/x"), 404},
        {"an escaped path", get_request("/%2e%2e/%2e%2e/etc/passwd"), 404},
        {"a header of 10 KB", get_request("/metrics", "X-Big: " + big + "\r\n"), 431},
        {"a request line of 10 KB", get_request("/metrics?" + big), 414},
        {"not HTTP", "HELLO THERE\r\n\r\n", 400},
    };
    {
        // The inner block ends the serving thread before the generation is read, so the count is
        // final and nothing else is changing it.
        serving s(e.ep);
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            std::string got = http_exchange(e.port, r.request);
            EXPECT_EQ(status_of(got), r.status) << got.substr(0, 200);
            if (r.status == 405) {
                EXPECT_EQ(header_of(got, "Allow"), "GET, HEAD");
            }
        }
    }
    EXPECT_EQ(e.ep.generation, 0u) << "a refused request took a reading";

    // The same endpoint is served again on the same port, now for requests that it must answer.
    serving s(e.ep);
    std::string page = http_exchange(e.port, get_request("/"));
    EXPECT_EQ(status_of(page), 200);
    EXPECT_TRUE(contains(body_of(page), "<a href=\"/metrics\">")) << page;
    std::string scrape = http_exchange(e.port, get_request("/metrics"));
    ASSERT_EQ(status_of(scrape), 200) << scrape.substr(0, 300);
    EXPECT_EQ(header_of(scrape, "Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    // The newline in front ties the match to the start of a line, so a HELP or TYPE line cannot
    // satisfy it. The figure is in bytes: 8144960 kB times 1024.
    EXPECT_TRUE(contains(body_of(scrape), "\npelk_memory_total_bytes 8340439040\n"));
    std::string head = http_exchange(e.port, "HEAD /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_of(head), 200);
    EXPECT_EQ(body_of(head), "");
    // HEAD sends no body but must state the length that the GET above really had.
    EXPECT_EQ(header_of(head, "Content-Length"), std::to_string(body_of(scrape).size()));
    std::string om = http_exchange(e.port, get_request("/metrics", "Accept: application/openmetrics-text; version=1.0.0\r\n"));
    EXPECT_EQ(header_of(om, "Content-Type"), "application/openmetrics-text; version=1.0.0; charset=utf-8");
    EXPECT_TRUE(body_of(om).ends_with("\n# EOF\n"));
}

// One scrape: answered, and well before an idle connection would have been
// dropped for being idle (http_idle_seconds), so that no idle connection
// held it out.
void scrape_answers(int port, double t)
{
    auto asked = std::chrono::steady_clock::now();
    std::string got = http_exchange(port, get_request("/metrics"), 4);
    EXPECT_EQ(status_of(got), 200) << "at " << t << " s: " << got.substr(0, 100);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3)) << "at " << t << " s";
}

TEST(metrics_server, slow_clients_are_dropped_after_a_few_seconds_while_scrapes_answer)
{
    endpoint_on_root e("sysstat-root1");
    serving s(e.ep);
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    // One that stops in the middle of its request line, and one that sends
    // a header a byte at a time, never ending it.
    client stalled(e.port), trickle(e.port);
    ASSERT_TRUE(stalled.send("GET /metr"));
    ASSERT_TRUE(trickle.send("GET /metrics HTTP/1.1\r\nX-Slow: "));
    double stalled_at = 0, trickle_at = 0;
    // A time of 0 means not dropped yet. The loop ends once both are dropped, or after 12 s if one
    // never is.
    while (clock::now() - start < std::chrono::seconds(12) && (stalled_at == 0 || trickle_at == 0)) {
        double t = std::chrono::duration<double>(clock::now() - start).count();
        if (stalled_at == 0 && stalled.closed())
            stalled_at = t;
        // A failed send also shows that the server has gone. Each pass that finds the connection
        // open adds a byte, so a limit counted from the last byte received would never drop this
        // client; it has to run over the whole request.
        if (trickle_at == 0 && (trickle.closed() || !trickle.send("a")))
            trickle_at = t;
        scrape_answers(e.port, t);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // The margins allow for a start taken before the connections were made, and for drops noticed
    // just once a pass, after a scrape and a 250 ms sleep.
    EXPECT_GE(stalled_at, http_request_seconds - 1);
    EXPECT_LE(stalled_at, http_request_seconds + 2);
    EXPECT_GE(trickle_at, http_request_seconds - 1);
    EXPECT_LE(trickle_at, http_request_seconds + 2);
}

TEST(metrics_server, a_hundred_idle_connections_keep_no_scrape_out)
{
    endpoint_on_root e("sysstat-root1");
    {
        serving s(e.ep);
        // Declared after the serving object, so the clients close first, while the endpoint is
        // still being served.
        std::vector<std::unique_ptr<client>> idle;
        // The connections pile up over the rounds: the scrapes are made with 100, 200 and 300 of
        // them opened and none closed from this side.
        for (int round = 0; round < 3; round++) {
            for (int i = 0; i < 100; i++)
                idle.push_back(std::make_unique<client>(e.port));
            scrape_answers(e.port, round);
        }
        // Those that were let in, each the oldest idle one at the limit
        // when the next came, have been closed.
        size_t closed = 0;
        for (auto &c : idle)
            closed += c->closed();
        // Without this check the test could pass with no idle connection ever having been closed
        // to make room.
        EXPECT_GT(closed, 0u);
    }
    // Read after the block, when the serving thread has been joined and the highest count can no
    // longer change.
    EXPECT_LE(e.ep.server.open_most, http_connections_max);
}

} // namespace
} // namespace pelk::test
