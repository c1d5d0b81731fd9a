// The environment variables read at start-up. Input: the values of the
// variables below in their order, each ended by a NUL byte; a variable
// whose value the input does not reach is unset.
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

#include "core/environment.h"
#include "core/host.h"
#include "core/settings.h"
#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

namespace {

constexpr const char *names[] = {
    "PELK_START", "PELK_END", "PELK_SNAP", "PELK_ONE_IN", "PELK_TIMESTAMP", "PELKDEBUG", "PELKERROR",
    "PELKBUG1",   "PELKCMD0", "PELKCMD1",  "PELKCMD7",    "PELKCMD63",
};
constexpr size_t name_count = sizeof names / sizeof names[0];

// The current directory with a "/" after it.
std::string here;

// A command variable keeps its first word only, and only when it is short;
// one that names a path is absolute (a relative one gets here in front).
void check_command(const std::string &cmd)
{
    std::string word = cmd;
    if (!here.empty() && word.compare(0, here.size(), here) == 0)
        word = word.substr(here.size());
    FUZZ_CHECK(word.size() <= 256);
    FUZZ_CHECK(word.find_first_of(" &") == std::string::npos);
    FUZZ_CHECK(cmd.find('/') == std::string::npos || cmd[0] == '/');
}

// The variables of the current input; the host record reads them here.
std::map<std::string, std::string> env_now;

const char *input_env(const char *name)
{
    auto it = env_now.find(name);
    return it == env_now.end() ? nullptr : it->second.c_str();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (char *cwd = getcwd(nullptr, 0)) {
        here = cwd;
        std::free(cwd);
        if (here.back() != '/')
            here += '/';
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string_view> parts = split_input(data, size, name_count);
    env_now.clear();
    for (size_t i = 0; i < name_count && i < parts.size(); i++)
        env_now[names[i]] = std::string(parts[i]);
    host_facts host{};
    host.env = input_env;
    settings set;
    read_environment(set, host);

    check_command(set.pelk_start);
    check_command(set.pelk_end);
    check_command(set.pelk_snap);
    FUZZ_CHECK(set.pelk_one_in != 0);
    FUZZ_CHECK(set.time_stamp_type == 0 || set.time_stamp_type == 1);
    FUZZ_CHECK(set.debug == (parts.size() > 5 ? 1 : 0));
    FUZZ_CHECK(set.cmdfound == (parts.size() > 11 ? 64 : parts.size() > 10 ? 8 : parts.size() > 9 ? 2 : parts.size() > 8 ? 1 : 0));
    if (parts.size() > 8)
        FUZZ_CHECK(set.cmdlist[0] && *set.cmdlist[0] == parts[8]);
    return 0;
}
