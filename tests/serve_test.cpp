// pelk --listen as a program: alone in the background or beside a capture,
// its text as promtool reads it, and the start-up refusals.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "export/export_support.h"
#include "metrics/metrics_support.h"
#include "support/program.h"
#include "support/support.h"

namespace pelk::test {
namespace {

using namespace std::chrono_literals;

// Polls until the endpoint at port answers a scrape; its response, or "".
std::string first_scrape(int port, std::chrono::milliseconds timeout = 10s)
{
    // Declared outside the lambda so the last response outlives the polling. Its status is checked
    // once more below, so a timeout gives "" even when the final attempt returned some other
    // answer.
    std::string got;
    wait_until(
        [&] {
            got = http_exchange(port, get_request("/metrics"), 5);
            return status_of(got) == 200;
        },
        timeout);
    return status_of(got) == 200 ? got : "";
}

// A process that is not ours has ended: gone, or a zombie its new parent
// has not collected yet.
bool ended(pid_t pid)
{
    // Signal 0 delivers nothing and only tests that the pid exists. A zombie still passes that
    // test, so its state has to be read from /proc.
    if (kill(pid, 0) != 0)
        return true;
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may hold spaces or a ')' itself, so the search
    // runs from the end. In "12 (pelk) Z 1" the last ')' is at index 8 and the state letter at 10.
    // Text without a ')' counts as ended.
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || (paren + 2 < stat.size() && stat[paren + 2] == 'Z');
}

TEST(serve, start_up_refusals)
{
    // A port taken by another listener.
    int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so bind picks a free one and getsockname below reads back which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // The socket must really listen: on Linux a port that is only bound can still be shared when
    // both sides set SO_REUSEADDR.
    ASSERT_EQ(listen(taken, 1), 0);
    getsockname(taken, reinterpret_cast<sockaddr *>(&a), &len);
    std::string port = std::to_string(ntohs(a.sin_port));
    struct row {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 1 is expected where the port is taken, 2 where the argument itself is refused. An
    // empty message skips the exact comparison; the single line and its prefix are still checked.
    const row rows[] = {
        {{"--listen", port}, 1, "pelk: cannot listen on 127.0.0.1:" + port + ": Address already in use\n"},
        {{"-f", "-c", "1", "--listen=127.0.0.1:" + port}, 1,
         "pelk: cannot listen on 127.0.0.1:" + port + ": Address already in use\n"},
        {{"--listen", "70000"}, 2, "pelk: --listen 70000: the port is a number from 1 to 65535\n"},
        {{"--listen", "host.example:80"}, 2, ""},
        {{"--listen"}, 2, "pelk: option --listen needs [ADDR:]PORT\n"},
    };
    // One directory serves all rows, so the check after the loop covers every run.
    temp_dir dir;
    for (const row &r : rows) {
        SCOPED_TRACE(r.args.back());
        run_result got = run_pelk(r.args, {{"PELK_ROOT", fixture_root("sysstat-root1")}}, dir.path);
        EXPECT_EQ(got.status, r.status);
        if (!r.message.empty()) {
            EXPECT_EQ(got.err, r.message);
        }
        EXPECT_EQ(split_lines(got.err).size(), 1u) << got.err;
        EXPECT_TRUE(got.err.starts_with("pelk: ")) << got.err;
    }
    // Nothing was recorded by the capture that could not serve.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    // Held open until here, because the first two rows need the port taken.
    close(taken);
}

TEST(serve, promtool_accepts_the_text)
{
    int port = free_port();
    temp_dir dir;
    started_program pelk({"--listen", std::to_string(port), "-t"},
                         {{"PELKDEBUG", "1"}, {"PELK_ROOT", fixture_root("sysstat-root1")}});
    std::string got = first_scrape(port);
    ASSERT_FALSE(got.empty()) << pelk.err();
    // Only the body is saved, as the HTTP headers are not part of the metrics format; the shell
    // feeds the file to promtool's standard input.
    write_file(dir.file("scrape.txt"), body_of(got));
    run_result check = run_command({"sh", "-c", "promtool check metrics < " + dir.file("scrape.txt")});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out + check.err, "");
    kill(pelk.pid, SIGTERM);
    EXPECT_EQ(pelk.wait(10s), 0) << pelk.err();
}

TEST(serve, alone_in_the_background_until_a_signal)
{
    int port = free_port();
    run_result r = run_pelk({"--listen", "127.0.0.1:" + std::to_string(port), "-p"},
                            {{"PELK_ROOT", fixture_root("sysstat-root1")}});
    ASSERT_EQ(r.status, 0) << r.err;
    pid_t pid = std::atoi(r.out.c_str());
    // Also guards the kill below: atoi gives 0 for text that is no number, and kill with pid 0
    // would signal the test's own process group.
    ASSERT_GT(pid, 0) << r.out;
    EXPECT_FALSE(first_scrape(port).empty());
    kill(pid, SIGUSR2);
    // The process is not a child of the test, so it is polled instead of waited for.
    EXPECT_TRUE(wait_until([&] { return ended(pid); }, 10s)) << "still running";
    EXPECT_EQ(http_exchange(port, get_request("/metrics"), 1), "");
}

TEST(serve, beside_a_capture_the_run_records_and_serves)
{
    int port = free_port();
    temp_dir dir;
    started_program pelk({"-F", dir.file("run.pelk"), "-s", "1", "-c", "4", "--listen", std::to_string(port)},
                         {{"PELKDEBUG", "1"}, {"PELK_ROOT", fixture_root("sysstat-root1")}});
    std::string got = first_scrape(port);
    // The leading newline ties the match to the start of a line, so the sample itself must be
    // there with exactly this value.
    EXPECT_TRUE(contains(body_of(got), "\npelk_memory_total_bytes 8340439040\n")) << got.substr(0, 200);
    // Scrapes while the capture sleeps between its snapshots.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(status_of(http_exchange(port, get_request("/metrics"), 5)), 200);
    EXPECT_EQ(pelk.wait(20s), 0) << pelk.err();
    // One ZZZZ line for each of the four snapshots asked for with -c 4: the scrapes neither add
    // nor cost any.
    EXPECT_EQ(lines_starting(read_file(dir.file("run.pelk")), "ZZZZ,").size(), 4u);
    // The port is given back at the end.
    listen_address a = parse_listen_address(std::to_string(port));
    std::string why;
    int fd = listen_socket(a, why);
    EXPECT_GE(fd, 0) << why;
    close(fd);
}

} // namespace
} // namespace pelk::test
