// The keyboard step: bytes waiting on standard input (and, once, the letters
// of the PELK variable) applied as single-key commands.
#pragma once

namespace pelk {

struct run_state;

inline constexpr int longest_interval = 3600;   // "+" doubles up to an hour

// Applies one key. Returns false when the byte is not a command.
bool apply_key(run_state &s, unsigned char key);

// Takes the waiting input without blocking and applies it. Returns 1 when at
// least one byte was taken and every byte was a command, otherwise 0.
int checkinput(run_state &s);

} // namespace pelk
