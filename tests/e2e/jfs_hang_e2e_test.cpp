// A filesystem whose space query never returns, mounted while the program
// runs on this machine: the capture goes on writing every section on time,
// the screen keeps refreshing and answering keys, and the dead filesystem
// reads "not responding" on the screen and 0.0 (or U) in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/fuse.h"
#include "support/run_support.h"
#include "support/support.h"
#include "support/tmux.h"

using namespace pelk::test;

namespace {

int seconds_of_day(const std::string &hh_mm_ss)
{
    return std::stoi(hh_mm_ss.substr(0, 2)) * 3600 + std::stoi(hh_mm_ss.substr(3, 2)) * 60 +
           std::stoi(hh_mm_ss.substr(6, 2));
}

} // namespace

TEST(e2e_dead_filesystem, capture_keeps_time_and_writes_the_agreed_value)
{
    PELK_NEED_TEST_FUSE();
    test_fuse dead({"--hang", "statfs"});
    ASSERT_TRUE(dead.ready);
    for (int rrd = 0; rrd <= 1; rrd++) {
        SCOPED_TRACE(rrd ? "rrd form" : "spreadsheet form");
        temp_dir dir;
        std::vector<std::string> args = {"-F", dir.file("dead.pelk"), "-s", "1", "-c", "4"};
        if (rrd)
            args.push_back("-R");
        auto t0 = std::chrono::steady_clock::now();
        run_result r = run_pelk(args, {{"PELKDEBUG", "1"}}, ".", 60);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_EQ(r.status, 0) << r.err;
        // Four intervals of a second, the set-up pause, one deadline while
        // the dead filesystem gets its own helper, and room for a slow machine.
        EXPECT_LT(took, 12.0);

        std::string text = read_file(dir.file("dead.pelk"));
        // The helpers never cut the interval's sleep short.
        EXPECT_EQ(text.find("sleep got interrupted"), std::string::npos);
        std::vector<std::string> header = lines_starting(text, "JFSFILE,JFS");
        ASSERT_EQ(header.size(), 1u);
        std::vector<std::string> names = fields(header[0]);
        auto at = std::find(names.begin(), names.end(), dead.mountpoint);
        ASSERT_NE(at, names.end()) << header[0];
        size_t col = static_cast<size_t>(at - names.begin());

        if (!rrd) {
            // Every section of every snapshot, and snapshots a second apart.
            for (const char *section : {"CPU_ALL", "MEM", "PROC", "JFSFILE"}) {
                std::vector<std::string> lines = lines_starting(text, std::string(section) + ",T");
                EXPECT_EQ(lines.size(), 4u) << section;
            }
            std::vector<std::string> times = lines_starting(text, "ZZZZ,");
            ASSERT_EQ(times.size(), 4u);
            for (size_t i = 1; i < times.size(); i++) {
                int gap = seconds_of_day(fields(times[i])[2]) - seconds_of_day(fields(times[i - 1])[2]);
                if (gap < 0)
                    gap += 86400;
                EXPECT_LE(gap, 3) << times[i - 1] << " then " << times[i];
            }
            for (const std::string &line : lines_starting(text, "JFSFILE,T")) {
                std::vector<std::string> values = fields(line);
                ASSERT_EQ(values.size(), names.size()) << line;
                EXPECT_EQ(values[col], "0.0") << line;
            }
        } else {
            std::vector<std::string> lines = lines_starting(text, "rrdtool update jfsfile.rrd ");
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_EQ(lines_starting(text, "rrdtool update cpu.rrd ").size(), 4u);
            for (const std::string &line : lines) {
                std::string values = line.substr(line.rfind(' ') + 1);
                std::vector<std::string> parts;
                size_t from = 0;
                for (size_t c = values.find(':'); c != std::string::npos; c = values.find(':', from)) {
                    parts.push_back(values.substr(from, c - from));
                    from = c + 1;
                }
                parts.push_back(values.substr(from));
                // The time, then one value per header column after the title.
                ASSERT_EQ(parts.size(), names.size() - 1) << line;
                EXPECT_EQ(parts[col - 1], "U") << line;
            }
        }
    }
}

TEST(e2e_dead_filesystem, screen_keeps_refreshing_and_answering_keys)
{
    PELK_NEED_TEST_FUSE();
    if (!tmux_available())
        GTEST_SKIP() << "tmux is not installed (tools/deps.sh installs it)";
    // A replayed machine whose mount table lists the dead filesystem and
    // the root: the panel has the same few rows whatever this machine mounts.
    temp_dir dir;
    std::string root = dir.file("root");
    std::filesystem::copy(fixture_root("sysstat-root1"), root, std::filesystem::copy_options::recursive);
    write_file(root + "/etc/mtab", "/dev/vda / ext4 rw 0 0\npelktest /dead fuse.pelktest rw 0 0\n");
    std::filesystem::create_directory(root + "/dead");
    test_fuse dead({"--hang", "statfs"}, root + "/dead");
    ASSERT_TRUE(dead.ready);
    std::string d = shell_quote(dir.path);
    std::string command = "unset LINES COLUMNS; PELK=j PELK_ROOT=" + shell_quote(root) + " " +
                          shell_quote(pelk_binary()) + " -s 1; echo $? > " + d + "/status.tmp; mv " + d +
                          "/status.tmp " + d + "/status; exec sleep 600";
    tmux_session tm(160, 50, command);

    // The dead filesystem's row, with its type.
    std::string row_start = "/dead";
    pane p;
    ASSERT_TRUE(tm.wait_for(
        [&](const pane &s) {
            for (const std::string &line : s)
                if (line.find(row_start) != std::string::npos && line.find("fuse.pel not responding") != std::string::npos)
                    return true;
            return false;
        },
        30, &p))
        << pane_text(p);

    // The title clock goes on: three different seconds seen.
    std::set<std::string> clocks;
    ASSERT_TRUE(tm.wait_for(
        [&](const pane &s) {
            if (!s.empty())
                clocks.insert(pane_cells(s, 0, 70, 8));
            return clocks.size() >= 3;
        },
        15, &p))
        << pane_text(p);

    // A key is answered while the filesystem stays dead.
    tm.type("m");
    ASSERT_TRUE(tm.wait_for([](const pane &s) { return pane_has(s, "Memory"); }, 10, &p)) << pane_text(p);
    EXPECT_TRUE(pane_has(p, "fuse.pel not responding")) << pane_text(p);
    tm.type("q");
    std::optional<int> status;
    tm.wait_for(
        [&](const pane &) {
            std::ifstream in(dir.file("status"));
            int v;
            if (in >> v)
                status = v;
            return status.has_value();
        },
        15);
    EXPECT_EQ(status, 0);
}

namespace {

// A capture run in a process group of its own, so that whatever it starts
// can be found after it has ended.
struct grouped_run {
    pid_t pid = -1;
    explicit grouped_run(const std::vector<std::string> &args)
    {
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            exec_pelk(args, {{"PELKDEBUG", "1"}});
        }
        if (pid > 0)
            setpgid(pid, pid);   // (whichever of the two comes first)
    }
    // Waits for the run to end, at most seconds; its exit status or -1.
    int wait(double seconds)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

template <typename Pred>
bool within(double seconds, Pred pred)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

// When a run ends, by its count or killed, none of its helpers is left
// alive, though one of them was waiting on a filesystem that never
// answers. Where that filesystem has taken the request, no signal can end
// the wait: the helper is then killed already and ends as soon as the
// filesystem answers or goes.
TEST(e2e_dead_filesystem, no_helper_outlives_the_run)
{
    PELK_NEED_TEST_FUSE();
    struct {
        const char *what;
        const char *hang;
        bool killed;
    } cases[] = {
        {"one snapshot, a daemon that takes no request", "all", false},
        {"killed, a daemon that takes no request", "all", true},
        {"one snapshot, a request taken and never answered", "statfs", false},
        {"killed, a request taken and never answered", "statfs", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test_fuse dead({"--hang", c.hang});
        ASSERT_TRUE(dead.ready);
        temp_dir dir;
        std::string file = dir.file("run.pelk");
        grouped_run run({"-F", file, "-s", "1", "-c", c.killed ? "100" : "1"});
        ASSERT_GT(run.pid, 0);
        if (c.killed) {
            // Its first snapshot is written: the dead filesystem has its helper.
            ASSERT_TRUE(within(30, [&] { return read_file(file).find("JFSFILE,T0001") != std::string::npos; }));
            EXPECT_GE(process_group(run.pid).size(), 2u);
            kill(run.pid, SIGKILL);
            EXPECT_EQ(run.wait(30), 128 + SIGKILL);
        } else {
            EXPECT_EQ(run.wait(60), 0);
            EXPECT_NE(read_file(file).find("JFSFILE,T0001"), std::string::npos);
        }
        if (std::string(c.hang) == "all") {
            // A killed run's helpers go with it (at once after the kernel
            // has told them); a finished run has ended them itself.
            if (c.killed) {
                EXPECT_TRUE(within(10, [&] { return process_group(run.pid).empty(); }));
            }
            EXPECT_TRUE(process_group(run.pid).empty());
            continue;
        }
        // Only the helper inside the dead filesystem's request is left, and
        // it is killed already.
        std::vector<pid_t> left;
        EXPECT_TRUE(within(10, [&] {
            left = process_group(run.pid);
            return left.size() <= 1 && std::all_of(left.begin(), left.end(), kill_pending);
        })) << left.size();
        dead.stop();
        EXPECT_TRUE(within(10, [&] { return process_group(run.pid).empty(); }));
    }
}

// Keys j, r and v switch the filesystem, machine-details and verbose panels
// on and off.
TEST(e2e_machine_panels, keys_j_r_and_v)
{
    if (!tmux_available())
        GTEST_SKIP() << "tmux is not installed (tools/deps.sh installs it)";
    std::string command = "unset PELK LINES COLUMNS; " + shell_quote(pelk_binary()) + " -s 1; exec sleep 600";
    tmux_session tm(160, 70, command);
    pane p;
    ASSERT_TRUE(tm.wait_for([](const pane &s) { return pane_has(s, "Hostname="); }, 30, &p)) << pane_text(p);
    auto all_on = [](const pane &s) {
        return pane_has(s, "Filesystems") && pane_has(s, "MountPoint") && pane_has(s, "Linux and Processor Details") &&
               pane_has(s, "# of CPUs: ") && pane_has(s, "Verbose Mode") && pane_has(s, " -> CPU ");
    };
    tm.type("jrv");
    ASSERT_TRUE(tm.wait_for(all_on, 30, &p)) << pane_text(p);
    // The root filesystem has a row with figures.
    bool root_row = false;
    for (const std::string &line : p)
        if (line.size() > 52 && line.find(" /", 50) != std::string::npos && line.find('.') != std::string::npos &&
            line.find("not a real") == std::string::npos)
            root_row = true;
    EXPECT_TRUE(root_row) << pane_text(p);
    tm.type("jrv");
    ASSERT_TRUE(tm.wait_for(
        [](const pane &s) {
            return pane_has(s, "Hostname=") && !pane_has(s, "MountPoint") && !pane_has(s, "# of CPUs: ") &&
                   !pane_has(s, "Verbose Mode");
        },
        30, &p))
        << pane_text(p);
    tm.type("q");
}
