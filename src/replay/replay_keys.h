// The keys of a replay. Moving through time uses keys the live monitor
// has no use for: the arrow keys (one snapshot back or on), the page keys
// (ten), Home and End, space (play and pause), "+" and "-" (faster and
// slower) and "/" followed by a time and Return (jump to the snapshot
// nearest it; Escape gives up). Every other key is the live monitor's own
// and changes the settings as it does live.
#pragma once

#include <cstddef>
#include <string>

#include "core/settings.h"
#include "screen/keys.h"

namespace pelk {

// What the keys of one read asked for.
struct replay_request {
    int step = 0;                // snapshots to move, back when negative
    bool first = false;          // Home
    bool last = false;           // End
    bool play = false;           // space: start or stop playing
    int faster = 0;              // "+" doubles the speed, "-" halves it
    bool jump = false;           // a time was entered after "/"
    std::string when;            // that time, as typed
    bool quit = false;
    bool changed = false;        // anything at all: draw again
    key_actions live;            // what the live keys asked beyond the settings
};

// The keyboard of a replay: the prompt being typed, and the start of an
// escape sequence cut off at the end of a read.
struct replay_keyboard {
    bool prompting = false;
    std::string prompt;          // typed after "/"
    std::string pending;         // bytes of an unfinished escape sequence
};

inline constexpr size_t replay_prompt_room = 40;

// Applies n bytes of input.
void replay_keys(const char *bytes, size_t n, replay_keyboard &kb, settings &set, replay_request &req);

// The speed after "+" or "-": snapshots a second, from a quarter to 64.
double replay_speed(double speed, int faster);

} // namespace pelk
