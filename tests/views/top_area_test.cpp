// Whole capture runs on this machine with a busy process the test starts:
// its name holds a blank and a ")", so every field after the name would
// shift if the name were cut at its first blank or at the first ")".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/support.h"

using namespace pelk::test;

namespace {

const char *const busy_name = "busy x) R 1";

// A shell spinning at full speed, started through a link named busy_name,
// so the kernel calls the process by that name.
struct busy_process {
    temp_dir dir;
    pid_t pid = -1;
    std::string link;
    busy_process()
    {
        link = dir.file(busy_name);
        std::filesystem::create_symlink("/bin/sh", link);
        pid = fork();
        if (pid == 0) {
            execl(link.c_str(), link.c_str(), "-c", "while :; do :; done", "spin-arg", static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~busy_process()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::string command_line() const { return link + " -c while :; do :; done spin-arg"; }
};

std::string capture(const std::vector<std::string> &options, const temp_dir &out)
{
    std::vector<std::string> args = {"-F", out.file("run.pelk")};
    args.insert(args.end(), options.begin(), options.end());
    run_result r = run_pelk(args, {{"PELKDEBUG", "1"}}, out.path, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(out.file("run.pelk"));
}

// The TOP data lines (not the two header lines).
std::vector<std::vector<std::string>> top_lines(const std::string &text)
{
    std::vector<std::vector<std::string>> out;
    for (const std::string &line : lines_starting(text, "TOP,")) {
        if (line.rfind("TOP,%", 0) == 0 || line.rfind("TOP,+PID", 0) == 0)
            continue;
        std::vector<std::string> f;
        size_t start = 0;
        for (int k = 0; k < 13; k++) {
            size_t comma = line.find(',', start);
            if (comma == std::string::npos)
                break;
            f.push_back(line.substr(start, comma - start));
            start = comma + 1;
        }
        f.push_back(line.substr(start));   // the name: everything after the 13th comma
        out.push_back(f);
    }
    return out;
}

std::string pid_field(pid_t pid)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%07d", static_cast<int>(pid));
    return buf;
}

// User and system time of process pid so far, in clock ticks.
long cpu_ticks(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream in(stat.substr(end + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int k = 3; k <= 15 && in >> field; k++) {
        if (k == 14)
            utime = std::atol(field.c_str());
        if (k == 15)
            stime = std::atol(field.c_str());
    }
    return utime + stime;
}

} // namespace

TEST(top_area, busy_process_in_top_and_uarg)
{
    busy_process busy;
    temp_dir out;
    // What the kernel says the process had over the run, as % of one CPU.
    auto start = std::chrono::steady_clock::now();
    long ticks_before = cpu_ticks(busy.pid);
    std::string text = capture({"-T", "-s", "1", "-c", "4"}, out);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double kernel_share = 100.0 * static_cast<double>(cpu_ticks(busy.pid) - ticks_before) /
                          static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
    double sum = 0;
    std::vector<std::string> headers = lines_starting(text, "TOP,");
    ASSERT_GE(headers.size(), 2u);
    EXPECT_EQ(headers[0], "TOP,%CPU Utilisation");
    EXPECT_EQ(headers[1], "TOP,+PID,Time,%CPU,%Usr,%Sys,Size,ResSet,ResText,ResData,ShdLib,MajorFault,MinorFault,Command");
    int seen = 0;
    for (const auto &f : top_lines(text)) {
        ASSERT_EQ(f.size(), 14u);
        EXPECT_NE(f[2], "T0001");   // the first interval has nothing to pair
        if (f[1] != pid_field(busy.pid))
            continue;
        seen++;
        EXPECT_EQ(f[13], busy_name);
        double cpu = std::atof(f[3].c_str());
        // One CPU's worth when the machine has one to spare; a shared,
        // saturated machine gives it less, never more.
        EXPECT_GT(cpu, 0.0) << f[3];
        EXPECT_LE(cpu, 105.0) << f[3];
        sum += cpu;
        EXPECT_GT(std::atoll(f[7].c_str()), 0) << "resident size";
    }
    EXPECT_GE(seen, 2);   // T0002 to T0004
    // On the whole, what the kernel gave it: a full CPU alone, a share of
    // one on a loaded machine.
    if (seen > 0) {
        EXPECT_NEAR(sum / seen, kernel_share, 10.0 + 0.3 * kernel_share) << "the kernel says " << kernel_share;
    }
    std::vector<std::string> uarg = lines_starting(text, "UARG,");
    ASSERT_FALSE(uarg.empty());
    EXPECT_EQ(uarg[0], "UARG,+Time,PID,ProgName,FullCommand");
    int ours = 0;
    for (const std::string &line : uarg) {
        if (line.find("," + pid_field(busy.pid) + ",") == std::string::npos)
            continue;
        ours++;
        EXPECT_EQ(line.substr(line.find(',', 5)), "," + pid_field(busy.pid) + "," + busy_name + "," +
                                                       busy.command_line());
    }
    EXPECT_EQ(ours, 1);
}

// -C lists only the named commands; -I drops what is below its percentage.
TEST(top_area, command_filter_and_threshold)
{
    busy_process busy;
    {
        temp_dir out;
        std::string text = capture({"-t", "-C", "busy x:nothing-else", "-s", "1", "-c", "3"}, out);
        auto lines = top_lines(text);
        ASSERT_FALSE(lines.empty());
        for (const auto &f : lines)
            EXPECT_EQ(f[13], busy_name);
    }
    {
        temp_dir out;
        // A low bar: on a saturated machine the busy process gets well
        // under one CPU's worth, and it must still be listed.
        std::string text = capture({"-t", "-I", "5", "-s", "1", "-c", "3"}, out);
        auto lines = top_lines(text);
        bool found = false;
        for (const auto &f : lines) {
            EXPECT_GE(std::atof(f[3].c_str()), 5.0) << f[13];   // above 5, written to one place
            found = found || f[1] == pid_field(busy.pid);
        }
        EXPECT_TRUE(found);
    }
}
