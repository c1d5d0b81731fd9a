// pelk --replay FILE: the monitor drawn from a capture file instead of the
// kernel, one snapshot at a time, moved through with the keys of
// replay_keys.h and played at a set speed. A file a run is still writing
// is followed: End and playing past the last snapshot read what it added.
#pragma once

#include <cstddef>
#include <string>

#include "core/host.h"
#include "core/settings.h"
#include "replay/replay_store.h"

namespace pelk {

// Runs the replay of set.replay_file on the terminal. Returns the exit
// status: 0, or 1 after one "pelk:" line when the file cannot be read or
// is not a capture file (or there is no terminal).
int replay_run(settings &set, const host_facts &host);

// "replay T0123 of 288" for snapshot snap of st.
std::string replay_position(const replay_store &st, size_t snap);

// "05-MAR-2024 10:15:08", or "no time line" when the snapshot has none.
std::string replay_when_text(const replay_store &st, size_t snap);

} // namespace pelk
