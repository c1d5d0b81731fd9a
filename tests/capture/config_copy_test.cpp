#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/config_copy.h"
#include "support/program.h"
#include "support/run_support.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;
namespace fs = std::filesystem;

namespace {

std::string item(const std::string &text, int first = 0, int width = 3)
{
    capture_file fp;
    int lineno = first;
    bbbp_item(fp, lineno, "x", text, width);
    EXPECT_EQ(lineno - first, bbbp_item_lines(text));
    return std::string(pending(fp));
}

// The copied lines of a section, without their numbers: "name,value".
std::vector<std::string> copied_lines(const std::string &text)
{
    std::vector<std::string> out;
    for (const std::string &l : lines_starting(text, "BBBP,")) {
        size_t c2 = l.find(',', 5);
        if (l.find(',', c2 + 1) != std::string::npos)
            out.push_back(l.substr(c2 + 1));
    }
    return out;
}

} // namespace

// What one output line becomes: a spreadsheet would read a leading sign as
// a formula, so it is replaced; commas stay inside the field and quotes are
// doubled (one valid quoted field); control characters cannot end the line
// or reach a terminal, and tabs keep the columns they aligned.
TEST(config_copy, lines_of_an_item)
{
    struct {
        const char *what, *text, *lines;
    } cases[] = {
        {"nothing: the title only", "", "BBBP,000,x\n"},
        {"first characters replaced", "+a\n*b\n-c--\n/d\n=e\nf+\n",
         "BBBP,000,x\nBBBP,001,x,\"pa\"\nBBBP,002,x,\"mb\"\nBBBP,003,x,\"nc--\"\nBBBP,004,x,\"dd\"\n"
         "BBBP,005,x,\"ee\"\nBBBP,006,x,\"f+\"\n"},
        {"commas, quotes and empty lines", "a,b,c\n\nsay \"hi\"\n\"\n",
         "BBBP,000,x\nBBBP,001,x,\"a,b,c\"\nBBBP,002,x,\"\"\nBBBP,003,x,\"say \"\"hi\"\"\"\nBBBP,004,x,\"\"\"\"\n"},
        {"a last line without its end", "one\ntwo", "BBBP,000,x\nBBBP,001,x,\"one\"\nBBBP,002,x,\"two\"\n"},
        {"control characters", "e\x1b]2;PWN\x07\rCPU_ALL,T0001,99\x7f\n",
         "BBBP,000,x\nBBBP,001,x,\"e?]2;PWN??CPU_ALL,T0001,99?\"\n"},
        {"tabs to the next column of eight", "processor\t: 0\n\tx\tyy\t\n",
         "BBBP,000,x\nBBBP,001,x,\"processor       : 0\"\nBBBP,002,x,\"        x       yy      \"\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(item(c.text), c.lines) << c.what;
    EXPECT_EQ(item("a\n", 999, 4), "BBBP,0999,x\nBBBP,1000,x,\"a\"\n");
}

TEST(config_copy, at_most_2048_lines_and_long_lines_in_pieces)
{
    std::string many;
    for (int i = 0; i < 2100; i++)
        many += "line " + std::to_string(i) + "\n";
    std::vector<std::string> lines = split_lines(item(many));
    ASSERT_EQ(lines.size(), 1u + 2048u);
    EXPECT_EQ(lines.back(), "BBBP,2048,x,\"line 2047\"");

    std::vector<std::string> pieces = split_lines(item(std::string(5000, 'a') + "\nb\n"));
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[1], "BBBP,001,x,\"" + std::string(4095, 'a') + "\"");
    EXPECT_EQ(pieces[2], "BBBP,002,x,\"" + std::string(905, 'a') + "\"");
    EXPECT_EQ(pieces[3], "BBBP,003,x,\"b\"");
}

// The section on a replayed root: the root's own files under their item
// names, numbered across the items; programs that are not installed give
// their titles only; it follows the section headers and comes before the
// first snapshot, in both forms.
TEST(config_copy, section_of_a_capture_run)
{
    temp_dir root;
    write_file(root.file("proc/stat"), read_file(fixture_root("sysstat-root1") + "/proc/stat"));
    write_file(root.file("proc/diskstats"), "   8       0 sda 1 2 3 4 5 6 7 8 0 9 10\n");
    write_file(root.file("proc/version"), "Linux version 5.0.9\n");
    write_file(root.file("etc/os-release"), "NAME=\"Test\"\n");
    write_file(root.file("etc/redhat-release"), "-before\n");   // after os-release in name order
    for (int rrd = 0; rrd <= 1; rrd++) {
        SCOPED_TRACE(rrd ? "rrd" : "spreadsheet");
        std::vector<std::string> args = {"-s", "60", "-c", "1"};
        if (rrd)
            args.push_back("-R");
        std::vector<std::string> lines = split_lines(capture_run(root.path, args));
        std::vector<std::string> titles, copied;
        size_t first = lines.size(), last = 0, headers_end = 0, first_snapshot = lines.size();
        for (size_t i = 0; i < lines.size(); i++) {
            const std::string &l = lines[i];
            if (l.compare(0, 5, "BBBP,") == 0) {
                first = std::min(first, i);
                last = i;
                char want[32];
                std::snprintf(want, sizeof want, "BBBP,%03zu,", titles.size() + copied.size());
                EXPECT_EQ(l.compare(0, std::string(want).size(), want), 0) << l;
                size_t c2 = l.find(',', 5);
                size_t c3 = l.find(',', c2 + 1);
                (c3 == std::string::npos ? titles : copied).push_back(l.substr(c2 + 1));
            } else if (l.compare(0, 4, "PROC") == 0 && first == lines.size()) {
                headers_end = i;
            } else if ((l.compare(0, 5, "ZZZZ,") == 0 || l.compare(0, 8, "rrdtool ") == 0) &&
                       first_snapshot == lines.size()) {
                first_snapshot = i;
            }
        }
        EXPECT_EQ(titles, (std::vector<std::string>{"/etc/release", "lsb_release", "fdisk-l", "/proc/cpuinfo",
                                                    "/proc/meminfo", "/proc/stat", "/proc/version", "/proc/net/dev",
                                                    "/proc/diskinfo", "/proc/diskstat", "/proc/partitions",
                                                    "/proc/1/stat", "/proc/1/statm", "/proc/net/rpc/nfs",
                                                    "/proc/net/rpc/nfsd", "ifconfig"}));
        EXPECT_LT(headers_end, first);
        EXPECT_LT(last, first_snapshot);
        // The release files in name order, each first character rule applied.
        ASSERT_GE(copied.size(), 3u);
        EXPECT_EQ(copied[0], "/etc/release,\"NAME=\"\"Test\"\"\"");
        EXPECT_EQ(copied[1], "/etc/release,\"nbefore\"");
        EXPECT_NE(std::find(copied.begin(), copied.end(),
                            "/proc/diskstat,\"   8       0 sda 1 2 3 4 5 6 7 8 0 9 10\""),
                  copied.end());
        EXPECT_NE(std::find(copied.begin(), copied.end(), "/proc/version,\"Linux version 5.0.9\""), copied.end());
    }
}

// More than a thousand lines: every number of the section has four digits,
// so that sorting the file as text keeps the lines in their order.
TEST(config_copy, numbers_of_one_width_sort_in_order)
{
    temp_dir root;
    write_file(root.file("proc/stat"), read_file(fixture_root("sysstat-root1") + "/proc/stat"));
    std::string cpuinfo;
    for (int i = 0; i < 1200; i++)
        cpuinfo += "line " + std::to_string(i) + "\n";
    write_file(root.file("proc/cpuinfo"), cpuinfo);
    std::vector<std::string> bbbp = lines_starting(capture_run(root.path, {"-s", "0", "-c", "1"}), "BBBP,");
    size_t stat_lines = split_lines(read_file(root.file("proc/stat"))).size();
    ASSERT_EQ(bbbp.size(), 16u + 1200u + stat_lines);
    EXPECT_EQ(bbbp.front(), "BBBP,0000,/etc/release");
    EXPECT_EQ(bbbp[1003], "BBBP,1003,/proc/cpuinfo,\"line 999\"");
    EXPECT_EQ(bbbp.back(), "BBBP," + std::to_string(bbbp.size() - 1) + ",ifconfig");
    std::vector<std::string> sorted = bbbp;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, bbbp);
}

// A replayed root is outside text: its files are copied only when they lie
// inside it once their links are followed (a link to a secret of the host
// copies nothing), and what is copied holds no control character.
TEST(config_copy, copy_stays_inside_the_root)
{
    temp_dir root, outside;
    write_file(outside.file("shadow"), "root:SECRET-HASH:19000::::::\n");
    write_file(root.file("proc/stat"), read_file(fixture_root("sysstat-root1") + "/proc/stat"));
    write_file(root.file("saved/meminfo"), "MemTotal: 100 kB\n");
    write_file(root.file("proc/net/dev"), "Inter-|\n e\x1b]2;PWN\x07: 1 2 3\n");
    fs::create_symlink(outside.file("shadow"), root.file("proc/version"));
    fs::create_symlink("../saved/meminfo", root.file("proc/meminfo"));
    fs::create_directories(root.file("etc"));
    fs::create_symlink("../../" + fs::path(outside.path).filename().string() + "/shadow", root.file("etc/os-release"));
    fs::create_symlink(outside.file("shadow"), root.file("etc/lsb-release"));

    std::string text = capture_run(root.path, {"-s", "0", "-c", "1"});
    EXPECT_FALSE(contains(text, "SECRET")) << "a file outside the root was copied";
    std::vector<std::string> copied = copied_lines(text);
    EXPECT_NE(std::find(copied.begin(), copied.end(), "/proc/meminfo,\"MemTotal: 100 kB\""), copied.end());
    EXPECT_NE(std::find(copied.begin(), copied.end(), "/proc/net/dev,\" e?]2;PWN?: 1 2 3\""), copied.end());
    for (const std::string &line : lines_starting(text, "BBBP,"))
        for (char c : line)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << line;
}
