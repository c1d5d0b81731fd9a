/*
 * Compares the usage and help texts with what users should read. text_of collects what hint or
 * help writes for a given program name. The short text is compared as a whole, and the full help
 * must begin with that same text, after which its lines are checked by position, by content and
 * for phrases that must not appear. A last loop looks for each option letter in the full help.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/help_text.h"
#include "core/settings.h"
#include "start_up.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// This is the expected text to the last character, and the full help test also uses its length to
// find where the rest begins. A change of wording in the usage text has to be made here too. It
// contains the name pelk, so it fits output made for that name.
const std::string hint_text =
    "\nHint: pelk [-h] [-s <seconds>] [-c <count>] [-f | -F <file>] [-d <disks> -t -r <name>] [-x]\n\n"
    "\t-h            FULL help information\n"
    "\tInteractive-Mode:\n"
    "\tread startup banner and type: \"h\" once it is running\n"
    "\tFor Data-Collect-Mode (-f)\n"
    "\t-f            spreadsheet output format [note: default -s300 -c288]\n"
    "\t-F <filename> as -f, into a file of this name\n"
    "\toptional\n"
    "\t-s <seconds>  between refreshing the screen [default 2]\n"
    "\t-c <number>   of refreshes [default millions]\n"
    "\t-d <disks>    the most disks handled [default: every disk]\n"
    "\t-t            spreadsheet includes top processes\n"
    "\t-x            capacity planning (15 min for 1 day = -fdt -s 900 -c 96)\n"
    "\n";

} // namespace

TEST(help_text, short_usage_text)
{
    EXPECT_EQ(text_of(hint, "pelk"), hint_text);
}

// The texts name the program as it was started, wherever they show a
// command line; the rest stays.
TEST(help_text, texts_name_the_program_as_started)
{
    std::string text = text_of(help, "monitor");
    // The leading line end ties each phrase to the start of a line. The first has no line end
    // after it because the usage line goes on with more options.
    for (const char *line : {"\nHint: monitor [-h] [-s <seconds>]", "\n\texample: monitor -s 1 -c 100\n",
                             "\n\t\t monitor -f -t -r Test1 -s30 -c120\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The named pipe example keeps the name pelk even when the program was started as monitor.
    EXPECT_NE(text.find("\n\t   pelk -F /tmp/mypipe -s 10 &\n"), std::string::npos);
}

TEST(help_text, full_help_follows_the_usage_text)
{
    std::string text = text_of(help, "pelk");
    // This has to stop the test on failure: the next line cuts off hint_text.size() characters,
    // and substr throws when the text is shorter than that.
    ASSERT_EQ(text.compare(0, hint_text.size(), hint_text), 0);
    std::vector<std::string> lines = split_lines(text.substr(hint_text.size()));
    // Guards the fixed indexes below. They count from the first line after the usage text, so a
    // line added near the top of the help shifts them.
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(lines[0], "Version - pelk 12a");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[10], "\texample: pelk -s 1 -c 100");
    EXPECT_EQ(lines.back(), "\tNo warranty given or implied.");
    // Matches a complete line, so a missing tab or an extra word at the end counts as a failure,
    // unlike the searches with find below, which accept a match anywhere in the text.
    auto has = [&lines](const std::string &line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (const char *line : {"\t\t pelk -f -t -r Test1 -s30 -c120",
                             "\t- this adds the disk % busy numbers (otherwise they are zero)",
                             "\t   1) pelk version like: 12a", "\tLC_ALL=C sort *pelk >stats.csv",
                             "\tl   = long term CPU (over 72 snapshots) with bar graphs",
                             "\ta) To stop pelk - kill -USR2 <pelk-pid>", "\t   mkfifo /tmp/mypipe",
                             "\t   pelk -F /tmp/mypipe -s 10 &", "\t   grep CPU_ALL /tmp/mypipe",
                             "\t\t\t output file is <hostname>_YYMMDD_HHMM.pelk", "\tq   = quit (also x or control-C)",
                             "\t-D, -e, -E, -q accepted and ignored"})
        EXPECT_TRUE(has(line)) << line;
    // Typos, and promises the program does not keep: e does not quit, -D
    // skips nothing, there is no cap of 256 disks or 32 groups, the README
    // has no rrdtool recipe of its own.
    for (const char *typo : {"verion", "sapce", "precoess", "To you", "sort -A", "x, e or", "YYYYMMDD",
                             "default 256", "upto 32", "Skip disk", "README has"})
        EXPECT_EQ(text.find(typo), std::string::npos) << typo;
    // The keys of the monitor that have a line of their own.
    for (const char *key : {"\tL   = ", "\tj   = ", "\tg   = ", "\tt   = ", "\t1 3 4 5 = ", "\tu   = ", "\tv   = ",
                            "\tZ   = ", "\t6-9 = "})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    // Every option the parser takes is listed.
    for (char c : std::string("?RhsbcdDfFrtTxXzeElqpCVgNmIZ")) {
        std::string opt = std::string("-") + c;
        size_t at = 0;
        bool listed = false;
        while (!listed && (at = text.find(opt, at)) != std::string::npos) {
            // An option counts as listed when no letter or digit follows it: "-s <seconds>" lists
            // -s, but "-s30" in an example does not, and the search moves on past it. A hit at the
            // very end of the text is treated as if a space followed.
            char after = at + 2 < text.size() ? text[at + 2] : ' ';
            // isalnum is undefined for negative values, which a plain char can hold, hence the
            // cast.
            listed = !std::isalnum(static_cast<unsigned char>(after));
            at += 2;
        }
        EXPECT_TRUE(listed) << opt;
    }
}
