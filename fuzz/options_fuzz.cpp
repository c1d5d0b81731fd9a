// The option parser. Input: the words after the program name, each ended
// by a NUL byte (at most 32). -m changes directory: the target goes back to
// its own after every input. The texts it prints (help, hints, refusals)
// go nowhere: tools/fuzz.sh closes standard output and error.
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/options.h"
#include "core/settings.h"
#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

namespace {

int home_fd = -1;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    home_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string_view> parts = split_input(data, size, 32);
    std::vector<std::string> words{"pelk"};
    for (std::string_view p : parts)
        words.emplace_back(p);
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    settings set;
    set.progname = "pelk";
    int status = parse_options(set, static_cast<int>(words.size()), argv.data());
    if (home_fd >= 0)
        FUZZ_CHECK(fchdir(home_fd) == 0);

    FUZZ_CHECK(status == -1 || status == 0 || status == exit_usage || status == exit_chdir);
    FUZZ_CHECK(set.command_line.size() == words.size());
    if (status != -1)
        return 0;
    // Start-up goes on only with values the run can use.
    FUZZ_CHECK(set.seconds >= -1);
    FUZZ_CHECK(set.diskmax >= 1);
    FUZZ_CHECK(set.disks_per_line >= 3 && set.disks_per_line <= 250);
    FUZZ_CHECK(set.ignore_procdisk_threshold >= 0);
    FUZZ_CHECK(set.run_name.size() <= 255);
    // Paths name the same file after -m: absolute, or empty when not given.
    FUZZ_CHECK(set.user_filename.empty() || set.user_filename[0] == '/');
    FUZZ_CHECK(!set.dgroup_filename || set.dgroup_filename->empty() || (*set.dgroup_filename)[0] == '/');
    FUZZ_CHECK(set.cmdfound >= 0 && set.cmdfound <= 64);
    FUZZ_CHECK(set.interactive == 0 || set.interactive == 1);
    // A capture run has its count and interval from its mode or the options,
    // and rrd lines only in capture mode. An endpoint alone (--listen
    // without a capture option) has neither, and is not the monitor.
    FUZZ_CHECK(!set.listen_only || (!set.listen.empty() && set.interactive == 0 && set.show_rrd == 0));
    FUZZ_CHECK(set.interactive == 1 || set.listen_only || (set.maxloops >= 1 && set.seconds >= 0));
    FUZZ_CHECK(set.show_rrd == 0 || set.interactive == 0);
    FUZZ_CHECK(!(set.varperftmp && set.user_filename_set));
    apply_defaults(set);
    FUZZ_CHECK(set.seconds >= 0);
    FUZZ_CHECK(set.maxloops != -1);
    return 0;
}
