// pelk --replay in a real terminal. The program records a capture on a
// kernel root whose counters the test keeps moving, then replays it in a
// tmux window: stepped, jumped to by time, played; at every stop the
// screen shows the figures of the file's lines of that snapshot, panel by
// panel. A sorted rrd file with a damaged line replays too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/program.h"
#include "support/run_support.h"
#include "support/support.h"
#include "support/tmux.h"

using namespace pelk::test;

namespace {

// A copy of a sample root whose CPU, disk, interface and process counters
// move on every few milliseconds while it lives, rewritten in place with
// numbers of fixed width (a reading never sees half a rewrite's length).
struct moving_root {
    temp_dir dir;
    std::atomic<bool> stop{false};
    std::thread mover;
    unsigned long long tick = 0;
    uint32_t seed = 11;

    moving_root()
    {
        std::filesystem::copy(fixture_root("sysstat-root1"), dir.path, std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(dir.file("proc/4242"));
        write_file(dir.file("proc/4242/statm"), "25000 3000 500 100 0 2000 0\n");
        write_file(dir.file("proc/4242/cmdline"), std::string("busyapp\0--work\0", 15));
        // The moving files begin with the text they keep the length of.
        for (const char *f : {"proc/stat", "proc/diskstats", "proc/net/dev"})
            write_file(dir.file(f), "");
        move();
        mover = std::thread([this] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                move();
            }
        });
    }
    ~moving_root()
    {
        stop = true;
        mover.join();
    }
    uint32_t next(uint32_t below)
    {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    }
    void rewrite(const std::string &relative, const std::string &text)
    {
        // In place, no truncation: the length never changes.
        FILE *f = std::fopen(dir.file(relative).c_str(), "r+");
        if (!f)
            f = std::fopen(dir.file(relative).c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    void move()
    {
        tick++;
        static unsigned long long user, sys, wait, idle, rd, wr, busy, ib, ob, ip, op, put, pst, minflt;
        user += next(40);
        sys += next(15);
        wait += next(5);
        idle += 60 - next(20);
        rd += next(900);
        wr += next(400);
        busy += next(4);
        ib += next(30000);
        ob += next(9000);
        ip += next(40);
        op += next(20);
        put += next(3);
        pst += next(2);
        minflt += next(50);
        char text[2048];
        std::snprintf(text, sizeof text,
                      "cpu  %012llu 0 %012llu %012llu %012llu 0 0 0 0 0\n"
                      "cpu0 %012llu 0 %012llu %012llu %012llu 0 0 0 0 0\n"
                      "cpu1 %012llu 0 %012llu %012llu %012llu 0 0 0 0 0\n"
                      "intr 1\nctxt %012llu\nbtime 1\nprocesses %012llu\nprocs_running 3\nprocs_blocked 0\n",
                      user, sys, wait, idle, user / 2, sys / 2, wait / 2, idle / 2, user - user / 2, sys - sys / 2,
                      wait - wait / 2, idle - idle / 2, tick * 37, tick);
        rewrite("proc/stat", text);
        std::snprintf(text, sizeof text,
                      "   8       0 sda %010llu 0 %012llu 0 %010llu 0 %012llu 0 0 %010llu 0\n"
                      "   8      16 sdb %010llu 0 %012llu 0 %010llu 0 %012llu 0 0 %010llu 0\n",
                      rd / 8, rd * 2, wr / 8, wr * 2, busy, rd / 16, rd, wr / 16, wr, busy / 2);
        rewrite("proc/diskstats", text);
        std::snprintf(text, sizeof text,
                      "Inter-|   Receive                                                |  Transmit\n"
                      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop "
                      "fifo colls carrier compressed\n"
                      "    lo: %012llu %010llu 0 0 0 0 0 0 %012llu %010llu 0 0 0 0 0 0\n"
                      "  eth0: %012llu %010llu 0 0 0 0 0 0 %012llu %010llu 0 0 0 0 0 0\n",
                      ib / 4, ip / 4, ib / 4, ip / 4, ib, ip, ob, op);
        rewrite("proc/net/dev", text);
        std::snprintf(text, sizeof text,
                      "4242 (busyapp) R 1 4242 4242 0 -1 4194304 %010llu 0 0 0 %010llu %010llu 0 0 20 0 1 0 "
                      "257400 102400000 3000 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n",
                      minflt, put, pst);
        rewrite("proc/4242/stat", text);
    }
};

using line_map = std::map<std::string, std::vector<std::string>>;   // "CPU_ALL,T0003" -> fields

// The data lines of a capture file by section and tag ("TOP,T0002,4242"
// for a TOP line), split at commas.
line_map data_lines(const std::string &text)
{
    line_map m;
    for (const std::string &line : split_lines(text)) {
        std::vector<std::string> f = fields(line);
        if (f.size() < 3)
            continue;
        if (f[0] == "TOP" && f.size() >= 14 && std::isdigit(static_cast<unsigned char>(f[1][0])))
            m["TOP," + f[2] + "," + std::to_string(std::stoi(f[1]))] = f;
        else
            m[f[0] + "," + f[1]] = f;
    }
    return m;
}

double number(const std::string &text)
{
    return std::stod(text);
}

std::string format(const char *fmt, double a, double b, double c, double d)
{
    char out[256];
    std::snprintf(out, sizeof out, fmt, a, b, c, d);
    return out;
}

// A size of the memory panel: "-" for one the kernel did not give ("-0.0").
std::string size_cell(const std::string &v)
{
    char out[64];
    if (v[0] == '-')
        std::snprintf(out, sizeof out, "%8s", "-");
    else
        std::snprintf(out, sizeof out, "%8.1f", number(v));
    return out;
}

// What each panel must show for snapshot tag, from the file's lines.
std::vector<std::pair<std::string, std::string>> expected_rows(const line_map &lines, const std::string &tag)
{
    std::vector<std::pair<std::string, std::string>> rows;
    auto line = [&](const std::string &key) -> const std::vector<std::string> & {
        static const std::vector<std::string> none;
        auto it = lines.find(key);
        return it == lines.end() ? none : it->second;
    };
    const auto &all = line("CPU_ALL," + tag);
    const auto &cpu1 = line("CPU01," + tag);
    const auto &mem = line("MEM," + tag);
    const auto &proc = line("PROC," + tag);
    const auto &net = line("NET," + tag);
    const auto &packets = line("NETPACKET," + tag);
    const auto &busy = line("DISKBUSY," + tag);
    const auto &read = line("DISKREAD," + tag);
    const auto &write = line("DISKWRITE," + tag);
    const auto &xfer = line("DISKXFER," + tag);
    const auto &vm = line("VM," + tag);
    const auto &top = line("TOP," + tag + ",4242");
    if (all.size() < 6 || cpu1.size() < 6 || mem.size() < 17 || proc.size() < 5 || net.size() < 6 ||
        packets.size() < 6 || busy.size() < 3 || read.size() < 3 || write.size() < 3 || xfer.size() < 3 ||
        vm.size() < 3) {
        ADD_FAILURE() << "the capture lacks lines of " << tag;
        return rows;
    }
    rows.push_back({"CPU", "Avg" + format("%5.1f %5.1f %5.1f  %5.1f|", number(all[2]), number(all[3]),
                                          number(all[4]), number(all[5]))});
    rows.push_back({"CPU 1", " 1 " + format("%5.1f %5.1f %5.1f  %5.1f|", number(cpu1[2]), number(cpu1[3]),
                                             number(cpu1[4]), number(cpu1[5]))});
    rows.push_back({"memory", "Total MB    " + size_cell(mem[2]) + " " + size_cell(mem[3]) + " " +
                                  size_cell(mem[4]) + " " + size_cell(mem[5])});
    char text[256];
    std::snprintf(text, sizeof text, "RunQueue       %8lld", static_cast<long long>(number(proc[2])));
    rows.push_back({"kernel", text});
    std::snprintf(text, sizeof text, "ContextSwitch  %8.1f", number(proc[4]));
    rows.push_back({"kernel rate", text});
    // NET: lo and eth0 read, then lo and eth0 write (the header's order).
    std::snprintf(text, sizeof text, "  eth0 %7.1f %7.1f    %6.1f   %6.1f", number(net[3]), number(net[5]),
                  number(packets[3]), number(packets[5]));
    rows.push_back({"network", text});
    std::snprintf(text, sizeof text, "sda      %3.0f%% %8.1f %8.1fKB/s %6.1f", number(busy[2]), number(read[2]),
                  number(write[2]), number(xfer[2]));
    rows.push_back({"disks", text});
    std::snprintf(text, sizeof text, "nr_dirty    =%9lld", static_cast<long long>(number(vm[2])));
    rows.push_back({"virtual memory", text});
    // The first interval lists no process: it measures from start-up.
    if (tag != "T0001" && top.size() < 14)
        ADD_FAILURE() << "no TOP line of the busy process in " << tag;
    if (top.size() >= 14) {
        // pid, %CPU, Size, ResSet, ResText, ResData, the library size the
        // file does not hold, ShdLib, the minor and the major faults.
        std::snprintf(text, sizeof text, "%7d %5.1f %5s %5s %5s %5s %5s %5s %4s %4s busyapp", 4242,
                      number(top[3]), top[6].c_str(), top[7].c_str(), top[8].c_str(), top[9].c_str(), "-",
                      top[10].c_str(), top[12].c_str(), top[11].c_str());
        rows.push_back({"top processes", text});
    }
    return rows;
}

// pelk in a tmux window, its exit status written to a file when it ends.
struct replay_window {
    temp_dir dir;
    std::unique_ptr<tmux_session> tm;
    replay_window(int cols, int rows, const std::string &file, const std::string &keys)
    {
        std::string d = shell_quote(dir.path);
        std::string command = "unset LINES COLUMNS; PELK=" + keys + " " + shell_quote(pelk_binary()) +
                              " --replay " + shell_quote(file) + "; echo $? > " + d + "/status.tmp; mv " + d +
                              "/status.tmp " + d + "/status; exec sleep 600";
        tm = std::make_unique<tmux_session>(cols, rows, command);
    }
    int status()
    {
        int v = -1;
        tm->wait_for(
            [&](const pane &) {
                std::ifstream in(dir.file("status"));
                return static_cast<bool>(in >> v);
            },
            patience);
        return v;
    }
};

bool shows_all(const pane &p, const std::vector<std::pair<std::string, std::string>> &rows)
{
    for (const auto &[panel, text] : rows)
        if (!pane_has(p, text))
            return false;
    return true;
}

std::string missing(const pane &p, const std::vector<std::pair<std::string, std::string>> &rows)
{
    std::string out;
    for (const auto &[panel, text] : rows)
        if (!pane_has(p, text))
            out += panel + ": \"" + text + "\"\n";
    return out;
}

// Records snapshots one second apart on the moving root with the program.
std::string record(moving_root &root, const std::string &file, const std::vector<std::string> &extra, int count)
{
    std::vector<std::string> args = {"-F", file, "-s", "1", "-c", std::to_string(count), "-t"};
    args.insert(args.end(), extra.begin(), extra.end());
    started_program run(args, {{"PELKDEBUG", "1"}, {"PELK_ROOT", root.dir.path}});
    EXPECT_EQ(run.wait(std::chrono::seconds(60)), 0) << run.err();
    return read_file(file);
}

TEST(replay_e2e, steps_jumps_and_plays_showing_the_figures_of_the_file)
{
    NEED_TMUX();
    moving_root root;
    temp_dir dir;
    const std::string file = dir.file("moving.pelk");
    std::string text = record(root, file, {}, 6);
    line_map lines = data_lines(text);
    ASSERT_TRUE(lines.count("ZZZZ,T0006")) << text;

    replay_window w(110, 80, file, "cmVkntD");
    pane p;
    // Panels x snapshots: where the keys lead, what the screen shows.
    auto at = [&](const std::string &tag, bool playing = false) {
        SCOPED_TRACE(tag);
        auto rows = expected_rows(lines, tag);
        ASSERT_FALSE(rows.empty());
        std::string title = "replay " + tag + " of 6";
        bool seen = w.tm->wait_for(
            [&](const pane &s) {
                return pane_has(s, title) && shows_all(s, rows) && pane_has(s, "playing") == playing;
            },
            patience, &p);
        EXPECT_TRUE(seen) << missing(p, rows) << pane_text(p);
    };
    at("T0001");
    w.tm->key("Right");
    w.tm->key("Right");
    at("T0003");
    // The time of T0005's time line, typed after "/".
    const std::string clock = lines.at("ZZZZ,T0005")[2];
    w.tm->type("/" + clock);
    ASSERT_TRUE(w.tm->wait_for([&](const pane &s) { return pane_has(s, "/" + clock + "_"); }, patience, &p))
        << pane_text(p);
    w.tm->key("Enter");
    at("T0005");
    w.tm->key("Home");
    at("T0001");
    w.tm->key("End");
    at("T0006");
    w.tm->key("PageUp");
    at("T0001");
    // Played from the first: a snapshot a second, up to the last.
    w.tm->type(" ");
    at("T0006", true);
    w.tm->type(" ");
    at("T0006");
    w.tm->type("q");
    EXPECT_EQ(w.status(), 0);
}

// The snapshot shown and the count, from the title ("replay T0005 of 7"),
// or {0, 0}.
std::pair<int, int> position(const pane &p)
{
    if (p.empty())
        return {0, 0};
    size_t at = p[0].find("replay T");
    int shown = 0, count = 0;
    if (at == std::string::npos || std::sscanf(p[0].c_str() + at, "replay T%d of %d", &shown, &count) != 2)
        return {0, 0};
    return {shown, count};
}

// A file the program is still writing: playing at its end shows each new
// snapshot as it is written, and End reads what was added since.
TEST(replay_e2e, a_file_still_being_written_is_followed_to_its_latest_snapshot)
{
    NEED_TMUX();
    moving_root root;
    temp_dir dir;
    const std::string file = dir.file("live.pelk");
    started_program run({"-F", file, "-s", "1", "-c", "12"}, {{"PELKDEBUG", "1"}, {"PELK_ROOT", root.dir.path}});
    ASSERT_TRUE(wait_until([&] { return contains(read_file(file), "ZZZZ,T0002"); }, std::chrono::seconds(30)));
    replay_window w(110, 30, file, "c");
    pane p;
    ASSERT_TRUE(w.tm->wait_for([](const pane &s) { return position(s).first == 1; }, patience, &p)) << pane_text(p);
    w.tm->key("End");
    w.tm->type(" ");
    // At the last snapshot, then at a later last one.
    int first_last = 0;
    ASSERT_TRUE(w.tm->wait_for(
        [&](const pane &s) {
            auto [shown, count] = position(s);
            if (shown == count && shown >= 2)
                first_last = first_last ? first_last : shown;
            return first_last && shown == count && shown > first_last;
        },
        2 * patience, &p))
        << pane_text(p);
    w.tm->type(" ");
    ASSERT_EQ(run.wait(std::chrono::seconds(60)), 0);
    w.tm->key("End");
    EXPECT_TRUE(w.tm->wait_for([](const pane &s) { return pane_has(s, "replay T0012 of 12"); }, patience, &p))
        << pane_text(p);
    w.tm->type("q");
    EXPECT_EQ(w.status(), 0);
}

TEST(replay_e2e, a_sorted_rrd_file_with_a_damaged_line)
{
    NEED_TMUX();
    moving_root root;
    temp_dir dir;
    std::string text = record(root, dir.file("rrd.pelk"), {"-R"}, 3);
    std::vector<std::string> sorted = split_lines(text);
    sorted.push_back("rrdtool update cpu.rrd 12x:1:2");
    std::sort(sorted.begin(), sorted.end());
    std::string out;
    for (const std::string &l : sorted)
        out += l + "\n";
    write_file(dir.file("sorted.pelk"), out);
    // The machine's share in the second snapshot, from cpu.rrd's lines.
    std::vector<std::string> cpu;
    for (const std::string &l : sorted)
        if (l.compare(0, 23, "rrdtool update cpu.rrd ") == 0 && l.find("12x") == std::string::npos)
            cpu.push_back(l.substr(23));
    ASSERT_EQ(cpu.size(), 3u) << out;
    std::vector<std::string> v;
    std::string second = cpu[1];
    for (size_t at = 0, colon; (colon = second.find(':', at)) != std::string::npos || at < second.size();
         at = colon + 1) {
        v.push_back(second.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        if (colon == std::string::npos)
            break;
    }
    ASSERT_EQ(v.size(), 5u) << second;
    std::string avg = "Avg" + format("%5.1f %5.1f %5.1f  %5.1f|", number(v[1]), number(v[2]), number(v[3]),
                                     number(v[4]));

    replay_window w(110, 40, dir.file("sorted.pelk"), "c");
    pane p;
    EXPECT_TRUE(w.tm->wait_for(
        [](const pane &s) { return pane_has(s, "replay T0001 of 3") && pane_has(s, "1 damaged line skipped"); },
        patience, &p))
        << pane_text(p);
    w.tm->key("Right");
    EXPECT_TRUE(w.tm->wait_for([&](const pane &s) { return pane_has(s, "replay T0002 of 3") && pane_has(s, avg); },
                               patience, &p))
        << avg << "\n" << pane_text(p);
    w.tm->type("q");
    EXPECT_EQ(w.status(), 0);
}

} // namespace
