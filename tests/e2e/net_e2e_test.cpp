// The network, network-error and NFS panels in a real terminal: the built
// program runs in a detached tmux window and the window is read back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/support.h"
#include "support/tmux.h"

using namespace pelk::test;
using clock_type = std::chrono::steady_clock;

namespace {

// pelk in a tmux window, with extra environment words, staying after it ends.
std::unique_ptr<tmux_session> pelk_in_tmux(int cols, int rows, const std::string &args, const std::string &env)
{
    std::string command = "unset PELK LINES COLUMNS; " + env + " " + shell_quote(pelk_binary()) + " " + args +
                          "; exec sleep 600";
    return std::make_unique<tmux_session>(cols, rows, command);
}

// A steady stream over loopback TCP: a sender paced to bytes_per_second in
// small chunks against absolute deadlines, and a receiver that discards.
struct loopback_traffic {
    std::atomic<bool> stop{false};
    int listener = -1, sender = -1, receiver = -1;
    std::thread tx, rx;

    explicit loopback_traffic(double bytes_per_second)
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sender < 0 || connect(sender, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return;
        receiver = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (receiver < 0)
            return;
        rx = std::thread([this] {
            std::vector<char> buf(1 << 16);
            while (read(receiver, buf.data(), buf.size()) > 0) {
            }
        });
        tx = std::thread([this, bytes_per_second] {
            const size_t chunk = 16384;
            std::vector<char> buf(chunk, 'x');
            auto step = std::chrono::duration_cast<clock_type::duration>(
                std::chrono::duration<double>(chunk / bytes_per_second));
            auto next = clock_type::now();
            while (!stop) {
                if (write(sender, buf.data(), buf.size()) < 0)
                    break;
                next += step;
                std::this_thread::sleep_until(next);
            }
            shutdown(sender, SHUT_WR);
        });
    }
    bool running() const { return tx.joinable() && rx.joinable(); }
    ~loopback_traffic()
    {
        stop = true;
        if (tx.joinable())
            tx.join();
        if (rx.joinable())
            rx.join();
        for (int fd : {sender, receiver, listener})
            if (fd >= 0)
                close(fd);
    }
};

// Bytes received by lo since boot, from /proc/net/dev.
double lo_received()
{
    for (const std::string &line : split_lines(read_file("/proc/net/dev"))) {
        size_t colon = line.rfind(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        if (name == "lo")
            return std::strtod(line.c_str() + colon + 1, nullptr);
    }
    return -1;
}

// The receive figure of the interface row named name, or -1.
double recv_figure(const pane &p, const std::string &name)
{
    for (const std::string &row : p) {
        size_t at = row.find(" " + name + " ");
        if (at == std::string::npos || at > 8)
            continue;
        double kb = -1;
        if (std::sscanf(row.c_str() + at + name.size() + 2, "%lf", &kb) == 1)
            return kb;
    }
    return -1;
}

int row_of(const pane &p, const std::string &text)
{
    for (size_t r = 0; r < p.size(); r++)
        if (p[r].find(text) != std::string::npos)
            return static_cast<int>(r);
    return -1;
}

} // namespace

// Loopback traffic the test makes, about 3 MB a second: the lo row of the
// panel shows what /proc/net/dev counts over the same interval, within a
// few per cent. An interval is seen end to end between two redraws of the
// figure; the kernel's counter is read at each.
TEST(e2e_net, loopback_traffic_matches_the_kernel_counters)
{
    NEED_TMUX();
    if (lo_received() < 0)
        GTEST_SKIP() << "no lo interface";
    loopback_traffic traffic(3.0 * 1024 * 1024);
    ASSERT_TRUE(traffic.running());
    auto tm = pelk_in_tmux(110, 40, "-s 2", "PELK=n");

    struct redraw {
        clock_type::time_point at;
        double kernel_bytes;
        double shown_kb;
    };
    std::vector<redraw> seen;
    double last = -2;
    pane p;
    bool enough = tm->wait_for(
        [&](const pane &s) {
            double kb = recv_figure(s, "lo");
            if (kb >= 0 && kb != last) {
                seen.push_back({clock_type::now(), lo_received(), kb});
                last = kb;
            }
            return seen.size() >= 4;
        },
        patience, &p);
    ASSERT_TRUE(enough) << pane_text(p);
    EXPECT_TRUE(row_of(p, "Network I/O") >= 0);
    // The last two redraws bound one whole interval of steady traffic.
    const redraw &a = seen[seen.size() - 2], &b = seen.back();
    double seconds = std::chrono::duration<double>(b.at - a.at).count();
    double kernel_kb = (b.kernel_bytes - a.kernel_bytes) / seconds / 1024;
    EXPECT_GT(b.shown_kb, 2000.0) << pane_text(p);
    EXPECT_NEAR(b.shown_kb, kernel_kb, kernel_kb * 0.05) << "over " << seconds << " s\n" << pane_text(p);
    RecordProperty("shown_kb", std::to_string(b.shown_kb));
    RecordProperty("kernel_kb", std::to_string(kernel_kb));
    tm->type("q");
}

// On a root whose interfaces have collisions (virbr0: 50), the error panel
// shows itself and stays while the network panel is switched off.
TEST(e2e_net, error_panel_arms_itself_from_the_counters)
{
    NEED_TMUX();
    std::string env = "PELK=n PELK_ROOT=" + shell_quote(fixture_root("sysstat-root1"));
    auto tm = pelk_in_tmux(110, 40, "-s 1", env);
    pane p;
    ASSERT_TRUE(tm->wait_for([](const pane &s) { return pane_has(s, "Network Error Counters"); }, patience, &p))
        << pane_text(p);
    int head = row_of(p, "I/F Name iErrors iDrop iOverrun iFrame oErrors   oDrop oOverrun oCarrier oColls");
    ASSERT_GT(head, 0) << pane_text(p);
    int virbr = row_of(p, "virbr0       0");
    ASSERT_GT(virbr, head) << pane_text(p);
    EXPECT_EQ(pane_cells(p, virbr, 1, 78),
              "virbr0       0       0       0      10       0       0       0       0      50");
    EXPECT_NE(row_of(p, "wlp5s0       0     848"), -1) << pane_text(p);

    tm->type("n");   // the network panel goes; the counters keep the error panel
    ASSERT_TRUE(tm->wait_for(
        [](const pane &s) { return !pane_has(s, "Network I/O") && pane_has(s, "Network Error Counters"); }, patience,
        &p))
        << pane_text(p);
    // Still there some intervals later.
    ASSERT_TRUE(tm->wait_for([](const pane &s) { return pane_has(s, "Refresh= 1secs"); }, patience, &p));
    std::string clock = pane_cells(p, 0, 70, 8);
    ASSERT_TRUE(tm->wait_for([&](const pane &s) { return pane_cells(s, 0, 70, 8) != clock; }, patience, &p));
    ASSERT_TRUE(tm->wait_for([&](const pane &s) { return pane_cells(s, 0, 70, 8) > clock; }, patience, &p));
    EXPECT_TRUE(pane_has(p, "Network Error Counters")) << pane_text(p);
    tm->type("q");
}

// The NFS panel: two columns of operations and the two totals rows. The
// counters are rewritten in place (same width, so a reading never sees a
// torn file) and the rates show in the rows and the totals.
TEST(e2e_net, nfs_panel_columns_and_totals)
{
    NEED_TMUX();
    temp_dir root;
    for (const char *f : {"stat", "meminfo", "uptime", "loadavg", "cpuinfo", "version", "net/dev"})
        write_file(root.file(std::string("proc/") + f),
                   read_file(fixture_root("sysstat-root1") + "/proc/" + f));
    auto nfs_text = [](int getattr, int commit) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "net 0 0 0 0\nrpc 1 0 1\n"
                      "proc2 18 0 %010d 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                      "proc3 22 0 %010d 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 %010d\n",
                      getattr, getattr, commit);
        return std::string(text);
    };
    std::string client = root.file("proc/net/rpc/nfs");
    write_file(client, nfs_text(1000, 10));
    write_file(root.file("proc/net/rpc/nfsd"), "rc 0 0 0\nproc3 22 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");

    auto tm = pelk_in_tmux(110, 40, "-s 1", "PELK=N PELK_ROOT=" + shell_quote(root.path));
    pane p;
    ASSERT_TRUE(tm->wait_for([](const pane &s) { return pane_has(s, "V3 Totals"); }, patience, &p)) << pane_text(p);
    int head = row_of(p, "Network Filesystem (NFS) I/O");
    ASSERT_GT(head, 0);
    EXPECT_EQ(pane_cells(p, head + 1, 1, 72),
              " Version 2     Client    Server          Version 3     Client    Server ");
    EXPECT_EQ(pane_cells(p, head + 2, 2, 12), "        null");
    EXPECT_EQ(pane_cells(p, head + 2, 42, 12), "        null");
    EXPECT_EQ(pane_cells(p, head + 21, 2, 12), "   V2 Totals");
    EXPECT_EQ(pane_cells(p, head + 22, 2, 12), "   V3 Totals");
    EXPECT_EQ(pane_cells(p, head + 23, 42, 12), "      commit");

    // The client's getattr and commit counts move on at every look at the
    // window: their rows and the totals of the next intervals show them.
    int getattr = 1000, commit = 10;
    bool shown = tm->wait_for(
        [&](const pane &s) {
            getattr += 1000;
            commit += 500;
            std::string text = nfs_text(getattr, commit);
            int fd = open(client.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                if (pwrite(fd, text.data(), text.size(), 0) < 0) {
                }
                close(fd);
            }
            double v2 = 0, v3 = 0, commits = 0;
            std::sscanf(pane_cells(s, head + 21, 14, 9).c_str(), "%lf", &v2);
            std::sscanf(pane_cells(s, head + 22, 14, 9).c_str(), "%lf", &v3);
            std::sscanf(pane_cells(s, head + 23, 54, 9).c_str(), "%lf", &commits);
            return v2 > 0 && v3 > 0 && commits > 0;
        },
        patience, &p);
    EXPECT_TRUE(shown) << pane_text(p);
    double getattr_rate = 0, v3_total = 0, commit_rate = 0;
    std::sscanf(pane_cells(p, head + 3, 54, 9).c_str(), "%lf", &getattr_rate);
    std::sscanf(pane_cells(p, head + 22, 14, 9).c_str(), "%lf", &v3_total);
    std::sscanf(pane_cells(p, head + 23, 54, 9).c_str(), "%lf", &commit_rate);
    EXPECT_NEAR(v3_total, getattr_rate + commit_rate, 0.11) << pane_text(p);
    tm->type("q");
}
