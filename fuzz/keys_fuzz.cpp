// The keys: the letters of the PELK variable, applied at the first
// keyboard step as if typed. Input: its first byte picks the interval the
// run started with (0 to 4335 seconds, past the one-hour cap of "+"), the
// rest (up to a NUL byte, as in an environment variable) is the variable.
#include <algorithm>
#include <string>

#include "core/host.h"
#include "core/settings.h"
#include "screen/keys.h"
#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

namespace {

std::string pelk_now;

const char *input_env(const char *name)
{
    return std::string(name) == "PELK" ? pelk_now.c_str() : nullptr;
}

bool is_flag(int v)
{
    return v == 0 || v == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::string_view> parts = split_input(data + 1, size - 1, 2);
    pelk_now = std::string(part(parts, 0));
    host_facts host{};
    host.env = input_env;

    settings set;
    set.interactive = 1;
    set.seconds = data[0] * 17;
    const int start = set.seconds;
    keyboard kb;
    key_actions act;
    int taken = checkinput(kb, set, host, act);

    FUZZ_CHECK(taken == 0 || taken == 1);
    FUZZ_CHECK(kb.use_env == 0);
    FUZZ_CHECK(act.taken == !pelk_now.empty());
    // Only "+" and "-" change the interval, and what they leave is one the
    // loop can sleep: at least a second, never above an hour unless the run
    // began there.
    FUZZ_CHECK(set.seconds == start || set.seconds >= 1);
    FUZZ_CHECK(set.seconds <= std::max(start, longest_interval));
    FUZZ_CHECK(act.dotline == 0 || (act.dotline >= 6 && act.dotline <= 9));
    for (int v : {set.show_resources, set.show_longterm, set.show_smp, set.show_verbose, set.show_help,
                  set.show_memory, set.show_large, set.show_vm, set.show_kernel, set.show_nfs, set.show_jfs,
                  set.show_diskmap, set.show_dgroup, set.show_top, set.show_args, set.show_raw, set.show_idle,
                  set.colour, set.show_net})
        FUZZ_CHECK(is_flag(v));
    FUZZ_CHECK(set.show_disk == disk_show::off || set.show_disk == disk_show::stats ||
               set.show_disk == disk_show::graphs);
    FUZZ_CHECK(act.neterror == -1 || act.neterror == 0 || act.neterror == 3);
    FUZZ_CHECK(set.show_topmode == top_mode::basic || set.show_topmode == top_mode::perf ||
               set.show_topmode == top_mode::size || set.show_topmode == top_mode::io);
    if (act.quit)
        FUZZ_CHECK(taken == 1);
    return 0;
}
