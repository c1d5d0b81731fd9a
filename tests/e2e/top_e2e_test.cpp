// The top-process panel in a real terminal: its four modes, the wide and
// narrow headings, the first interval's message, full command lines and
// minimum mode, with a busy process the test starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/support.h"
#include "support/tmux.h"

using namespace pelk::test;

namespace {

// A shell spinning through a link whose name holds a blank and a ")".
struct spinner {
    temp_dir dir;
    pid_t pid = -1;
    spinner()
    {
        std::string link = dir.file("spin x) R");
        std::filesystem::create_symlink("/bin/sh", link);
        pid = fork();
        if (pid == 0) {
            execl(link.c_str(), link.c_str(), "-c", "while :; do :; done", "full-arg", static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~spinner()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// The rows of the process list: those under the heading row that begin
// with a process id.
std::vector<std::string> process_rows(const pane &p, const std::string &heading)
{
    std::vector<std::string> rows;
    size_t r = 0;
    while (r < p.size() && p[r].find(heading) == std::string::npos)
        r++;
    auto is_process = [](const std::string &row) {
        size_t first = row.find_first_not_of(' ', 1);
        return first != std::string::npos && std::isdigit(static_cast<unsigned char>(row[first]));
    };
    // Modes 3 to 5 have a second heading row; mode 1 lists from the next.
    r++;
    if (r < p.size() && !is_process(p[r]))
        r++;
    for (; r < p.size() && is_process(p[r]); r++)
        rows.push_back(p[r]);
    return rows;
}

} // namespace

TEST(e2e_top, modes_headings_command_lines_and_minimum_mode)
{
    if (!tmux_available())
        GTEST_SKIP() << "tmux is not installed (tools/deps.sh --test installs it)";
    spinner busy;
    std::string pid = std::to_string(busy.pid);
    // Tall: room for more processes than a loaded machine keeps busy, so
    // that minimum mode has some to leave out.
    tmux_session tm(120, 200,
                    "unset LINES COLUMNS; PELK=t " + shell_quote(pelk_binary()) + " -s 1; exec sleep 600");
    pane p;
    auto shows = [&](const std::string &text) {
        return tm.wait_for([&](const pane &s) { return pane_has(s, text); }, patience, &p);
    };
    ASSERT_TRUE(shows("please wait - information being collected")) << pane_text(p);
    EXPECT_TRUE(pane_has(p, "mode=3 (1=Basic, 3=Perf 4=Size 5=I/O)")) << pane_text(p);

    // 120 columns: the wide heading, and our process with its whole name.
    const std::string wide = "  PID       %CPU    Size     Res    Res     Res     Res    Shared    Faults  Command";
    ASSERT_TRUE(tm.wait_for(
        [&](const pane &s) {
            for (const std::string &row : process_rows(s, wide))
                if (row.find(" " + pid + " ") != std::string::npos && row.find("spin x) R") != std::string::npos)
                    return true;
            return false;
        },
        patience, &p))
        << pane_text(p);
    EXPECT_FALSE(pane_has(p, "please wait"));

    // 119 columns: the narrow one.
    tm.resize(119, 200);
    ASSERT_TRUE(shows("  PID    %CPU  Size   Res   Res   Res   Res Shared   Faults Command")) << pane_text(p);

    tm.type("1");
    ASSERT_TRUE(shows("  PID      PPID  Pgrp Nice Prior Status    proc-Flag Command")) << pane_text(p);
    EXPECT_TRUE(tm.wait_for(
        [&](const pane &s) {
            for (const std::string &row : process_rows(s, "PPID  Pgrp"))
                if (row.find(" " + pid + " ") != std::string::npos && row.find("Running ") != std::string::npos)
                    return true;
            return false;
        },
        patience, &p))
        << pane_text(p);
    tm.type("4");
    ASSERT_TRUE(shows("mode=4 (1=Basic")) << pane_text(p);
    tm.type("5");
    ASSERT_TRUE(shows("mode=5 (1=Basic")) << pane_text(p);
    // Mode 5: the I/O rate of each process before its name.
    ASSERT_TRUE(shows("  PID    %CPU  Size   Res   Res   Res   Res Shared   Faults     I/O Command")) << pane_text(p);

    // u: the full command line instead of the name.
    tm.type("3u");
    ASSERT_TRUE(shows("  PID    %CPU ResSize    Command")) << pane_text(p);
    ASSERT_TRUE(shows("spin x) R -c while :; do :; done full-arg")) << pane_text(p);
    tm.type("u");
    ASSERT_TRUE(shows("  PID    %CPU  Size   Res")) << pane_text(p);

    // Minimum mode: the list stops at the first process below 0.1 %.
    const std::string narrow = "  PID    %CPU  Size   Res   Res   Res   Res Shared   Faults Command";
    // An update is looked at once it has reached the bottom of the frame.
    auto whole = [](const pane &s) {
        return !s.empty() && s.back().size() > 1 && s.back()[0] == 'm' && s.back().back() == 'j';
    };
    ASSERT_TRUE(tm.wait_for(
        [&](const pane &s) {
            std::vector<std::string> rows = process_rows(s, narrow);
            return whole(s) && !rows.empty() && std::atof(rows.back().c_str() + 9) < 0.1;
        },
        patience, &p))
        << pane_text(p);
    size_t all_rows = process_rows(p, narrow).size();
    tm.type(".");
    ASSERT_TRUE(tm.wait_for(
        [&](const pane &s) {
            if (!whole(s))
                return false;
            std::vector<std::string> rows = process_rows(s, narrow);
            if (rows.empty() || rows.size() >= all_rows)
                return false;
            for (const std::string &row : rows)
                if (std::atof(row.c_str() + 9) < 0.1)
                    return false;
            return true;
        },
        patience, &p))
        << pane_text(p);
    tm.type("q");
}
