// The interactive screen in a real terminal: the built program runs in a
// detached tmux window, keys are typed into it and the window is read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/support.h"
#include "support/tmux.h"

using namespace pelk::test;

namespace {

// Generous: a loaded two-core machine may run several of these at once.
// pelk in a tmux window of cols x rows, started by a shell that records the
// terminal modes before and after and pelk's exit status, then stays.
struct pelk_window {
    temp_dir dir;
    std::unique_ptr<tmux_session> tm;

    pelk_window(int cols, int rows, const std::string &args, const std::string &env = "")
    {
        // The window's size must come from the terminal, not from variables
        // a test run may have inherited. The shell outlives a Ctrl-C (its
        // trap) so the status can be written.
        std::string d = shell_quote(dir.path);
        std::string command = "unset PELK LINES COLUMNS; trap : INT; stty -g > " + d + "/before; " + env + " " +
                              shell_quote(pelk_binary()) + " " + args + "; echo $? > " + d + "/status.tmp; stty -g > " +
                              d + "/after; mv " + d + "/status.tmp " + d + "/status; exec sleep 600";
        tm = std::make_unique<tmux_session>(cols, rows, command);
    }

    // pelk's exit status once it has ended, or nothing within the deadline.
    std::optional<int> exit_status(double seconds = patience) const
    {
        std::optional<int> status;
        tm->wait_for(
            [&](const pane &) {
                std::ifstream in(dir.file("status"));
                int v;
                if (in >> v)
                    status = v;
                return status.has_value();
            },
            seconds);
        return status;
    }

    bool terminal_modes_restored() const
    {
        std::string before = read_file(dir.file("before"));
        return !before.empty() && before == read_file(dir.file("after"));
    }

    bool wait_for(const std::function<bool(const pane &)> &holds, pane &last, double seconds = patience) const
    {
        return tm->wait_for(holds, seconds, &last);
    }
};

std::string host_name()
{
    char buf[256] = {};
    gethostname(buf, sizeof buf - 1);
    std::string h = buf;
    return h.substr(0, h.find('.'));
}

// The number after "Refresh=" on the title row, or -1.
int refresh_figure(const pane &p)
{
    if (p.empty())
        return -1;
    size_t at = p[0].find("Refresh=");
    if (at == std::string::npos)
        return -1;
    return std::atoi(p[0].c_str() + at + 8);
}

// The row of the long-term graph labelled label ("90%-|"), or -1.
int graph_row(const pane &p, const std::string &label)
{
    for (size_t r = 0; r < p.size(); r++)
        if (p[r].size() >= 7 && p[r].compare(1, 6, std::string(6 - label.size(), ' ') + label) == 0)
            return static_cast<int>(r);
    return -1;
}

// The screen column of the graph's cursor, or -1. The cursor is a column of
// '|' from the 5 % row to the 100 % row, with the average's '+' on one of
// them: on the 50 % and 45 % rows it is the column that holds '|' on one
// and '|' or '+' on the other (the bars are 'U', 's', 'w' and blanks).
int graph_cursor(const pane &p)
{
    int row50 = graph_row(p, "50%-|");
    int row45 = graph_row(p, "45%-|");
    if (row50 < 0 || row45 < 0)
        return -1;
    const std::string &a = p[static_cast<size_t>(row50)];
    const std::string &b = p[static_cast<size_t>(row45)];
    auto on_cursor = [](char c) { return c == '|' || c == '+'; };
    for (size_t col = 7; col < a.size() && col < b.size(); col++)
        if (on_cursor(a[col]) && on_cursor(b[col]) && (a[col] == '|' || b[col] == '|'))
            return static_cast<int>(col);
    return -1;
}

// The terminal may show an update while it is still arriving, top line
// first: the update is whole once the bottom line of the frame is there.
bool frame_whole(const pane &p)
{
    return !p.empty() && p.back().size() > 1 && p.back()[0] == 'm' && p.back().back() == 'j';
}

int count_in(const std::string &text, char c)
{
    return static_cast<int>(std::count(text.begin(), text.end(), c));
}

} // namespace

TEST(e2e_screen, title_and_banner_until_the_first_key_then_quit)
{
    NEED_TMUX();
    pelk_window w(100, 30, "-s 1");
    pane p;
    ASSERT_TRUE(w.wait_for(
        [](const pane &s) { return pane_has(s, "Use these keys to toggle statistics on/off:") && frame_whole(s); }, p))
        << pane_text(p);
    EXPECT_EQ(pane_cells(p, 0, 1, 4), "pelk");
    EXPECT_EQ(pane_cells(p, 0, 6, 3), "12a");
    std::string host = "Hostname=" + host_name();
    EXPECT_EQ(pane_cells(p, 0, 30, static_cast<int>(host.size())), host);
    EXPECT_EQ(pane_cells(p, 0, 52, 8), "Refresh=");
    EXPECT_EQ(pane_cells(p, 2, 3, 30), std::string(30, '-'));
    EXPECT_EQ(pane_cells(p, 9, 3, 30), std::string(30, '-'));
    EXPECT_EQ(pane_cells(p, 17, 3, 46), "   h = more options                   q = Quit");

    // The help hint blinks: shown in one interval, not in the next.
    auto hint = [](const pane &s) { return !s.empty() && s[0].compare(15, 12, "[H for help]") == 0; };
    EXPECT_TRUE(w.wait_for(hint, p)) << pane_text(p);
    EXPECT_TRUE(w.wait_for([&](const pane &s) { return !s.empty() && !hint(s); }, p)) << pane_text(p);

    // The first key clears the banner away; the first panel is on row 1.
    w.tm->type("c");
    ASSERT_TRUE(w.wait_for([](const pane &s) { return pane_has(s, "CPU Utilisation") && frame_whole(s); }, p))
        << pane_text(p);
    EXPECT_FALSE(pane_has(p, "Use these keys")) << pane_text(p);
    EXPECT_EQ(pane_cells(p, 1, 1, 17), " CPU Utilisation ");

    w.tm->type("q");
    EXPECT_EQ(w.exit_status(), 0);
    EXPECT_TRUE(w.terminal_modes_restored());
    ASSERT_TRUE(w.wait_for([](const pane &s) { return !pane_has(s, "Hostname="); }, p)) << pane_text(p);
}

TEST(e2e_screen, ctrl_c_ends_at_once_and_restores_the_terminal)
{
    NEED_TMUX();
    pelk_window w(100, 30, "-s 60");
    pane p;
    ASSERT_TRUE(w.wait_for([](const pane &s) { return pane_has(s, "Hostname="); }, p)) << pane_text(p);
    w.tm->key("C-c");
    // Within the one-second step of the wait, not at the end of the minute.
    EXPECT_EQ(w.exit_status(10), 0);
    EXPECT_TRUE(w.terminal_modes_restored());
}

TEST(e2e_screen, keys_switch_panels_on_and_off)
{
    NEED_TMUX();
    pelk_window w(100, 60, "-s 2");
    pane p;
    ASSERT_TRUE(w.wait_for([](const pane &s) { return pane_has(s, "Hostname="); }, p)) << pane_text(p);
    auto graph = [](const pane &s) { return graph_row(s, "100%-|") >= 0; };
    auto help = [](const pane &s) { return pane_has(s, "key  --- statistics which toggle on/off ---"); };
    auto cpu = [](const pane &s) { return pane_has(s, "CPU Utilisation"); };

    w.tm->type("l");
    ASSERT_TRUE(w.wait_for(graph, p)) << pane_text(p);
    w.tm->type("h");
    ASSERT_TRUE(w.wait_for([&](const pane &s) { return help(s) && graph(s); }, p)) << pane_text(p);
    EXPECT_EQ(pane_cells(p, 1, 1, 6), " HELP ");   // help comes before the graph
    w.tm->type("hc");
    ASSERT_TRUE(w.wait_for([&](const pane &s) { return !help(s) && graph(s) && cpu(s); }, p)) << pane_text(p);
    w.tm->type("lc");
    ASSERT_TRUE(w.wait_for([&](const pane &s) { return !graph(s) && !cpu(s) && pane_has(s, "Hostname="); }, p))
        << pane_text(p);
    w.tm->type("q");
    EXPECT_EQ(w.exit_status(), 0);
}

TEST(e2e_screen, start_up_keys_from_the_pelk_variable_and_no_banner)
{
    NEED_TMUX();
    // A long interval: the first screen update stays long enough to be
    // looked at whole on a loaded machine.
    pelk_window w(100, 60, "-s 10", "PELK=cl");
    pane p;
    ASSERT_TRUE(w.wait_for([](const pane &s) { return pane_has(s, "Hostname="); }, p)) << pane_text(p);
    const std::string first_clock = pane_cells(p, 0, 70, 8);
    ASSERT_TRUE(w.wait_for(frame_whole, p)) << pane_text(p);
    // The title and the panels come in one screen update.
    EXPECT_EQ(pane_cells(p, 0, 70, 8), first_clock) << pane_text(p);
    EXPECT_TRUE(pane_has(p, "CPU Utilisation")) << pane_text(p);
    EXPECT_GE(graph_row(p, "100%-|"), 0) << pane_text(p);
    EXPECT_FALSE(pane_has(p, "Use these keys")) << pane_text(p);
    w.tm->type("q");
    EXPECT_EQ(w.exit_status(), 0);
}

TEST(e2e_screen, plus_and_minus_change_the_interval)
{
    NEED_TMUX();
    pelk_window w(100, 30, "-s 1");
    pane p;
    ASSERT_TRUE(w.wait_for([](const pane &s) { return refresh_figure(s) >= 1; }, p)) << pane_text(p);
    w.tm->type("+++");   // 8 seconds
    EXPECT_TRUE(w.wait_for([](const pane &s) { return refresh_figure(s) >= 6; }, p, 2 * patience)) << pane_text(p);
    w.tm->type("----");   // back to 1, not below
    ASSERT_TRUE(w.wait_for([](const pane &s) { return refresh_figure(s) <= 2; }, p)) << pane_text(p);
    // The key ends the long wait at once; the refreshes after it are about
    // a second apart again.
    auto title_time = [](const pane &s) { return pane_cells(s, 0, 70, 8); };
    for (int i = 0; i < 2; i++) {
        std::string seen = title_time(p);
        ASSERT_TRUE(w.wait_for([&](const pane &s) { return title_time(s) != seen; }, p, 10)) << pane_text(p);
    }
    EXPECT_LE(refresh_figure(p), 2) << pane_text(p);
    w.tm->type("q");
    EXPECT_EQ(w.exit_status(), 0);
}

TEST(e2e_screen, long_term_graph_level_lines_and_reset)
{
    NEED_TMUX();
    pelk_window w(100, 30, "-s 1", "PELK=l");
    pane p;
    ASSERT_TRUE(w.wait_for([](const pane &s) { return graph_cursor(s) >= 0; }, p)) << pane_text(p);

    // Keys 9 and 6: a line of '+' on the 90 % and 60 % rows, for one interval.
    // Intervals of 4 seconds while they are looked for: a loaded machine may
    // not look at the window within one second.
    w.tm->type("++");
    ASSERT_TRUE(w.wait_for([](const pane &s) { return refresh_figure(s) >= 3; }, p)) << pane_text(p);
    for (auto [key, label] : {std::pair{"9", "90%-|"}, {"6", "60%-|"}}) {
        auto line = [label = std::string(label)](const pane &s) {
            int row = graph_row(s, label);
            return row >= 0 && count_in(pane_cells(s, row, 7, 72), '+') == 72;
        };
        w.tm->type(key);
        EXPECT_TRUE(w.wait_for(line, p)) << "key " << key << "\n" << pane_text(p);
        EXPECT_TRUE(w.wait_for([&](const pane &s) { return graph_cursor(s) >= 0 && !line(s); }, p))
            << "key " << key << "\n" << pane_text(p);
    }

    // Key 0 empties the ring: the cursor goes back to the first slot.
    w.tm->type("--");
    ASSERT_TRUE(w.wait_for([](const pane &s) { return refresh_figure(s) <= 2; }, p)) << pane_text(p);
    ASSERT_TRUE(w.wait_for([](const pane &s) { return graph_cursor(s) >= 11; }, p, 2 * patience)) << pane_text(p);
    // Slow intervals again, so the first slots stay on screen long enough
    // to be seen after the reset.
    w.tm->type("++");
    ASSERT_TRUE(w.wait_for([](const pane &s) { return refresh_figure(s) >= 3; }, p)) << pane_text(p);
    w.tm->type("0");
    EXPECT_TRUE(w.wait_for([](const pane &s) { int c = graph_cursor(s); return c >= 0 && c <= 8; }, p))
        << pane_text(p);
    w.tm->type("q");
    EXPECT_EQ(w.exit_status(), 0);
}

namespace {

// The CPU numbers this process may run on.
std::vector<int> allowed_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &set))
            cpus.push_back(c);
    return cpus;
}

// The panel row (1-based, in /proc/stat order) of CPU number id, or -1.
int stat_slot(int id)
{
    std::vector<std::string> lines = split_lines(read_file("/proc/stat"));
    for (size_t k = 1; k < lines.size(); k++) {
        if (lines[k].compare(0, 3, "cpu") != 0)
            break;
        if (std::atoi(lines[k].c_str() + 3) == id)
            return static_cast<int>(k);
    }
    return -1;
}

int stat_cpus()
{
    int n = 0;
    std::vector<std::string> lines = split_lines(read_file("/proc/stat"));
    for (size_t k = 1; k < lines.size() && lines[k].compare(0, 3, "cpu") == 0; k++)
        n++;
    return n;
}

// A busy loop pinned to one CPU, killed when the test ends.
struct busy_loop {
    pid_t pid = -1;
    explicit busy_loop(int cpu)
    {
        pid = fork();
        if (pid == 0) {
            std::string c = std::to_string(cpu);
            execlp("taskset", "taskset", "-c", c.c_str(), "sh", "-c", "while :; do :; done", static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~busy_loop()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// U characters in the bar of each CPU row of the panel, by CPU number.
std::map<int, int> user_bars(const pane &p)
{
    std::map<int, int> bars;
    for (const std::string &row : p) {
        if (row.size() < 29 || row[28] != '|' || !std::isdigit(static_cast<unsigned char>(row[2])))
            continue;
        bars[std::atoi(row.c_str() + 1)] = count_in(row.substr(29, 50), 'U');
    }
    return bars;
}

} // namespace

TEST(e2e_screen, a_busy_cpu_draws_a_full_user_bar)
{
    NEED_TMUX();
    if (access("/usr/bin/taskset", X_OK) != 0 && access("/bin/taskset", X_OK) != 0)
        GTEST_SKIP() << "taskset is not installed";
    std::vector<int> cpus = allowed_cpus();
    int n = stat_cpus();
    if (cpus.size() < 2 || n < 2)
        GTEST_SKIP() << "needs two CPUs";
    int busy_cpu = cpus.back();
    int slot = stat_slot(busy_cpu);
    if (slot < 0)
        GTEST_SKIP() << "CPU " << busy_cpu << " is not in /proc/stat";

    busy_loop loop(busy_cpu);
    pelk_window w(100, n + 12, "-s 1", "PELK=c");
    pane p;
    // Busy: nearly 50 U, in the row of the CPU the loop is pinned to. That
    // the other rows are not drawn alike is seen below on a kernel root of
    // the test's own: on a loaded machine no CPU may be left idle.
    bool seen = w.wait_for(
        [&](const pane &s) {
            std::map<int, int> bars = user_bars(s);
            return static_cast<int>(bars.size()) >= n && bars[slot] >= 45;
        },
        p, 2 * patience);
    EXPECT_TRUE(seen) << "CPU row " << slot << " should be full\n" << pane_text(p);
    w.tm->type("q");
    EXPECT_EQ(w.exit_status(), 0);
}

// The same on a root whose /proc/stat the test moves on: only CPU 5 spends
// user time, the others sit idle, whatever else the machine is doing.
TEST(e2e_screen, only_the_busy_cpu_row_draws_a_user_bar)
{
    NEED_TMUX();
    temp_dir root;
    std::filesystem::copy(fixture_root("sysstat-root1"), root.path, std::filesystem::copy_options::recursive);
    const std::string stat_path = root.file("proc/stat");
    std::vector<std::string> rest;   // the lines after the CPU lines, kept
    for (const std::string &line : split_lines(read_file(stat_path)))
        if (line.compare(0, 3, "cpu") != 0)
            rest.push_back(line);
    constexpr int cpus = 9, busy = 5;
    unsigned long long step = 0;
    // Counters of a fixed width, so each rewrite covers the last in place.
    auto write_stat = [&] {
        step++;
        std::string text;
        char line[200];
        auto add = [&](const char *name, unsigned long long user, unsigned long long idle) {
            std::snprintf(line, sizeof line, "%-5s %012llu 0 %012llu %012llu 0 0 0 0 0 0\n", name, user, 100ULL,
                          idle);
            text += line;
        };
        add("cpu", 1000 + step * 100, 1000 * cpus + step * 100 * (cpus - 1));
        for (int c = 0; c < cpus; c++) {
            std::string name = "cpu" + std::to_string(c);
            add(name.c_str(), c == busy ? 1000 + step * 100 : 1000, c == busy ? 1000 : 1000 + step * 100);
        }
        for (const std::string &l : rest)
            text += l + "\n";
        int fd = open(stat_path.c_str(), O_WRONLY | O_CLOEXEC | (step == 1 ? O_TRUNC : 0));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        close(fd);
    };
    write_stat();
    pelk_window w(100, cpus + 12, "-s 1", "PELK=c PELK_ROOT=" + shell_quote(root.path));
    pane p;
    bool seen = w.wait_for(
        [&](const pane &s) {
            write_stat();
            std::map<int, int> bars = user_bars(s);
            if (static_cast<int>(bars.size()) != cpus || bars[busy + 1] < 49)
                return false;
            for (auto [cpu, u] : bars)
                if (cpu != busy + 1 && u != 0)
                    return false;
            return true;
        },
        p, 2 * patience);
    EXPECT_TRUE(seen) << "only CPU row " << busy + 1 << " should be full\n" << pane_text(p);
    w.tm->type("q");
    EXPECT_EQ(w.exit_status(), 0);
}

TEST(e2e_screen, twenty_four_rows_warn_that_panels_do_not_fit)
{
    NEED_TMUX();
    pelk_window w(100, 24, "-s 2", "PELK=cl");
    pane p;
    // The warning is on the last line, the last to arrive.
    EXPECT_TRUE(w.wait_for(
        [](const pane &s) { return pane_cells(s, 23, 10, 41) == "Warning: Some Statistics may not be shown"; }, p))
        << pane_text(p);
    w.tm->type("q");
    EXPECT_EQ(w.exit_status(), 0);
}

// A resize signal re-lays the screen: the warning comes and goes with the
// room, down to a one-cell window, and the program carries on.
TEST(e2e_screen, resize_lays_the_screen_out_again)
{
    NEED_TMUX();
    pelk_window w(100, 40, "-s 2", "PELK=l");
    pane p;
    auto whole_graph = [](const pane &s) {
        return s.size() == 40 && pane_cells(s, 22, 5, 3) == " +-" && !pane_has(s, "Warning: Some Statistics");
    };
    ASSERT_TRUE(w.wait_for(whole_graph, p)) << pane_text(p);

    w.tm->resize(60, 15);
    ASSERT_TRUE(w.wait_for(
        [](const pane &s) { return s.size() == 15 && pane_cells(s, 14, 10, 41) == "Warning: Some Statistics may not be shown"; },
        p))
        << pane_text(p);
    EXPECT_LE(p[0].size(), 60u);
    EXPECT_EQ(pane_cells(p, 0, 1, 4), "pelk");

    for (auto [cols, rows] : {std::pair{1, 1}, {3, 12}, {20, 3}}) {
        w.tm->resize(cols, rows);
        ASSERT_TRUE(w.wait_for([&](const pane &s) { return static_cast<int>(s.size()) <= rows; }, p)) << pane_text(p);
    }
    w.tm->resize(100, 40);
    ASSERT_TRUE(w.wait_for(whole_graph, p)) << pane_text(p);
    EXPECT_FALSE(w.exit_status(0).has_value()) << "pelk ended";
    w.tm->type("q");
    EXPECT_EQ(w.exit_status(), 0);
}

TEST(e2e_screen, memory_panel_total_matches_meminfo)
{
    NEED_TMUX();
    long total_kb = 0;
    for (const std::string &line : split_lines(read_file("/proc/meminfo")))
        if (std::sscanf(line.c_str(), "MemTotal: %ld kB", &total_kb) == 1)
            break;
    ASSERT_GT(total_kb, 0);
    char want[32];
    std::snprintf(want, sizeof want, "Total MB    %8.1f", total_kb / 1024.0);

    pelk_window w(100, 30, "-s 2", "PELK=m");
    pane p;
    ASSERT_TRUE(w.wait_for([](const pane &s) { return pane_has(s, "Total MB"); }, p)) << pane_text(p);
    EXPECT_EQ(pane_cells(p, 1, 1, 14), " Memory Stats ");
    EXPECT_EQ(pane_cells(p, 3, 2, static_cast<int>(std::strlen(want))), want) << pane_text(p);
    w.tm->type("q");
    EXPECT_EQ(w.exit_status(), 0);
}

TEST(e2e_screen, vm_panel_waits_one_interval_then_shows_values)
{
    NEED_TMUX();
    pelk_window w(100, 30, "-s 2");
    pane p;
    ASSERT_TRUE(w.wait_for([](const pane &s) { return pane_has(s, "Hostname="); }, p)) << pane_text(p);
    w.tm->type("V");
    const std::string wait = "Please wait - collecting data";
    ASSERT_TRUE(w.wait_for([&](const pane &s) { return pane_has(s, wait); }, p)) << pane_text(p);
    EXPECT_EQ(pane_cells(p, 3, 3, static_cast<int>(wait.size())), wait);
    ASSERT_TRUE(w.wait_for([&](const pane &s) { return pane_has(s, "nr_dirty    =") && !pane_has(s, wait); }, p))
        << pane_text(p);
    // Off and on again: values at once, the wait was for the first time only.
    w.tm->type("V");
    ASSERT_TRUE(w.wait_for([](const pane &s) { return !pane_has(s, "Virtual-Memory"); }, p)) << pane_text(p);
    w.tm->type("V");
    ASSERT_TRUE(w.wait_for([](const pane &s) { return pane_has(s, "Virtual-Memory") && frame_whole(s); }, p))
        << pane_text(p);
    EXPECT_TRUE(pane_has(p, "nr_dirty    =")) << pane_text(p);
    EXPECT_FALSE(pane_has(p, wait));
    w.tm->type("q");
    EXPECT_EQ(w.exit_status(), 0);
}

TEST(e2e_screen, kernel_panel_shows_the_uptime)
{
    NEED_TMUX();
    auto uptime = [] {
        double up = 0;
        std::sscanf(read_file("/proc/uptime").c_str(), "%lf", &up);
        return up;
    };
    pelk_window w(100, 30, "-s 1", "PELK=k");
    pane p;
    double before = uptime();
    ASSERT_TRUE(w.wait_for([](const pane &s) { return pane_has(s, "Uptime Days="); }, p)) << pane_text(p);
    double after = uptime();
    int days = -1, hours = -1, mins = -1;
    for (const std::string &row : p) {
        size_t at = row.find("Uptime Days=");
        if (at != std::string::npos)
            std::sscanf(row.c_str() + at, "Uptime Days=%d Hours=%d Mins=%d", &days, &hours, &mins);
    }
    ASSERT_GE(days, 0) << pane_text(p);
    EXPECT_LT(hours, 24);
    EXPECT_LT(mins, 60);
    long shown = (days * 24L + hours) * 60 + mins;
    EXPECT_GE(shown, static_cast<long>(before / 60) - 1);
    EXPECT_LE(shown, static_cast<long>(after / 60));
    EXPECT_TRUE(pane_has(p, "Idle   Days=")) << pane_text(p);
    EXPECT_TRUE(pane_has(p, "Average CPU use=")) << pane_text(p);
    w.tm->type("q");
    EXPECT_EQ(w.exit_status(), 0);
}

TEST(e2e_screen, a_terminal_without_colours_draws_the_panels)
{
    NEED_TMUX();
    pelk_window w(100, 40, "-s 1", "TERM=vt100 PELK=cl");
    pane p;
    ASSERT_TRUE(w.wait_for([](const pane &s) { return pane_has(s, "CPU Utilisation") && graph_row(s, "100%-|") >= 0; },
                           p))
        << pane_text(p);
    w.tm->type("b");   // colour asked for again on a terminal that has none
    ASSERT_TRUE(w.wait_for([](const pane &s) { return pane_has(s, "CPU Utilisation"); }, p)) << pane_text(p);
    w.tm->type("q");
    EXPECT_EQ(w.exit_status(), 0);
}

// No tmux needed: a terminal the screen cannot use is refused in one line.
TEST(e2e_screen, unusable_terminal_types_are_refused)
{
    for (const char *term : {"", "no-such-terminal-type", "dumb"}) {
        SCOPED_TRACE(testing::Message() << "TERM=\"" << term << "\"");
        run_result r = run_pelk_on_terminal({"-s", "1", "-c", "1"}, {{"TERM", term}}, 20);
        EXPECT_NE(r.status, 0);
        EXPECT_LT(r.status, 128) << "ended by a signal";
        std::vector<std::string> lines = split_lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].compare(0, 6, "pelk: "), 0) << lines[0];
        if (*term) {
            EXPECT_NE(lines[0].find(term), std::string::npos) << lines[0];
        }
    }
}
