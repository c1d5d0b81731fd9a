#include "core/environment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/arguments.h"
#include "core/settings.h"

namespace pelk {

namespace {

// The longest command variable taken; a longer one is ignored.
constexpr size_t command_max = 256;

// A snapshot command that names a path (it holds a "/") is made absolute; a
// bare name is looked up on the search path and stays as it is.
std::string command_from_here(const std::string &cmd)
{
    return cmd.find('/') == std::string::npos ? cmd : from_here(cmd);
}

// The command of a variable, made absolute where it names a path; empty
// when the variable is unset or gives none.
std::string command_variable(const host_facts &host, const char *name)
{
    return command_from_here(check_call_string(host.env(name), name).value_or(""));
}

// PELK_ONE_IN: the snapshot command runs at one snapshot in this many. A
// value that is no whole number, or 0, is refused and leaves 1.
void read_one_in(settings &set, const char *one_in)
{
    std::optional<int> n = whole_number(one_in);
    if (!n || *n == 0) {
        std::fprintf(stderr, "pelk: invalid PELK_ONE_IN shell variable\n");
        set.pelk_one_in = 1;
    } else {
        set.pelk_one_in = *n;
    }
}

// PELK_TIMESTAMP: a leading number other than 0 selects the time; text that
// does not begin with one keeps the tag. (Any number, however long.)
int time_stamp_type(const char *stamp)
{
    char *end = nullptr;
    long long n = std::strtoll(stamp, &end, 10);
    return (end != stamp && n != 0) ? 1 : 0;
}

// PELKCMD0 to PELKCMD63: each one set is a filter in its place; cmdfound is
// one past the last one set, so a gap holds no filter.
void read_filters(settings &set, const host_facts &host)
{
    set.cmdfound = 0;
    for (int i = 0; i < 64; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "PELKCMD%d", i);
        const char *v = host.env(name);
        if (v) {
            set.cmdlist[i] = v;
            set.cmdfound = i + 1;
        } else {
            set.cmdlist[i].reset();
        }
    }
}

} // namespace

std::optional<std::string> check_call_string(const char *callback, const char *name)
{
    if (!callback)
        return std::nullopt;
    if (std::strlen(callback) > command_max) {
        std::fprintf(stderr, "pelk: ignoring %s - too long\n", name);
        return std::nullopt;
    }
    std::string cmd(callback);
    cmd = cmd.substr(0, cmd.find_first_of(" &"));
    if (cmd.empty())
        return std::nullopt;
    return cmd;
}

void read_environment(settings &set, const host_facts &host)
{
    // The switches count by their name alone, whatever their value.
    if (host.env("PELKDEBUG"))
        set.debug = 1;
    if (host.env("PELKERROR"))
        set.error_on = 1;
    if (host.env("PELKBUG1"))
        set.reread = 1;
    set.pelk_start = command_variable(host, "PELK_START");
    set.pelk_end = command_variable(host, "PELK_END");
    if (const char *one_in = host.env("PELK_ONE_IN"))
        read_one_in(set, one_in);
    set.pelk_snap = command_variable(host, "PELK_SNAP");
    if (const char *stamp = host.env("PELK_TIMESTAMP"))
        set.time_stamp_type = time_stamp_type(stamp);
    read_filters(set, host);
}

} // namespace pelk
