#include "screen/keys.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pelk {

namespace {

// A switch key turns a flag off when it is on (any value but 0), else on.
int toggle(int flag)
{
    return flag == 0 ? 1 : 0;
}

// The keys that do more than flip one switch. Each changes the settings
// and returns what else it asks of the run loop.

key_actions quit(settings &, unsigned char)
{
    return {.quit = true};
}

// "+" doubles the interval, capped at an hour; an interval already longer
// (option -s) stays.
key_actions longer_interval(settings &set, unsigned char)
{
    if (set.seconds < longest_interval)
        set.seconds = std::clamp(set.seconds * 2, 1, longest_interval);
    return {};
}

// "-" halves it, down to a second.
key_actions shorter_interval(settings &set, unsigned char)
{
    set.seconds = std::max(set.seconds / 2, 1);
    return {};
}

// "." enters the minimum mode (only busy disks and processes), or leaves it
// with the disk statistics and the top processes shown.
key_actions minimum_mode(settings &set, unsigned char)
{
    if (set.show_idle) {
        set.show_idle = 0;
    } else {
        set.show_idle = 1;
        set.show_disk = disk_show::stats;
        set.show_top = 1;
        set.show_topmode = top_mode::perf;
    }
    return {};
}

key_actions reset_peaks(settings &, unsigned char)
{
    return {.reset_peaks = true};
}

// 1, 3, 4, 5: the top processes in that mode.
key_actions choose_top_mode(settings &set, unsigned char key)
{
    set.show_topmode = static_cast<top_mode>(key - '0');
    set.show_top = 1;
    return {};
}

// 6 to 9: a level line at 60 to 90% in the long-term graph.
key_actions level_line(settings &, unsigned char key)
{
    return {.dotline = key - '0'};
}

// The help panel takes the place of the verbose checks; the checks may be
// switched on again beside it.
key_actions help_panel(settings &set, unsigned char)
{
    if (!set.show_help) {
        set.show_help = 1;
        set.show_verbose = 0;
    } else {
        set.show_help = 0;
    }
    return {};
}

// Raw ticks are shown in the CPU panel, so it comes on with them.
key_actions with_cpu_panel(settings &set, unsigned char)
{
    set.show_smp = 1;
    return {};
}

// The network panel comes with its error lines for three intervals; the
// network area's key step carries that out.
key_actions network(settings &set, unsigned char)
{
    set.show_net = set.show_net ? 0 : 1;
    return {.neterror = set.show_net ? 3 : 0};
}

// The filesystem table is loaded while its panel is on.
key_actions filesystems(settings &, unsigned char)
{
    return {.jfs_load = true};
}

// d shows the disk graphs, D the disk statistics; the key of what is shown
// switches the disks off.
key_actions disks(settings &set, unsigned char key)
{
    disk_show shown = key == 'd' ? disk_show::graphs : disk_show::stats;
    set.show_disk = set.show_disk == shown ? disk_show::off : shown;
    return {};
}

// t switches the top processes in mode 3.
key_actions top_cpu_mode(settings &set, unsigned char)
{
    set.show_topmode = top_mode::perf;
    return {};
}

// u shows the top processes with their arguments, in a mode that has room
// for them (3, 4 or 5); again, it hides the arguments.
key_actions top_arguments(settings &set, unsigned char)
{
    if (set.show_args) {
        set.show_args = 0;
    } else {
        set.show_args = 1;
        set.show_top = 1;
        if (set.show_topmode != top_mode::perf && set.show_topmode != top_mode::size &&
            set.show_topmode != top_mode::io)
            set.show_topmode = top_mode::perf;
    }
    return {};
}

struct key_rule {
    std::string_view keys;                  // the bytes that do it
    int settings::*flips = nullptr;         // a switch it toggles
    key_actions (*does)(settings &set, unsigned char key) = nullptr;   // what else, after the toggle
    bool clears = true;                     // the main screen is cleared at the next update
};

constexpr key_rule key_rules[] = {
    // Panels switched on and off.
    {.keys = "cC", .flips = &settings::show_smp},
    {.keys = "l", .flips = &settings::show_longterm},
    {.keys = "Z", .flips = &settings::show_raw, .does = with_cpu_panel},
    {.keys = "mM", .flips = &settings::show_memory},
    {.keys = "L", .flips = &settings::show_large},
    {.keys = "V", .flips = &settings::show_vm},
    {.keys = "kK", .flips = &settings::show_kernel},
    {.keys = "N", .flips = &settings::show_nfs},
    {.keys = "rR", .flips = &settings::show_resources},
    {.keys = "v", .flips = &settings::show_verbose},
    {.keys = "hH?", .does = help_panel},
    {.keys = "n", .does = network},
    {.keys = "jJ", .flips = &settings::show_jfs, .does = filesystems},
    {.keys = "oO", .flips = &settings::show_diskmap},
    {.keys = "dD", .does = disks},
    {.keys = "g", .flips = &settings::show_dgroup},
    {.keys = "t", .flips = &settings::show_top, .does = top_cpu_mode},
    {.keys = "T", .flips = &settings::show_top},
    {.keys = "1345", .does = choose_top_mode},
    {.keys = "u", .does = top_arguments},
    {.keys = ".", .does = minimum_mode},
    {.keys = "bB", .flips = &settings::colour},
    // A fresh screen at once.
    {.keys = " p"},
    // Controls that leave the screen as it is.
    {.keys = "qx", .does = quit, .clears = false},
    {.keys = "+", .does = longer_interval, .clears = false},
    {.keys = "-", .does = shorter_interval, .clears = false},
    {.keys = "0", .does = reset_peaks, .clears = false},
    {.keys = "6789", .does = level_line, .clears = false},
};

// A key given two rules would leave the second one unused.
constexpr bool keys_unique()
{
    for (size_t i = 0; i < std::size(key_rules); i++)
        for (size_t j = i + 1; j < std::size(key_rules); j++)
            if (key_rules[i].keys.find_first_of(key_rules[j].keys) != std::string_view::npos)
                return false;
    return true;
}
static_assert(keys_unique());

const key_rule *rule_of(unsigned char key)
{
    for (const key_rule &rule : key_rules)
        if (rule.keys.find(static_cast<char>(key)) != std::string_view::npos)
            return &rule;
    return nullptr;
}

// The requests of one more key, added to those of the keys before it.
void add(key_actions &act, const key_actions &more)
{
    act.taken = act.taken || more.taken;
    act.clear = act.clear || more.clear;
    act.quit = act.quit || more.quit;
    act.reset_peaks = act.reset_peaks || more.reset_peaks;
    if (more.dotline)
        act.dotline = more.dotline;
    act.jfs_load = act.jfs_load || more.jfs_load;
    if (more.neterror >= 0)
        act.neterror = more.neterror;
}

} // namespace

std::optional<key_actions> apply_key(settings &set, unsigned char key)
{
    const key_rule *rule = rule_of(key);
    if (!rule)
        return std::nullopt;
    if (rule->flips)
        set.*rule->flips = toggle(set.*rule->flips);
    key_actions act = rule->does ? rule->does(set, key) : key_actions{};
    act.clear = rule->clears;
    return act;
}

int checkinput(keyboard &kb, settings &set, const host_facts &host, key_actions &act)
{
    if (!set.interactive)
        return 0;
    char buf[1024];
    int count = 0;
    if (kb.use_env) {
        // The first call applies the PELK variable; keys already waiting
        // stay queued for the next call.
        kb.use_env = 0;
        const char *env = host.env("PELK");
        if (!env)
            return 0;
        count = static_cast<int>(std::min(std::strlen(env), sizeof buf - 1));
        std::memcpy(buf, env, static_cast<size_t>(count));
    } else {
        int waiting = 0;
        if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting <= 0)
            return 0;
        ssize_t n = read(STDIN_FILENO, buf, std::min(static_cast<size_t>(waiting), sizeof buf));
        count = n > 0 ? static_cast<int>(n) : 0;
    }
    if (count < 1)
        return 0;
    act.taken = true;
    for (int i = 0; i < count; i++) {
        std::optional<key_actions> asked = apply_key(set, static_cast<unsigned char>(buf[i]));
        if (!asked)
            return 0;   // the rest of the burst is dropped
        add(act, *asked);
        if (act.quit)
            return 1;
    }
    return 1;
}

} // namespace pelk
