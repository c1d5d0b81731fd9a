// The keyboard step: bytes waiting on standard input (and, once, the letters
// of the PELK variable) applied as single-key commands. A key changes the
// display settings and says what else should happen; the run loop carries
// that out (clearing the screen, quitting, resetting peaks, ...).
#pragma once

#include <optional>

#include "core/host.h"
#include "core/settings.h"

namespace pelk {

inline constexpr int longest_interval = 3600;   // "+" doubles up to an hour

// What the keys of one call ask the run loop to do, beyond the settings
// they changed themselves.
struct key_actions {
    bool taken = false;          // input was taken: the welcome banner goes
    bool clear = false;          // clear the whole main screen at the next update
    bool quit = false;           // end the run at once
    bool reset_peaks = false;    // zero every peak and the long-term graph
    int dotline = 0;             // 6..9: a level line in the long-term graph for one interval
    bool jfs_load = false;       // the filesystem area was switched: load or unload its table
    int neterror = -1;           // the network error panel shows for this many intervals (-1: as it is)
};

// The keyboard's own state.
struct keyboard {
    int use_env = 1;             // the PELK variable is still to be applied
};

// Applies one key to the settings and returns what else it asks for;
// nothing when the byte is not a command.
std::optional<key_actions> apply_key(settings &set, unsigned char key);

// Takes the waiting input without blocking (the first call takes the PELK
// variable of the host's environment instead) and applies it. Returns 1 when
// at least one byte was taken and every byte was a command, otherwise 0.
int checkinput(keyboard &kb, settings &set, const host_facts &host, key_actions &act);

} // namespace pelk
