#include "screen/keys.h"

#include <algorithm>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>


namespace pelk {

namespace {

int toggle(int flag)
{
    return flag == 0 ? 1 : 0;
}

} // namespace

bool apply_key(settings &set, unsigned char key, key_actions &act)
{
    bool clears = true;
    switch (key) {
    case ' ':
        break;
    case 'q':
    case 'x':
        act.quit = true;
        return true;
    case '+':
        // Capped at an hour; an interval already longer (option -s) stays.
        if (set.seconds < longest_interval)
            set.seconds = std::clamp(set.seconds * 2, 1, longest_interval);
        clears = false;
        break;
    case '-':
        set.seconds = std::max(set.seconds / 2, 1);
        clears = false;
        break;
    case '.':
        if (set.show_all) {
            set.show_all = 0;
        } else {
            set.show_all = 1;
            set.show_disk = 1;
            set.show_top = 1;
            set.show_topmode = 3;
        }
        break;
    case '0':
        act.reset_peaks = true;
        clears = false;
        break;
    case '1':
    case '3':
    case '4':
    case '5':
        set.show_topmode = key - '0';
        set.show_top = 1;
        break;
    case '6':
    case '7':
    case '8':
    case '9':
        act.dotline = key - '0';
        clears = false;
        break;
    case 'h':
    case 'H':
    case '?':
        if (!set.show_help) {
            set.show_help = 1;
            set.show_verbose = 0;
        } else {
            set.show_help = 0;
        }
        break;
    case 'b':
    case 'B':
        set.colour = toggle(set.colour);
        break;
    case 'c':
    case 'C':
        set.show_smp = toggle(set.show_smp);
        break;
    case 'l':
        set.show_longterm = toggle(set.show_longterm);
        break;
    case 'Z':
        set.show_raw = toggle(set.show_raw);
        set.show_smp = 1;
        break;
    case 'm':
    case 'M':
        set.show_memory = toggle(set.show_memory);
        break;
    case 'L':
        set.show_large = toggle(set.show_large);
        break;
    case 'V':
        set.show_vm = toggle(set.show_vm);
        break;
    case 'k':
    case 'K':
        set.show_kernel = toggle(set.show_kernel);
        break;
    case 'N':
        set.show_nfs = toggle(set.show_nfs);
        break;
    case 'r':
    case 'R':
        set.show_cpu = toggle(set.show_cpu);
        break;
    case 'v':
        set.show_verbose = toggle(set.show_verbose);
        break;
    case 'n':
        if (set.show_net) {
            set.show_net = 0;
            act.neterror = 0;
        } else {
            set.show_net = 1;
            act.neterror = 3;
        }
        break;
    case 'j':
    case 'J':
        set.show_jfs = toggle(set.show_jfs);
        act.jfs_load = true;
        break;
    case 'o':
    case 'O':
        set.show_diskmap = toggle(set.show_diskmap);
        break;
    case 'd':
        set.show_disk = set.show_disk == 2 ? 0 : 2;
        break;
    case 'D':
        set.show_disk = set.show_disk == 1 ? 0 : 1;
        break;
    case 'g':
        set.show_dgroup = toggle(set.show_dgroup);
        break;
    case 't':
        set.show_topmode = 3;
        set.show_top = toggle(set.show_top);
        break;
    case 'T':
        set.show_top = toggle(set.show_top);
        break;
    case 'u':
        if (set.show_args) {
            set.show_args = 0;
        } else {
            set.show_args = 1;
            set.show_top = 1;
            if (set.show_topmode != 3 && set.show_topmode != 4 && set.show_topmode != 5)
                set.show_topmode = 3;
        }
        break;
    case 'p':
        break;
    default:
        return false;
    }
    if (clears)
        act.clear = true;
    return true;
}

int checkinput(keyboard &kb, settings &set, const host_facts &host, key_actions &act)
{
    if (!set.cursed)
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
        if (!apply_key(set, static_cast<unsigned char>(buf[i]), act))
            return 0;   // the rest of the burst is dropped
        if (act.quit)
            return 1;
    }
    return 1;
}

} // namespace pelk
