// The page's style sheet and scripts: built into the program as they are
// in their files (the comment each file opens with left out), and scripts
// that parse.
#include <gtest/gtest.h>

#include <string_view>

#include "report/page_assets.h"
#include "support/command.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

std::string asset_file(const std::string &name)
{
    return fixture_path("../../src/report/" + name);
}

// A file's text as the page carries it: without its opening comment.
std::string without_opening_comment(const std::string &text)
{
    if (text.rfind("/*", 0) != 0)
        return text;
    size_t end = text.find("*/\n");
    return end == std::string::npos ? text : text.substr(end + 3);
}

} // namespace

TEST(report_page_assets, built_in_as_the_files_hold_them)
{
    const std::pair<std::string_view, const char *> assets[] = {
        {report::page_style, "page.css"}, {report::page_guard, "page_guard.js"}, {report::page_script, "page.js"}};
    for (const auto &[built_in, file] : assets) {
        SCOPED_TRACE(file);
        std::string text = read_file(asset_file(file));
        ASSERT_EQ(text.rfind("/*", 0), 0u) << "each file says what it is for";
        std::string page_part = without_opening_comment(text);
        EXPECT_LT(page_part.size(), text.size());
        EXPECT_EQ(std::string(built_in), page_part);
        EXPECT_EQ(page_part.back(), '\n');
    }
}

// node --check parses a script without running it; the browser tests run them.
TEST(report_page_assets, scripts_parse)
{
    if (run_command({"node", "--version"}).status != 0)
        GTEST_SKIP() << "no node on PATH to check the scripts with";
    for (const char *file : {"page.js", "page_guard.js"}) {
        run_result r = run_command({"node", "--check", asset_file(file)});
        EXPECT_EQ(r.status, 0) << file << ": " << r.err;
    }
}
