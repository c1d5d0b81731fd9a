// Start-up as the program runs it, for the tests of its parts: the
// environment, then the options, then the defaults, in this process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "support/support.h"

namespace pelk::test {

using env_list = std::vector<std::pair<std::string, std::string>>;

// Every variable start-up reads is removed, so a case sees only its own
// (restored when env goes).
inline void clear_environment(scoped_env &env)
{
    for (const char *name : {"PELKDEBUG", "PELKERROR", "PELKBUG1", "PELK_START", "PELK_END", "PELK_ONE_IN",
                             "PELK_SNAP", "PELK_TIMESTAMP"})
        env.unset(name);
    for (int i = 0; i < 64; i++)
        env.unset("PELKCMD" + std::to_string(i));
}

struct parsed {
    settings set;
    int status = 0;
};

// Environment, options and defaults, in the order start-up applies them;
// the defaults only when start-up goes on.
inline parsed configure(const std::vector<std::string> &args, const env_list &env = {})
{
    scoped_env vars;
    clear_environment(vars);
    for (const auto &[k, v] : env)
        vars.set(k, v);
    parsed r;
    r.set.progname = "pelk";
    read_environment(r.set, host_from_system());
    std::vector<std::string> words = {"pelk"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    r.status = parse_options(r.set, static_cast<int>(words.size()), argv.data());
    if (r.status < 0)
        apply_defaults(r.set);
    return r;
}

// What a usage text (hint or help) prints for a program started as progname.
inline std::string text_of(void (*print)(const settings &, FILE *), const char *progname = "pelk")
{
    settings set;
    set.progname = progname;
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    print(set, out);
    std::fclose(out);
    std::string text(buf, len);
    std::free(buf);
    return text;
}

} // namespace pelk::test
