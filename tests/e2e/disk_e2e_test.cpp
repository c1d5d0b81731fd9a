// The disk panels in a real terminal: the busy map, both disk I/O styles
// and the verbose disk row, first on a kernel root whose disk counters the
// test advances as time passes, then on this machine with a disk doing I/O.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/support.h"
#include "support/tmux.h"

using namespace pelk::test;

namespace {

// pelk -s 1 in a tmux window, the start-up keys given through PELK.
std::unique_ptr<tmux_session> start_pelk(const std::string &env)
{
    std::string command = "unset PELK LINES COLUMNS; " + env + " " + shell_quote(pelk_binary()) + " -s 1; exec sleep 600";
    return std::make_unique<tmux_session>(130, 60, command);
}

// The screen row that holds text, or -1.
int row_of(const pane &p, const std::string &text)
{
    for (size_t r = 0; r < p.size(); r++)
        if (p[r].find(text) != std::string::npos)
            return static_cast<int>(r);
    return -1;
}

std::string row_starting(const pane &p, const std::string &start)
{
    for (const std::string &r : p) {
        size_t at = r.find_first_not_of(" x|");
        if (at != std::string::npos && r.compare(at, start.size(), start) == 0)
            return r;
    }
    return "";
}

// A kernel root with three disks whose busy time grows with the clock:
// sda 90 % busy, sdb 50 %, sdc idle. Each call of advance() rewrites
// diskstats for the time now.
struct busy_root {
    temp_dir dir;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    busy_root()
    {
        write_file(dir.file("proc/stat"), read_file(fixture_root("sysstat-root1") + "/proc/stat"));
        write_file(dir.file("proc/meminfo"), read_file(fixture_root("sysstat-root1") + "/proc/meminfo"));
        write_file(dir.file("proc/diskstats"), "");
        advance();
    }
    void advance()
    {
        long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start).count()) + 1000;
        auto line = [&](const char *name, int minor, double share, long kb_per_s) {
            long io = static_cast<long>(ms * share);
            long sectors = ms * kb_per_s * 2 / 1000;
            return "   8 " + std::to_string(minor) + " " + name + " " + std::to_string(ms) + " 0 " +
                   std::to_string(sectors) + " 0 " + std::to_string(ms / 2) + " 0 " + std::to_string(sectors / 3) +
                   " 0 0 " + std::to_string(io) + " 0\n";
        };
        std::string text = line("sda", 0, 0.9, 3000) + line("sdb", 16, 0.5, 600) + line("sdc", 32, 0.0, 0);
        // Rewritten in place with one write (pelk keeps the file open); the
        // numbers only grow, so the text never gets shorter.
        int fd = open(dir.file("proc/diskstats").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ssize_t n = pwrite(fd, text.data(), text.size(), 0);
            (void)n;
            close(fd);
        }
    }
};

} // namespace

TEST(e2e_disk, map_styles_and_verbose_row_on_a_busy_root)
{
    NEED_TMUX();
    busy_root root;
    auto tm = start_pelk("PELK=o PELK_ROOT=" + shell_quote(root.dir.path));
    pane p;
    // The map: one cell per disk by its place in the table.
    auto map_shows = [&](const pane &s) {
        root.advance();
        int r = row_of(s, "hdisk0 to 63 ");
        if (r < 0)
            return false;
        size_t at = s[static_cast<size_t>(r)].find("hdisk0 to 63 ") + 13;
        return s[static_cast<size_t>(r)].compare(at, 3, "#O_") == 0;
    };
    ASSERT_TRUE(tm->wait_for(map_shows, patience, &p)) << pane_text(p);
    EXPECT_GE(row_of(p, "Disk %Busy Map"), 0);

    // Statistics style: rows of sda, sdb and sdc with their busy figures.
    tm->type("D");
    auto stats_show = [&](const pane &s) {
        root.advance();
        std::string a = row_starting(s, "sda ");
        std::string b = row_starting(s, "sdb ");
        return row_of(s, "DiskName Busy    Read    Write") >= 0 && a.find("KB/s") != std::string::npos &&
               (a.find(" 89%") != std::string::npos || a.find(" 90%") != std::string::npos ||
                a.find(" 91%") != std::string::npos) &&
               (b.find(" 49%") != std::string::npos || b.find(" 50%") != std::string::npos ||
                b.find(" 51%") != std::string::npos);
    };
    ASSERT_TRUE(tm->wait_for(stats_show, patience, &p)) << pane_text(p);
    EXPECT_GE(row_of(p, "(/proc/diskstats)"), 0);

    // Graph style: sda's 90 % split by kilobytes, a quarter written (one
    // column per 2 %: about 12 W then 34 R), and the peak marker after it.
    tm->type("d");
    auto graph_shows = [&](const pane &s) {
        root.advance();
        std::string a = row_starting(s, "sda ");
        size_t bar = a.find("|W");
        if (row_of(s, "DiskName Busy  Read WriteKB|0") < 0 || bar == std::string::npos)
            return false;
        size_t w_end = a.find_first_not_of('W', bar + 1);
        size_t r_end = a.find_first_not_of('R', w_end);
        size_t w = w_end - bar - 1, r = r_end - w_end;
        return w >= 11 && w <= 13 && r >= 33 && r <= 35 && a.find('>', r_end) != std::string::npos;
    };
    ASSERT_TRUE(tm->wait_for(graph_shows, patience, &p)) << pane_text(p);

    // The verbose row names the busiest disk.
    tm->type("v");
    auto verbose_shows = [&](const pane &s) {
        root.advance();
        return row_of(s, " DANGER -> Top Disk      sda %busy  ") >= 0;
    };
    ASSERT_TRUE(tm->wait_for(verbose_shows, patience, &p)) << pane_text(p);
    tm->type("q");
}

// This machine's own disks, one of them written with direct I/O while the
// test watches the graph.
TEST(e2e_disk, a_disk_doing_io_on_this_machine)
{
    NEED_TMUX();
    temp_dir dir;   // on the disk that holds the temporary directory
    auto tm = start_pelk("PELK=d");
    pane p;
    ASSERT_TRUE(tm->wait_for([](const pane &s) { return row_of(s, "DiskName Busy  Read WriteKB|0") >= 0; }, patience,
                             &p))
        << pane_text(p);

    // Rewrites one 32 MB file, bypassing the page cache, until stopped.
    pid_t writer = fork();
    if (writer == 0) {
        setpgid(0, 0);
        std::string loop = "while :; do dd if=/dev/zero of=" + shell_quote(dir.file("io")) +
                           " bs=1M count=32 oflag=direct conv=notrunc 2>/dev/null; done";
        execl("/bin/sh", "sh", "-c", loop.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(writer, 0);
    setpgid(writer, writer);
    // A disk row ("vda   37%    0.0 51200.0|WWWW...") whose bar holds writes.
    auto writes_shown = [](const pane &s) {
        for (const std::string &r : s) {
            if (r.size() < 40 || r.compare(28, 2, "|W") != 0 || r.find("KB|0") != std::string::npos)
                continue;
            if (r[12] >= '0' && r[12] <= '9' && r[13] == '%')
                return true;
        }
        return false;
    };
    bool seen = tm->wait_for(writes_shown, patience, &p);
    kill(-writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_TRUE(seen) << pane_text(p);
    if (std::getenv("PELK_SHOW_PANE"))
        std::fprintf(stderr, "%s\n", pane_text(p).c_str());
    tm->type("q");
}
