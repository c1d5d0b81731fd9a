// Every test leaves the process as it found it: the environment variables,
// the working directory and the host name are compared before and after
// each test, and a test that changed them fails, so the whole binary passes when run directly
// as well as one test per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

extern char **environ;

namespace {

std::vector<std::string> environment_now()
{
    std::vector<std::string> vars;
    for (char **e = environ; e && *e; e++)
        vars.emplace_back(*e);
    std::sort(vars.begin(), vars.end());
    return vars;
}

std::string host_now()
{
    char buf[256] = {};
    gethostname(buf, sizeof buf - 1);
    return buf;
}

std::string cwd_now()
{
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

struct environment_check : testing::EmptyTestEventListener {
    std::vector<std::string> vars;
    std::string cwd;
    std::string host;

    void OnTestStart(const testing::TestInfo &) override
    {
        vars = environment_now();
        cwd = cwd_now();
        host = host_now();
    }
    // Runs before the result printer's end of test, so the failure shows
    // under the test that caused it.
    void OnTestEnd(const testing::TestInfo &) override
    {
        std::vector<std::string> now = environment_now();
        std::vector<std::string> gone, added;
        std::set_difference(vars.begin(), vars.end(), now.begin(), now.end(), std::back_inserter(gone));
        std::set_difference(now.begin(), now.end(), vars.begin(), vars.end(), std::back_inserter(added));
        std::string diff;
        for (const std::string &v : gone)
            diff += "\n  - " + v;
        for (const std::string &v : added)
            diff += "\n  + " + v;
        if (!diff.empty())
            ADD_FAILURE() << "the test changed the environment:" << diff;
        if (cwd_now() != cwd)
            ADD_FAILURE() << "the test left the working directory at " << cwd_now() << " (was " << cwd << ")";
        if (host_now() != host)
            ADD_FAILURE() << "the test left the host name at " << host_now() << " (was " << host << ")";
    }
};

const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new environment_check);
    return true;
}();

} // namespace
