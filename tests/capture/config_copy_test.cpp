#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/config_copy.h"
#include "support/run_support.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

std::string item(const std::string &text, int first = 0)
{
    capture_file fp;
    int lineno = first;
    bbbp_item(fp, lineno, "x", text);
    return std::string(pending(fp));
}

} // namespace

// What one output line becomes: a spreadsheet would read a leading sign as
// a formula, so it is replaced; commas and quotes stay inside the field.
TEST(config_copy, lines_of_an_item)
{
    struct {
        const char *what, *text, *lines;
    } cases[] = {
        {"nothing: the title only", "", "BBBP,000,x\n"},
        {"first characters replaced", "+a\n*b\n-c--\n/d\n=e\nf+\n",
         "BBBP,000,x\nBBBP,001,x,\"pa\"\nBBBP,002,x,\"mb\"\nBBBP,003,x,\"nc--\"\nBBBP,004,x,\"dd\"\n"
         "BBBP,005,x,\"ee\"\nBBBP,006,x,\"f+\"\n"},
        {"commas, quotes and empty lines", "a,b,c\n\nsay \"hi\"\n",
         "BBBP,000,x\nBBBP,001,x,\"a,b,c\"\nBBBP,002,x,\"\"\nBBBP,003,x,\"say \"hi\"\"\n"},
        {"a last line without its end", "one\ntwo", "BBBP,000,x\nBBBP,001,x,\"one\"\nBBBP,002,x,\"two\"\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(item(c.text), c.lines) << c.what;
    EXPECT_EQ(item("a\n", 999), "BBBP,999,x\nBBBP,1000,x,\"a\"\n");   // the number widens past 999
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
        EXPECT_EQ(copied[0], "/etc/release,\"NAME=\"Test\"\"");
        EXPECT_EQ(copied[1], "/etc/release,\"nbefore\"");
        EXPECT_NE(std::find(copied.begin(), copied.end(),
                            "/proc/diskstat,\"   8       0 sda 1 2 3 4 5 6 7 8 0 9 10\""),
                  copied.end());
        EXPECT_NE(std::find(copied.begin(), copied.end(), "/proc/version,\"Linux version 5.0.9\""), copied.end());
    }
}
