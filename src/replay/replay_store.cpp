#include "replay/replay_store.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelk {

const replay_section *replay_store::find(std::string_view name) const
{
    for (const replay_section &s : sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

const std::string *replay_store::args_of(int64_t pid, size_t snap) const
{
    // The latest line for pid at or before snap: a process id can be taken
    // again by another program later in the file.
    auto first = std::lower_bound(uargs.begin(), uargs.end(), pid,
                                  [](const replay_uarg &u, int64_t p) { return u.pid < p; });
    const std::string *found = nullptr;
    for (auto u = first; u != uargs.end() && u->pid == pid && u->snapshot <= snap; ++u)
        found = &texts[u->args];
    return found;
}

size_t replay_store::bytes() const
{
    size_t n = top.size() * sizeof(replay_top) + uargs.size() * sizeof(replay_uarg) +
               snapshots.size() * sizeof(replay_snapshot) + top_from.size() * sizeof(size_t);
    for (const replay_section &s : sections)
        n += s.narrow.size() * sizeof(float) + s.wide.size() * sizeof(double) + s.present.size();
    for (const std::string &t : texts)
        n += t.size();
    return n;
}

} // namespace pelk
