// Header lines carry the host name, and the section headers the run name,
// which is the host name unless -r gives one (-r refuses commas and control
// characters). A host name may hold any byte: it must neither add a field to
// a section header nor break a line.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_support.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

std::vector<std::string> text_lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

TEST(section_header, host_and_run_name_keep_lines_whole_and_fields_equal)
{
    host_facts host = fixed_host();
    host.hostname = "my,host\nBROKEN";
    std::string text = capture_run(fixture_root("sysstat-root1"), {"-s", "60", "-c", "1"}, nullptr, host);
    std::map<std::string, size_t> header, data;
    for (const std::string &line : text_lines(text)) {
        EXPECT_NE(line.rfind("BROKEN", 0), 0u) << "a line broken by the run name";
        std::vector<std::string> f = fields(line);
        if (f.size() < 2)
            continue;
        if (f[1] == "T0001")
            data.emplace(f[0], f.size());
        else if (f[0] != "AAA" && f[0] != "BBBP" && f[0] != "ZZZZ")
            header.emplace(f[0], f.size());
    }
    for (const char *section : {"CPU01", "CPU_ALL", "MEM", "PROC", "NET", "NETPACKET", "JFSFILE"}) {
        ASSERT_TRUE(header.count(section) && data.count(section)) << section;
        EXPECT_EQ(header[section], data[section]) << section;
    }
}
